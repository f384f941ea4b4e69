#pragma once
// Branding: the built-in texts of the settings app_login_text .. app_product
// (indexes 181 to 186), which the settings registry gives for its branding
// slots. Only constants: any thread may call it.

#include "foundation/str.h"

namespace vantrel {

// The built-in text of a branding setting; empty for any other index.
str get_brand_text(int index);

}  // namespace vantrel
