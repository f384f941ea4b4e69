// Matches a pattern (the bytes up to the first NUL) against a text (the rest).
#include <cstdint>

#include "foundation/wildcard.h"
#include "fuzz/foundation/nul_split.h"

using vantrel::str;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  str pattern, text;
  nul_split(data, size, pattern, text);
  int r = vantrel::wildcard_match(text, pattern);
  if (r != 0 && r != 1) __builtin_trap();
  (void)vantrel::wildcard_match(pattern, text);
  return 0;
}
