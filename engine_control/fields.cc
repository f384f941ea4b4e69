// Reading the children of a message element.
#include "engine_control/fields.h"

#include "engine_control/frame.h"
#include "foundation/xml.h"

namespace vantrel {

soap_fields::soap_fields(str const& content) {
  str rest = content;
  while (!rest.empty()) {
    xml_tree const child(xml_cut_element(rest), false);
    if (child.name.empty()) continue;
    fields_.push_back({soap_local_name(child.name), child.content});
  }
}

soap_fields::field const* soap_fields::last(char const* name) const {
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

bool soap_fields::has(char const* name) const { return last(name) != nullptr; }

str soap_fields::text(char const* name) const {
  field const* f = last(name);
  return f ? xml_unescape(f->raw) : str();
}

std::vector<str> soap_fields::texts(char const* name) const {
  std::vector<str> out;
  for (field const& f : fields_) {
    if (f.name == name) out.push_back(xml_unescape(f.raw));
  }
  return out;
}

int soap_fields::integer(char const* name, int absent) const {
  field const* f = last(name);
  return f ? xml_unescape(f->raw).to_int() : absent;
}

unsigned soap_fields::unsigned_number(char const* name, unsigned absent) const {
  field const* f = last(name);
  return f ? xml_unescape(f->raw).to_unsigned() : absent;
}

bool soap_fields::flag_exact(char const* name) const { return text(name) == "true"; }

bool soap_fields::flag_nocase(char const* name) const { return text(name).equal_nocase("true"); }

}  // namespace vantrel
