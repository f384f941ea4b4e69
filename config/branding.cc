// The built-in branding texts.
#include "config/branding.h"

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

}  // namespace vantrel
