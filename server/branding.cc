// The built-in logo.
#include "server/branding.h"

namespace vantrel {

str get_builtin_logo() {
  // A function-local static is initialised once, also when two threads make
  // the first call together.
  static str const logo(builtin_logo_gif, builtin_logo_gif_size);
  return logo;
}

}  // namespace vantrel
