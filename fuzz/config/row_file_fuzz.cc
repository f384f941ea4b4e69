// Feeds arbitrary bytes to the row-file reader as the content of a row file
// (both forms; enciphered values stay sealed since no key exists).

#include <cstddef>
#include <cstdint>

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
  return 0;
}
