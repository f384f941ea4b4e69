// Feeds arbitrary bytes to the row-file reader as the content of a row file
// (both forms; enciphered values stay sealed since no key exists). The
// one-pass reader of the XML form must read whatever it accepts exactly as
// the XML codec does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "config/internal/row_file_format.h"
#include "config/table.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  using namespace vantrel;
  static table* t = [] {
    auto* made = new table(false);
    made->add_column("name", true, false);
    made->add_column("pin", false, true);
    made->add_column("a", true, false);
    return made;
  }();
  str content(data, static_cast<int>(size));
  (void)t->read_row_content(1, content);
  (void)t->get(1, "name");
  t->delete_row(1);

  std::string_view text(reinterpret_cast<char const*>(data), size);
  std::vector<row_file_format::record> fast;
  std::vector<row_file_format::record> codec;
  std::vector<str> hold;
  if (row_file_format::parse_xml_written_form(text, fast, hold)) {
    row_file_format::parse_xml_any_form(text, codec, hold);
    if (fast.size() != codec.size()) abort();
    for (size_t i = 0; i < fast.size(); i++) {
      if (fast[i].name != codec[i].name || fast[i].mark != codec[i].mark ||
          fast[i].value != codec[i].value) {
        abort();
      }
    }
  }
  return 0;
}
