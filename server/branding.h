#pragma once
// Branding: the built-in logo picture (the branding texts are in
// config/branding.h). Only constants: any thread may call it.

#include "foundation/str.h"

namespace vantrel {

// The built-in logo (a GIF), copied once on first use.
str get_builtin_logo();

extern unsigned char const builtin_logo_gif[];
extern int const builtin_logo_gif_size;

}  // namespace vantrel
