// The configuration document and the music-on-hold source of a domain.

#include "config/config_document.h"

#include "config/schema.h"
#include "config/settings.h"
#include "foundation/xml.h"

namespace vantrel {

str serialize_config() {
  str out("<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<Config>");
  {
    mutex_guard guard(settings_mutex, "serialize_config", __LINE__);
    for (int i = 0; i < setting_count; i++) {
      if (setting_slots[i].name[0] == 0) continue;
      out += "<SetSetting name=";
      out += xml_quote_attribute(str(setting_slots[i].name));
      out += ">";
      out += xml_escape(setting_stored_value(i));
      out += "</SetSetting>";
    }
  }
  using namespace tables;
  for (table* t : {&domains, &domain_alias, &users, &user_alias, &extensions, &attendants,
                   &callingcards, &hunts, &hoots, &srvflags, &ivrnodes, &acds, &conferences,
                   &dial_plan, &dial_plan_entry, &adrbook, &trunks, &colines, &mohs}) {
    out += t->serialize();
  }
  out += "</Config>";
  return out;
}

str make_source_spec(str const& type, str const& parameter) {
  if (type == "wavein" || parameter.empty()) return type;
  return type + str(":") + parameter.trim(str(" \t\r\n"));
}

namespace {

// The row's source text when the row belongs to the domain or to all
// domains; empty otherwise.
str own_moh_source(int choice, int domain_id) {
  if (choice == 0 || !tables::mohs.has_row(choice)) return str();
  str const owner = tables::mohs.get(choice, "domain");
  if (!owner.empty() && owner.to_int() != domain_id) return str();
  return tables::mohs.get(choice, "string");
}

}  // namespace

str get_moh_file(int domain_id) {
  str const own = own_moh_source(tables::domains.get(domain_id, "moh").to_int(), domain_id);
  if (!own.empty()) return own;
  int const shared = tables::mohs.find("domain", str());
  if (shared != 0) return tables::mohs.get(shared, "string");
  return str("moh.wav");
}

str moh_choice_source(int choice, int domain_id) {
  str const own = own_moh_source(choice, domain_id);
  return own.empty() ? get_moh_file(domain_id) : own;
}

}  // namespace vantrel
