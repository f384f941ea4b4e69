// The parameter reader of the administration requests.
#include "cti/internal/parameters.h"

#include "engine_control/frame.h"
#include "foundation/xml.h"

namespace vantrel::cti_internal {

parameters::parameters(str const& content) {
  str rest = content;
  while (!rest.empty()) {
    xml_tree const child(xml_cut_element(rest), true);
    if (child.get_name().empty()) continue;
    items_.emplace_back(soap_local_name(child.get_name()), child.get_text());
    raw_.push_back(child.get_value());
  }
}

str parameters::get(char const* name) const {
  str found;
  for (auto const& [key, text] : items_) {
    if (key.equal_nocase(name)) found = text;
  }
  return found;
}

str parameters::raw(char const* name) const {
  str found;
  for (size_t i = 0; i < items_.size(); i++) {
    if (items_[i].first.equal_nocase(name)) found = raw_[i];
  }
  return found;
}

str parameters::get_exact(char const* name) const {
  str found;
  for (auto const& [key, text] : items_) {
    if (key == name) found = text;
  }
  return found;
}

}  // namespace vantrel::cti_internal
