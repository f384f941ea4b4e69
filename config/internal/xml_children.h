#pragma once
// Walking the child elements of an element's raw content, in order (text,
// declarations and comments between them are passed over). Plain function;
// no state.

#include "foundation/xml.h"

namespace vantrel::config_internal {

template <class function>
void each_child(str content, function f) {
  while (!content.empty()) {
    str const piece = xml_cut_element(content);
    xml_tree const child(piece, true);
    if (!child.get_name().empty()) f(child);
  }
}

}  // namespace vantrel::config_internal
