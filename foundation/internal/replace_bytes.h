#pragma once
// The copy loop shared by the escapes: unchanged runs are appended in one
// piece, replaced stretches by their replacement text.

#include "foundation/str.h"

namespace vantrel {

// `replace(i, used)` returns the replacement for the bytes from i and sets
// `used` to how many it replaces (at least 1), or returns nullptr to keep
// byte i. A text without replacements comes back as a shared copy.
template <class replace_fn>
str replace_bytes(str const& text, replace_fn replace) {
  int n = text.length();
  unsigned char const* p = text.get_bytes();
  str out;
  int run = 0;
  bool changed = false;
  for (int i = 0; i < n;) {
    int used = 1;
    char const* replacement = replace(i, used);
    if (!replacement) {
      ++i;
      continue;
    }
    out.append(p + run, i - run);
    out += replacement;
    i += used > 0 ? used : 1;
    run = i;
    changed = true;
  }
  if (!changed) return text;
  out.append(p + run, n - run);
  return out;
}

}  // namespace vantrel
