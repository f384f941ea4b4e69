// The registration table of the user portal.
#include "sip/registrar/control/registration_table.h"

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/internal/services.h"

namespace vantrel {

using namespace registrar_internal;

str registration_table_html(int account, str const& page, str const& address_caption,
                            str const& agent_caption, str const& time_caption,
                            str const& type_caption, str const& account_caption,
                            str const& action_caption) {
  table& t = tables::registrations;
  std::set<int> const rows = t.search("fuser", decimal(account), table_max_row_id, 0, false);
  if (rows.empty()) return str();
  rtimestamp const now = rtimestamp::now();
  str html = "<table id=\"reg_table\"><TBODY>\r\n";
  int header = 0;
  for (int row : rows) {
    str const date = t.get(row, "date");
    str left;
    if (!date.empty()) {
      int const seconds = rtimestamp_diff_s(rtimestamp::from_hex(date), now);
      if (seconds <= 0) {
        delete_registration(row);
        continue;
      }
      left = decimal(seconds);
    }
    if (!header) {
      html += str_format(
          "<tr class=\"header5Text\"><td>%s</td><td>%s</td><td>%s</td><td>%s</td>"
          "<td>%s</td>",
          str::arg_str(type_caption), str::arg_str(account_caption), str::arg_str(address_caption),
          str::arg_str(agent_caption), str::arg_str(time_caption));
      html += action_caption.empty()
                  ? str("<td></td></tr>\r\n")
                  : str_format("<td>%s</td></tr>\r\n", str::arg_str(action_caption));
      header = 1;
    }
    str const event = t.get(row, "event");
    html += "<tr><td>";
    html += html_escape(event.empty() ? str("REGISTER") : event);
    html += "</td><td>";
    int const registered = t.get(row, "tuser").to_int();
    if (registered != 0) html += html_escape(get_user_name(registered));
    html += str_format("</td><td>%s</td><td>%s</td><td>%s</td>",
                       str::arg_str(html_escape(t.get(row, "adr"))),
                       str::arg_str(html_escape(t.get(row, "user_agent"))), str::arg_str(left));
    if (!action_caption.empty()) {
      html += "<td><a href=\"";
      html += page;
      html += "?checksync=";
      html += decimal(row);
      html += "\">check-sync</a></td></tr>\r\n";
    }
  }
  html += "</TBODY></table>\r\n";
  return html;
}

}  // namespace vantrel
