// A multipart/form-data body as any client may send it: splitting it into
// fields must never crash or read outside the body, and no field may hold
// more bytes than the body gave (a list adds one blank per value).
//
// Input: the boundary up to the first LF (at most 70 bytes), then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "web/forms/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size > 1000000) return 0;
  void const* newline = memchr(data, '\n', size < 71 ? size : 71);
  if (!newline) return 0;
  size_t const boundary_length = static_cast<size_t>(static_cast<uint8_t const*>(newline) - data);
  vantrel::str const boundary(data, static_cast<int>(boundary_length));
  vantrel::str const body(data + boundary_length + 1,
                          static_cast<int>(size - boundary_length - 1));
  std::map<vantrel::str, vantrel::str> fields;
  bool const complete = vantrel::split_multipart(body, boundary, fields, 0);
  size_t total = 0;
  for (auto const& [name, value] : fields) total += name.length() + value.length();
  if (!complete && !fields.empty()) std::abort();
  if (total > 2 * static_cast<size_t>(body.length())) std::abort();
  return 0;
}
