// The queue's views and announcement files.
#include "apps/acd/web_views.h"

#include <map>

#include "apps/acd/neighbours.h"
#include "apps/acd/statistics.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "engine_control/playback.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "foundation/xml.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

char const highlight_row[] =
    "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
    "onMouseOut=\"this.className='normal'\">";

str text_cell(str const& value) { return str("<td class=\"cText\">") + value + "</td>"; }

// The recording link of a call record: the first stored recording of its
// call; the error image when its file has gone.
str record_link(str const& call_id) {
  if (call_id.empty()) return str();
  int const message = tables::messages.find("callid", call_id);
  if (message == 0) return str();
  str const file = tables::messages.get(message, "filename");
  if (file.empty()) return str();
  str const escaped = html_attr_escape(file);
  if (file_exists(file)) {
    return str_format(
        "<a href=\"playrec.wav?file=%s\" target=\"_blank\"><img src=\"img/speaker.png\" "
        "title=\"%s\"></a>",
        str::arg_str(escaped), str::arg_str(escaped));
  }
  return str_format(
      "<a href=\"playrec.wav?file=%s\" target=\"_blank\"><img src=\"img/speaker-err.gif\" "
      "title=\"%s\"></a>",
      str::arg_str(escaped), str::arg_str(escaped));
}

std::set<int> queue_calls(int queue) {
  return tables::cobjs.search2("type", "acd", "iu", decimal_text(queue), table_max_row_id, 0,
                               false);
}

str agent_name_of(int call) {
  int const agent = tables::cobjs.get(call, "ia").to_int();
  return agent != 0 ? get_user_name(agent) : str();
}

}  // namespace

bool acd_recording_field(str const& field, str& number) {
  str const prefix("wavfile");
  int const length = static_cast<int>(prefix.length());
  if (static_cast<int>(field.length()) <= length || field.leftstr(length) != prefix) return false;
  number = field.midstr(length, static_cast<int>(field.length()) - length);
  return number.is_number() != 0;
}

str acd_recording_path(int queue, str const& number) {
  return str_format("recordings/acd%s_%d.wav", str::arg_str(number), str::arg_int(queue));
}

str acd_recording_file(int queue, str const& field) {
  str number;
  if (!acd_recording_field(field, number)) return str();
  str const path = acd_recording_path(queue, number);
  return file_exists(path) ? path : str();
}

str acd_recording_links(int queue, str const& field, str const& page) {
  if (acd_recording_file(queue, field).empty()) return str();
  return str_format(
      "<a href=\"playback.wav?file=%s\" target=\"_blank\"><img src=\"img/speaker.png\"/></a>"
      "<a href=\"%s?deletewav=true&file=%s\" onclick=\"return confirm_delete();\">"
      "<img src=\"img/delete.gif\" /></a>",
      str::arg_str(field), str::arg_str(html_attr_escape(page)), str::arg_str(field));
}

str acd_recording_data(int queue, str const& field) {
  str number;
  if (!acd_recording_field(field, number)) return str();
  return load_file(acd_recording_path(queue, number));
}

void acd_delete_recording(int queue, str const& field) {
  str number;
  if (!acd_recording_field(field, number)) return;
  str const path = acd_recording_path(queue, number);
  remove_file(path);
  post_delete_file(path, true);
  int const row = tables::users.get(queue, "id").to_int();
  if (row != 0) tables::acds.set(row, field, str(), true);
}

