// The log and diagnostic views of the status and diagnosis pages: the
// recent entries of the system's and a domain's log, the call legs in use,
// the audio file cache, the string allocator's size bins, the DNS cache,
// the CSTA sessions, the registrations, the call objects, one table column
// and the customised templates. The system log and the call legs hold every
// tenant's numbers and addresses, so only administrators see them; a
// domain's log is shown to those who administer that domain.
#include <map>
#include <vector>

#include "call_control/call_list.h"
#include "call_legs/port_table.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "media/files/audio_thread.h"
#include "net/dns.h"
#include "server/timezone.h"
#include "web/server/sessions.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/internal/status_text.h"
#include "web/templates/neighbours.h"

namespace vantrel {

namespace {

// Copies the entries, so that the dates are formatted (which takes the
// time-zone lock) after the log mutex is released again.
std::vector<log_domain::log_entry> copy_entries(int domain) {
  std::vector<log_domain::log_entry> copy;
  mutex_guard guard(log_mutex, "copy_log_entries", __LINE__);
  log_domain& log = domain == 0 ? get_global_log() : get_domain_log(domain);
  copy.assign(log.entries.begin(), log.entries.end());
  return copy;
}

void append_log(ssi_call& call, int domain) {
  str const zone = get_system_timezone();
  for (log_domain::log_entry const& entry : copy_entries(domain)) {
    call.append(log_paragraphs(entry, zone));
  }
}

bool admin_session(ssi_call const& call) { return session::is_admin(call.s.type); }

int domain_variable(ssi_call const& call) { return call.variable("domain").to_int(); }

// A log text for the page: escaped for HTML, and its braces as character
// references, so that a logged text that quotes a template tag is not
// taken for one left unexpanded.
str log_text(str const& text) {
  str const escaped = html_escape(text);
  if (escaped.contains('{') == 0) return escaped;
  str out;
  for (int i = 0; i < escaped.length(); i++) {
    if (escaped[i] == '{') {
      out += "&#123;";
    } else {
      out += static_cast<char>(escaped[i]);
    }
  }
  return out;
}

int number_argument(ssi_call const& call, int n, int fallback) {
  str const text = call.arg(n);
  return text.empty() ? fallback : text.to_int();
}

}  // namespace

str log_paragraphs(log_domain::log_entry const& entry, str const& zone) {
  // format_date: "YYYY MM DD hh:mm:ss W".
  str const date = format_date(entry.time.get_time(), zone);
  str out = str_format("<p class=\"logText\">[%d]&nbsp;%s/%s/%s&nbsp;%s: %s</p>\r\n",
                       str::arg_int(entry.level), str::arg_str(date.word(0, ' ')),
                       str::arg_str(date.word(1, ' ')), str::arg_str(date.word(2, ' ')),
                       str::arg_str(date.word(3, ' ')), str::arg_str(log_text(entry.message)));
  if (!entry.extra.empty()) {
    out += str_format("<p class=\"attachmentText\">%s</p>\r\n",
                      str::arg_str(log_text(entry.extra)));
  }
  return out;
}

str audio_cache_rows(str const& names, str const& page) {
  std::map<str, str> rows;
  str rest = names;
  while (!rest.empty()) {
    int const comma = rest.find(", ");
    str const name = comma < 0 ? rest : rest.leftstr(comma);
    rest = comma < 0 ? str() : rest.midstr(comma + 2);
    if (name.empty()) continue;
    rows[name] = str_format(
        "<td></td><td class=\"cText\">%s</td><td><a href=\"%s?clear_wavcache=true&file=%s\" "
        "onclick=\"return confirm_clear();\"><img src=\"img/delete.gif\"></a></td>",
        str::arg_str(html_escape(name)), str::arg_str(html_attr_escape(page)),
        str::arg_str(html_attr_escape(name)));
  }
  str out;
  for (auto const& [name, row] : rows) {
    out += str_format(
        "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
        "onMouseOut=\"this.className='normal'\">%s</tr>\r\n",
        str::arg_str(row));
  }
  return out;
}

ssi_result ssi_rlog(ssi_call& call) {
  if (!admin_session(call)) return ssi_result::not_taken;
  append_log(call, 0);
  return ssi_result::done;
}

ssi_result ssi_dlog(ssi_call& call) {
  int const domain = domain_variable(call);
  if (domain <= 0 || !session_admin_of_domain(call.s, domain)) return ssi_result::not_taken;
  append_log(call, domain);
  return ssi_result::done;
}

ssi_result ssi_call_ports(ssi_call& call) {
  if (!admin_session(call)) return ssi_result::not_taken;
  call.append(call_port_table_rows(call.file));
  return ssi_result::done;
}

ssi_result ssi_audio_cache_files(ssi_call& call) {
  call.append(audio_cache_rows(get_cache_filenames(), call.file));
  return ssi_result::done;
}

ssi_result ssi_buckets(ssi_call& call) {
  if (!admin_session(call)) return ssi_result::not_taken;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::str_bucket_rows,
                        number_argument(call, 1, 1), number_argument(call, 2, 20)));
  return ssi_result::done;
}

ssi_result ssi_dns_cache(ssi_call& call) {
  if (!admin_session(call)) return ssi_result::not_taken;
  call.append(dns_cache_page());
  return ssi_result::done;
}

ssi_result ssi_csta_session_list(ssi_call& call) {
  if (!admin_session(call)) return ssi_result::not_taken;
  call.append(call_hook(templates_cti_hook, &templates_cti_hooks::csta_session_rows));
  return ssi_result::done;
}

ssi_result ssi_call_objects(ssi_call& call) {
  if (!admin_session(call)) return ssi_result::not_taken;
  call.append(call_list_html());
  return ssi_result::done;
}

ssi_result ssi_get_column(ssi_call& call) {
  if (!admin_session(call)) return ssi_result::not_taken;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::table_column_rows,
                        call.arg(1), call.arg(2), number_argument(call, 3, 1),
                        number_argument(call, 4, 10)));
  return ssi_result::done;
}

ssi_result ssi_custom_templates_list(ssi_call& call) {
  if (!admin_session(call)) return ssi_result::not_taken;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::custom_template_rows,
                        !call.arg(1).empty(), !call.arg(2).empty(), domain_variable(call),
                        call.variable("id").to_int(), call.variable("lang")));
  return ssi_result::done;
}

}  // namespace vantrel
