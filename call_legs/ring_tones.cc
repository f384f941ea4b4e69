// The ring-tone catalogue seen by the call legs: see ring_tones.h.
#include "call_legs/ring_tones.h"

#include "foundation/xml.h"

namespace vantrel {

hook_set<legs_ringtone_hooks> legs_ringtone_hook(legs_ringtone_hooks{
    .find_ringtone = legs_stand_in_find_ringtone,
});

std::map<str, std::vector<ringtone_vendor_entry>>& legs_stand_in_ringtones() {
  static auto* catalogue = new std::map<str, std::vector<ringtone_vendor_entry>>;
  return *catalogue;
}

int legs_stand_in_find_ringtone(str const& name, std::vector<ringtone_vendor_entry>& out) {
  auto const it = legs_stand_in_ringtones().find(name);
  if (it == legs_stand_in_ringtones().end()) return 0;
  out = it->second;
  return 1;
}

namespace {

int header_kind(str const& type) {
  str const lower = type.to_lower();
  if (lower == "answer-mode") return 2;
  if (lower == "call-info") return 1;
  return 0;
}

}  // namespace

void legs_stand_in_load_ringtones(str const& text) {
  xml_tree const root(text, true);
  if (root.get_name() != "ringtones") return;
  str tones = root.get_value();
  xml_tree tone;
  while (xml_next_child(tones, tone)) {
    if (tone.get_name() != "tone") continue;
    std::vector<ringtone_vendor_entry> vendors;
    str entries = tone.get_value();
    xml_tree vendor;
    while (xml_next_child(entries, vendor)) {
      if (vendor.get_name() != "vendor") continue;
      vendors.push_back(ringtone_vendor_entry{.ua = vendor.get_attribute(str("ua")),
                                              .header = header_kind(vendor.get_attribute(str("type"))),
                                              .value = vendor.get_text()});
    }
    str const name = tone.get_attribute(str("name"));
    if (!name.empty()) legs_stand_in_ringtones()[name] = vendors;
  }
}

}  // namespace vantrel