str acd_recordings_page(int queue, int count) {
  int const domain = get_user_domain(queue);
  str const zone = get_domain_timezone(domain);
  str out;
  std::set<int> const rows = tables::cdri.search("u", decimal_text(queue), count, 0, true);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    int const record = *it;
    int const wait = acd_record_seconds(record, "di");
    int const ring = acd_record_seconds(record, "dr");
    int const talk = acd_record_seconds(record, "dt");
    int const hold = acd_record_seconds(record, "dh");
    int64_t const moment =
        static_cast<int64_t>(atimestamp::from_str(tables::cdri.get(record, "s")).get_time()) +
        wait + ring + talk;
    time_date_struct const t = get_localtime3(moment, zone);
    int const agent = tables::cdri.get(record, "e").to_int();
    out += highlight_row;
    out += text_cell(str_format("%02d/%02d %02d:%02d", str::arg_int(t.month), str::arg_int(t.day),
                                str::arg_int(t.hour), str::arg_int(t.minute)));
    out += text_cell(html_escape(tables::cdri.get(record, "f")));
    out += text_cell(html_escape(tables::cdri.get(record, "t")));
    out += text_cell(agent != 0 ? html_escape(get_user_from_header(agent, str())) : str());
    out += text_cell(acd_duration_text(wait));
    out += text_cell(acd_duration_text(ring));
    out += text_cell(acd_duration_text(talk));
    out += text_cell(acd_duration_text(hold));
    out += text_cell(record_link(tables::cdri.get(record, "cid")));
    out += "</tr>\r\n";
  }
  return out;
}

str acd_live_calls_rows(int domain, int queue, str const& connected_label,
                        str const& ringing_label, str const& other_label) {
  uint64_t const now = call_time_now().ms();
  str out;
  for (int call : queue_calls(queue)) {
    str const agent = agent_name_of(call);
    str const from = acd_caller_text(tables::cobjs.get(call, "from"), domain, str());
    str const to = acd_caller_text(tables::cobjs.get(call, "to"), domain, agent);
    uint64_t const start = atimestamp::from_str(tables::cobjs.get(call, "ss")).ms();
    int const elapsed = now > start ? static_cast<int>((now - start) / 1000) : 0;
    str const state = tables::cobjs.get(call, "is");
    str const& label = state == "connected" ? connected_label
                       : state == "ringing" ? ringing_label
                                            : other_label;
    out += highlight_row;
    out += str_format(
        "<td class=\"cText\">%s</td><td class=\"cText\">%s</td><td class=\"cText\">%s</td>"
        "<td class=\"cText\">%d:%02d</td><td></td>",
        str::arg_str(html_escape(from)), str::arg_str(html_escape(to)), str::arg_str(label),
        str::arg_int(elapsed / 60), str::arg_int(elapsed % 60));
    out += "</tr>\r\n";
  }
  return out;
}

str acd_queue_directory_xml(int domain, int queue) {
  str const code = tables::domains.get(domain, "code_connect");
  std::map<str, str> entries;
  str sequence("0000");
  bool first = true;
  for (int call : queue_calls(queue)) {
    if (!first) sequence = increment_number_text(sequence);
    first = false;
    str const caller = acd_caller_text(tables::cobjs.get(call, "from"), domain, str());
    str const state = tables::cobjs.get(call, "is");
    str name = caller, telephone, key;
    if (state == "connected") {
      name = caller + str("/") + agent_name_of(call);
      key = str("3 ") + sequence;
    } else {
      if (!code.empty()) telephone = code + tables::cobjs.get(call, "leg");
      key = str(state == "ringing" ? "1 " : "2 ") + sequence;
    }
    entries[key] = str_format(
        "<DirectoryEntry>\r\n<Name>%s</Name>\r\n<Telephone>%s</Telephone>\r\n</DirectoryEntry>\r\n",
        str::arg_str(xml_escape(name)), str::arg_str(xml_escape(telephone)));
  }
  if (entries.empty()) return str();
  str body;
  for (auto const& [key, entry] : entries) body += entry;
  return str_format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BrixIPPhoneDirectory>\r\n<Title>%s</Title>\r\n"
      "<Prompt>%s</Prompt>\r\n%s</BrixIPPhoneDirectory>\r\n",
      str::arg_str(xml_escape(get_display_name(queue))),
      str::arg_str(xml_escape(get_user_name(queue))), str::arg_str(body));
}

}  // namespace vantrel
