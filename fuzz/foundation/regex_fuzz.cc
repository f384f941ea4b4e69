// Runs a pattern or rule (the bytes up to the first NUL) against a subject
// (the rest) through every entry of the regular-expression engine.
#include <cstdint>

#include "foundation/regex.h"
#include "fuzz/foundation/nul_split.h"

using vantrel::str;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  str pattern, subject;
  nul_split(data, size, pattern, subject);
  str found = vantrel::regex_match(subject, pattern, 1);
  if (!found.empty() && subject.find(found) < 0) __builtin_trap();
  (void)vantrel::regex_replace(subject, pattern);
  vantrel::regex_escapes escapes;
  escapes['d'] = str("x");
  (void)vantrel::regex_substitute(subject, pattern, escapes);
  (void)vantrel::enum_domain_name(subject, pattern);
  return 0;
}
