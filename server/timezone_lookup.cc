// The zones of the system, a domain and an account, and the zone select of
// the web pages.
#include <map>

#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "server/internal/accounts.h"
#include "server/sntp.h"
#include "server/timezone.h"

namespace vantrel {

str (*timezone_translate)(str const& dictionary, str const& item, str const& language) = nullptr;

namespace {

str translate_zone(str const& item, str const& language) {
  return timezone_translate ? timezone_translate(timezone_dict, item, language) : item;
}

}  // namespace

str get_system_timezone() { return ctrl_read_registry(setting::timezone); }

str get_domain_timezone(int domain) {
  if (domain != 0) {
    str const tz = tables::domains.get(domain, "tz");
    if (!tz.empty()) return tz;
  }
  return get_system_timezone();
}

str get_user_timezone(int account) {
  if (account != 0) {
    str const tz = tables::extensions.get(tables::users.get(account, "id").to_int(), "tz");
    if (tables::users.get(account, "type") == "extensions" && !tz.empty()) return tz;
  }
  return get_domain_timezone(account == 0 ? 0 : server_internal::account_domain(account));
}

str get_timezone_options(str const& field, str const& current, str const& empty_label,
                         str const& language) {
  str const selected = setting_index(field) < setting_count ? ctrl_read_registry(setting_index(field))
                                                            : current;
  str out = str_format("<select id=\"%m\" name=\"%m\" class=\"cCombo\">", str::arg_str(field),
                       str::arg_str(field));
  if (!empty_label.empty()) {
    out += str_format("<option value=\"\">%m</option>\r\n",
                      str::arg_str(translate_zone(empty_label, language)));
  }
  std::map<int, std::pair<str, time_date_struct>> zones;
  {
    int64_t const now = unix_time();
    mutex_guard guard(timezone_mutex, "get_timezone_options", __LINE__);
    for (auto const& [name, entry] : timezones) zones[entry.index] = {name, get_localtime(now, name)};
  }
  for (auto const& [index, zone] : zones) {
    str const& name = zone.first;
    time_date_struct const& t = zone.second;
    out += str_format("<option value=\"%m\"%S>%m - %d/%d %02d:%02d</option>\r\n", str::arg_str(name),
                      str::arg_cstr(name == selected ? " selected=\"selected\"" : ""),
                      str::arg_str(translate_zone(name, language)), str::arg_int(t.month),
                      str::arg_int(t.day), str::arg_int(t.hour), str::arg_int(t.minute));
  }
  out += "</select>";
  return out;
}

}  // namespace vantrel
