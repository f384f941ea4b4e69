// Reads arbitrary bytes as JSON and walks the tree; checks that json_escape
// always yields printable ASCII.
#include <cstdint>
#include <cstdlib>

#include "foundation/json.h"
#include "foundation/json_escape.h"

using vantrel::json;
using vantrel::str;

namespace {

int walk(json const& v, int depth) {
  int count = 1;
  for (json const& item : v.get_array()) count += walk(item, depth + 1);
  for (auto const& member : v.get_map()) count += walk(member.second, depth + 1);
  if (depth > vantrel::json_max_depth + 1) std::abort();
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  str text(data, static_cast<int>(size));
  json v(text);
  walk(v, 0);
  (void)v.get_number("a");
  (void)v.get_member_string("b");
  (void)v.get_member_array("c").get_array().size();
  str escaped = vantrel::json_escape(text);
  for (int i = 0; i < escaped.length(); ++i) {
    if (escaped != text && (escaped[i] < 0x20 || escaped[i] > 0x7E)) std::abort();
  }
  str script = vantrel::escape_single_quotes(text);
  for (int i = 0; i < script.length(); ++i) {
    int c = script[i];
    if (c == '<' || c == '\r' || c == '\n') std::abort();
  }
  return 0;
}
