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

str get_moh_file(int domain_id) {
  using tables::domains;
  using tables::mohs;
  int moh = domains.get(domain_id, "moh").to_int();
  if (moh != 0 && mohs.has_row(moh)) {
    str owner = mohs.get(moh, "domain");
    if (owner.empty() || owner.to_int() == domain_id) return mohs.get(moh, "string");
  }
  int shared = mohs.find("domain", str());
  if (shared != 0) return mohs.get(shared, "string");
  return str("moh.wav");
}

}  // namespace vantrel
