// Parses arbitrary bytes as an XML document and walks every child; checks
// that escaping round-trips.
#include <cstdint>
#include <cstdlib>

#include "foundation/xml.h"

using vantrel::str;
using vantrel::xml_tree;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  str text(data, static_cast<int>(size));
  xml_tree root(text, true);
  str a, b;
  root.get_values("a", a, "b", b);
  root.get_texts("a", a);
  (void)root.get_attribute("id");
  str rest = root.get_value();
  for (int guard = 0; !rest.empty() && guard < 100000; ++guard) {
    xml_tree child(vantrel::xml_cut_element(rest), false);
    (void)child.get_text();
    (void)child.serialize(true);
  }
  str named = text;
  for (int guard = 0; !named.empty() && guard < 100000; ++guard) vantrel::xml_cut_named_element(named);
  str complete = text;
  (void)vantrel::xml_cut_complete_element(complete);
  if (vantrel::xml_unescape(vantrel::xml_escape(text)) != text) std::abort();
  str quoted = vantrel::xml_quote_attribute(text);
  if (vantrel::xml_unquote_attribute(quoted) != text) std::abort();
  return 0;
}
