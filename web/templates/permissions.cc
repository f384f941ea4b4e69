// The page flags and the domain list.
#include "web/templates/permissions.h"

#include <string_view>

#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "web/server/sessions.h"

namespace vantrel {

namespace {

enum class flag_rule {
  always,
  never,
  administrator,          // a session of type 0 or 1
  super_admin,            // type 0
  system_admin,           // type 1
  single_domain,          // one domain, no alias named "localhost"
  setting_not_true,       // the setting is anything but "true"
  setting_true_or_staff,  // the setting is "true", or a session not of type 3
  setting_open_or_staff,  // the setting is not "false", or a session not of type 3
  trunk_rights,
  dialplan_rights,
  account_rights,
};

struct page_flag {
  std::string_view name;
  flag_rule rule;
  int setting = -1;
};

constexpr page_flag page_flags[] = {
    {"root", flag_rule::administrator},
    {"super_admin", flag_rule::super_admin},
    {"system_admin", flag_rule::system_admin},
    {"localhost", flag_rule::single_domain},
    {"soap", flag_rule::always},
    {"cdr", flag_rule::always},
    {"recording", flag_rule::always},
    {"adhocrec", flag_rule::always},
    {"oem", flag_rule::setting_not_true, setting::oem_lock},
    {"rates", flag_rule::always},
    {"lync", flag_rule::always},
    {"crm", flag_rule::always},
    {"wrtc", flag_rule::always},
    {"fax", flag_rule::always},
    {"barge", flag_rule::always},
    {"email_global", flag_rule::setting_not_true, setting::email_global},
    {"cdr_url_global", flag_rule::setting_not_true, setting::cdr_url_global},
    {"usr_change_watch", flag_rule::setting_true_or_staff, setting::usr_change_watch},
    {"usr_change_sippass", flag_rule::setting_open_or_staff, setting::usr_change_sippass},
    {"usr_change_webpass", flag_rule::setting_open_or_staff, setting::usr_change_webpass},
    {"usr_change_iac", flag_rule::setting_open_or_staff, setting::usr_change_iac},
    {"usr_change_cfnat", flag_rule::setting_open_or_staff, setting::usr_change_cfnat},
    {"usr_change_mbe", flag_rule::setting_open_or_staff, setting::usr_change_mbe},
    {"usr_change_tumpu", flag_rule::setting_open_or_staff, setting::usr_change_tumpu},
    {"usr_change_mnom", flag_rule::setting_open_or_staff, setting::usr_change_mnom},
    {"usr_change_mea", flag_rule::setting_open_or_staff, setting::usr_change_mea},
    {"usr_change_sammbe", flag_rule::setting_open_or_staff, setting::usr_change_sammbe},
    {"usr_change_asam", flag_rule::setting_open_or_staff, setting::usr_change_asam},
    {"usr_change_adrbook", flag_rule::setting_open_or_staff, setting::usr_change_adrbook},
    {"passedit", flag_rule::setting_open_or_staff, setting::perm_sip_pass},
    {"trunks", flag_rule::trunk_rights},
    {"dialplans", flag_rule::dialplan_rights},
    {"accounts", flag_rule::account_rights},
    {"linux", flag_rule::always},
    {"not_mini", flag_rule::always},
    {"filelog", flag_rule::always},
    {"thirdparty", flag_rule::always},
    {"windows", flag_rule::never},
    {"pcap", flag_rule::never},
    {"sheeva", flag_rule::never},
};
static_assert(std::size(page_flags) == page_flag_count);

bool single_domain() {
  return tables::domains.size() == 1 && tables::domain_alias.find("name", "localhost") == 0;
}

}  // namespace

bool page_flag_enabled(http_request const& request, str const& flag) {
  std::string_view const name = flag.view();
  for (page_flag const& f : page_flags) {
    if (f.name != name) continue;
    auto const stored = sessions.find(request.session_id);
    int const type = stored == sessions.end() ? -1 : stored->second.type;
    bool const staff = type >= 0 && type != session::user;  // a session not of type 3
    switch (f.rule) {
      case flag_rule::always:
        return true;
      case flag_rule::never:
        return false;
      case flag_rule::administrator:
        return type >= 0 && session::is_admin(type);
      case flag_rule::super_admin:
        return type == session::administrator;
      case flag_rule::system_admin:
        return type == session::admin;
      case flag_rule::single_domain:
        return single_domain();
      case flag_rule::setting_not_true:
        return ctrl_read_registry(f.setting) != "true";
      case flag_rule::setting_true_or_staff:
        return staff || ctrl_read_registry(f.setting) == "true";
      case flag_rule::setting_open_or_staff:
        return staff || ctrl_read_registry(f.setting) != "false";
      case flag_rule::trunk_rights:
        return trunk_admin_access_allowed(request);
      case flag_rule::dialplan_rights:
        return dialplan_admin_access_allowed(request);
      case flag_rule::account_rights:
        return dom_admin_access_allowed(request);
    }
  }
  return false;
}

void json_domain_list(str const& session_id, str& result) {
  if (!session_exists(session_id) || !session::is_admin(get_session(session_id).type)) return;
  str list("{");
  for (int id = tables::domains.first_id(); id != 0; id = tables::domains.next_id(id)) {
    if (list.length() > 1) list += ",\n";
    list += str_format("\"%d\":{\"name\":%j}", str::arg_int(id),
                       str::arg_str(tables::domains.get(id, "name")));
  }
  list += '}';
  result = list;
}

void json_load_domains(str const& session_id, json const&, int&, str&, str& reply) {
  json_domain_list(session_id, reply);
}

}  // namespace vantrel
