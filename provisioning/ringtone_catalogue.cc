// The ring-tone catalogue: see ringtone_catalogue.h.
#include "provisioning/ringtone_catalogue.h"

#include <memory>
#include <utility>

#include "config/run_mutex.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

struct ringtone_catalogue {
  std::map<str, ringtone_entry> entries;
  str internal;
  str external;
  str intercom;
};

// Replaced whole by a load; guarded by srv_run_mutex for the engine's
// readers and by ctrl_run_mutex for the loaders.
ringtone_catalogue*& current_ringtones() {
  static ringtone_catalogue* catalogue = new ringtone_catalogue();
  return catalogue;
}

int ringtone_header_kind(str const& type) {
  str const lower = type.to_lower();
  if (lower == "answer-mode") return 2;
  if (lower == "call-info") return 1;
  return 0;
}

void swap_in(std::unique_ptr<ringtone_catalogue>& next) {
  mutex_guard guard(srv_run_mutex, "load_pnp_ringtones", __LINE__);
  ringtone_catalogue* old = current_ringtones();
  current_ringtones() = next.release();
  next.reset(old);
}

}  // namespace

void load_pnp_ringtones(str const& text) {
  xml_tree const root(text, true);
  if (root.get_name() != "ringtones") return;
  auto next = std::make_unique<ringtone_catalogue>(*current_ringtones());
  str tones = root.get_value();
  xml_tree tone;
  while (xml_next_child(tones, tone)) {
    if (tone.get_name() != "tone") continue;
    str const name = tone.get_attribute(str("name"));
    str const type = tone.get_attribute(str("type"));
    ringtone_entry entry;
    entry.intercom = type == "intercom";
    str vendors = tone.get_value();
    xml_tree vendor;
    while (xml_next_child(vendors, vendor)) {
      if (vendor.get_name() != "vendor") continue;
      entry.vendors.push_back(
          ringtone_vendor_entry{.ua = vendor.get_attribute(str("ua")),
                                .header = ringtone_header_kind(vendor.get_attribute(str("type"))),
                                .value = vendor.get_text()});
    }
    if (name.empty()) continue;
    next->entries[name] = std::move(entry);
    if (type == "intercom") {
      next->intercom = name;
    } else if (type == "internal") {
      next->internal = name;
    } else if (type == "external") {
      next->external = name;
    }
  }
  swap_in(next);
}

int find_ringtone(str const& name, std::vector<ringtone_vendor_entry>& out) {
  ringtone_catalogue const& catalogue = *current_ringtones();
  auto const it = catalogue.entries.find(name);
  if (it == catalogue.entries.end()) return 0;
  out = it->second.vendors;
  return 1;
}

str internal_ringtone() { return current_ringtones()->internal; }
str external_ringtone() { return current_ringtones()->external; }
str intercom_ringtone() { return current_ringtones()->intercom; }

std::map<str, ringtone_entry> ringtone_entries() { return current_ringtones()->entries; }

int ringtone_count() { return static_cast<int>(current_ringtones()->entries.size()); }

void clear_ringtone_catalogue() {
  auto next = std::make_unique<ringtone_catalogue>();
  swap_in(next);
}

}  // namespace vantrel
