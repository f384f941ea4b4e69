#pragma once
// Branding: the built-in texts of the settings app_login_text .. app_product
// (indexes 181 to 186) and the built-in logo picture. Only constants: any
// thread may call both functions.

#include "foundation/str.h"

namespace vantrel {

// The built-in text of a branding setting; empty for any other index.
str get_brand_text(int index);
// The built-in logo (a GIF), copied once on first use.
str get_builtin_logo();

extern unsigned char const builtin_logo_gif[];
extern int const builtin_logo_gif_size;

}  // namespace vantrel
