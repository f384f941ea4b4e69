// Phones, pictures, the active calls as XML and the domain-name variables.
#include "admin/pages/account_page_data.h"

#include <set>

#include "admin/directory/account_texts.h"
#include "admin/directory/account_types.h"
#include "admin/internal/rows.h"
#include "admin/internal/web_texts.h"
#include "admin/pages/page_format.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

using admin_internal::decimal;

str mac_rows(int domain) {
  table const& users = tables::users;
  str out;
  for (int account : users.search("domain", decimal(domain), table_max_row_id, 0, false)) {
    if (!is_extension(account)) continue;
    str const mac = get_extension_value(account, "mac");
    if (mac.empty()) continue;
    str const name = tables::user_alias.get(users.get(account, "alias").to_int(), "name");
    out += str_format("<tr><td>%s</td><td>%s</td></tr>", str::arg_str(html_escape(name)),
                      str::arg_str(html_escape(mac)));
  }
  return out;
}

str account_picture_url(str const& prefix, int account) {
  str const picture = get_extension_value(account, "picture");
  if (picture.empty()) return str();
  str const token = "{x-pre-http}";
  int const at = picture.find(token);
  if (at < 0) return picture;
  return picture.leftstr(at) + prefix + picture.midstr(at + token.length());
}

str account_picture_img(str const& prefix, int account) {
  str const url = account_picture_url(prefix, account);
  if (url.empty()) return str();
  return str_format(
      "<img src=\"%s\" class=\"tiny\" onmouseover=\"this.className='thumbnail'\" "
      "onmouseout=\"this.className='tiny'\">",
      str::arg_str(html_attr_escape(url)));
}

str call_list_xml(bool domain_only, int domain) {
  table const& calls = tables::cobjs;
  table const& legs = tables::legs;
  str const zone = domain_only ? get_domain_timezone(domain) : get_system_timezone();
  str const language =
      domain_only ? admin_internal::domain_language(domain) : admin_internal::system_language();
  std::set<int> const ids = domain_only
                                ? calls.search("domain", decimal(domain), table_max_row_id, 0, false)
                                : calls.list(table_max_row_id, 0, false);
  str out = "<Calls>";
  int total = 0;
  for (int call : ids) {
    int const account = calls.get(call, "ia").to_int();
    str const note = account != 0 ? get_user_name(account) : str();
    str trunks, codecs;
    for (int leg : legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      str const trunk = legs.get(leg, "trunk");
      if (!trunk.empty()) {
        if (!trunks.empty()) trunks += "/";
        trunks += tables::trunks.get(trunk.to_int(), "name");
      }
      str const codec = legs.get(leg, "codec").word(0, '/');
      if (!codec.empty()) {
        if (!codecs.empty()) codecs += ":";
        codecs += codec;
      }
    }
    out += str_format(
        "<Call><Start>%m</Start><From>%m</From><To>%m</To><State>%m</State><Index>%d</Index>"
        "<Gain></Gain>",
        str::arg_str(format_page_time(calls.get(call, "ss"), zone, language, false, false)),
        str::arg_str(caller_display_text(calls.get(call, "from"), domain, str())),
        str::arg_str(caller_display_text(calls.get(call, "to"), domain, note)),
        str::arg_str(calls.get(call, "state")), str::arg_int(call));
    if (!trunks.empty()) out += str_format("<Trunk>%m</Trunk>", str::arg_str(trunks));
    if (!codecs.empty()) out += str_format("<Codec>%m</Codec>", str::arg_str(codecs));
    out += "</Call>";
    total++;
  }
  return out + str_format("<Total>%d</Total></Calls>", str::arg_int(total));
}

void load_domain_name_vars(session& s) {
  auto const it = s.variables.find("domain");
  if (it == s.variables.end()) return;
  int const domain = it->second.to_int();
  if (domain == 0) return;
  s.variables["domains_name"] = tables::domains.get(domain, "name");
  s.variables["domains_display_name"] = tables::domains.get(domain, "display");
}

}  // namespace vantrel
