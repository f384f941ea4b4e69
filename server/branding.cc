// Branding texts and the built-in logo.
#include "server/branding.h"

namespace vantrel {

str get_brand_text(int index) {
  switch (index) {
    case 181:  // app_login_text
      return str("pelkora");
    case 182:  // app_footer: the third word is the year (the upgrade reads it)
      return str("Copyright &copy; 2026 Pelkora Systems");
    case 183:  // app_link
      return str("https://www.pelkora.example/");
    case 184:  // app_help
      return str("https://www.pelkora.example/help/");
    case 185:  // app_user_agent
    case 186:  // app_product
      return str("Pelkora");
    default:
      return str();
  }
}

str get_builtin_logo() {
  // A function-local static is initialised once, also when two threads make
  // the first call together.
  static str const logo(builtin_logo_gif, builtin_logo_gif_size);
  return logo;
}

}  // namespace vantrel
