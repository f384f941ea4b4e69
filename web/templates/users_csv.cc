// The users CSV download and the administrator log-in's last step.
#include "web/templates/users_csv.h"

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/hooks.h"
#include "web/templates/neighbours.h"

namespace vantrel {

str get_users_csv(int domain, std::map<str, str> const& type_names) {
  std::map<str, str> lines;
  std::set<int> const accounts =
      call_hook(templates_admin_hook, &templates_admin_hooks::find_accounts, str("domain"),
                str_format("%d", str::arg_int(domain)));
  for (int account : accounts) {
    ctrl_run_mutex.must_own("get_users_csv", __LINE__);
    str const name = get_user_name(account);
    str const type = tables::users.get(account, "type");
    auto const shown = type_names.find(type);
    str mac;
    str epid;
    if (type == "extensions") {
      mac = call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("mac"));
      epid = tables::users.get(account, "epid");
    }
    str key = name;
    while (key.length() < 10) key = str(" ") + key;
    lines[key] = str_format("%s;%s;%s;\"%s\";\"%s\"\r\n", str::arg_str(csv_quote(name, ';')),
                            str::arg_str(csv_quote(get_display_name(account), ';')),
                            str::arg_str(shown == type_names.end() ? str() : shown->second),
                            str::arg_str(mac), str::arg_str(epid));
  }
  str out;
  for (auto const& [key, line] : lines) out += line;
  return out;
}

str admin_login_finish(http_request& connection, session& s, str const& language, int kind) {
  authentication_result(rtimestamp::now(), connection.connection.get_peer().adr, true, 0,
                        str("http"), str());
  s.type = kind == 0 ? session::administrator : session::admin;
  str& lang = s.variables[str("lang")];
  lang = language.empty()
             ? call_hook(web_provisioning_hook, &web_provisioning_hooks::system_web_language)
             : language;
  pick_web_language(ctrl_read_registry(setting::languages_web), lang, s.variables[str("langsel")]);
  auto const link = s.variables.find(str("reg_link"));
  return link == s.variables.end() ? str() : link->second;
}

}  // namespace vantrel
