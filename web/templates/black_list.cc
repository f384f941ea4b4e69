// The access page's black list: JSON for its scripts, HTML rows for its
// table.
#include "web/templates/black_list.h"

#include <map>

#include "config/settings.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "server/timezone.h"
#include "web/server/dictionary.h"

namespace vantrel {

namespace {

int blacklist_lifetime() { return ctrl_read_registry(setting::blacklist_expires).to_int(); }

// "YYYY MM DD hh:mm:ss W" rearranged as "MM/DD/YYYY hh:mm:ss".
str us_date_time(int64_t utc, str const& zone) {
  str const date = format_date(utc, zone);
  return str_format("%s/%s/%s %s", str::arg_str(date.word(1, ' ')), str::arg_str(date.word(2, ' ')),
                    str::arg_str(date.word(0, ' ')), str::arg_str(date.word(3, ' ')));
}

}  // namespace

str blacklist_json() {
  table const& list = tables::accesslist;
  int64_t const lifetime = blacklist_lifetime();
  uint64_t const now = atimestamp::now().ms();
  str out("[");
  bool first = true;
  for (int id = list.first_id(); id != 0; id = list.next_id(id)) {
    if (!first) out += ",";
    first = false;
    out += str_format("{\"id\":%d,\"adr\":%j,\"mask\":%d,\"type\":%j,\"reason\":%j,\"comment\":%j",
                      str::arg_int(id), str::arg_str(list.get(id, "adr")),
                      str::arg_int(list.get(id, "mask").to_int()), str::arg_str(list.get(id, "type")),
                      str::arg_str(list.get(id, "reason")), str::arg_str(list.get(id, "comment")));
    str const start = list.get(id, "expires");
    if (!start.empty()) {
      int64_t const elapsed_ms =
          static_cast<int64_t>(now) - static_cast<int64_t>(atimestamp::from_str(start).ms());
      // Whole seconds, rounded towards the past for a start in the future.
      int64_t const elapsed = elapsed_ms >= 0 ? elapsed_ms / 1000 : -((-elapsed_ms + 999) / 1000);
      out += str_format(",\"expires\":%d", str::arg_int(static_cast<int>(lifetime - elapsed)));
    }
    out += "}";
  }
  out += "]";
  return out;
}

str blacklist_html_rows(str const& page, str const& language) {
  table const& list = tables::accesslist;
  int64_t const lifetime = blacklist_lifetime();
  str const zone = get_system_timezone();
  std::map<str, str> type_texts;
  std::map<str, str> rows;
  for (int id = list.first_id(); id != 0; id = list.next_id(id)) {
    str const address = list.get(id, "adr");
    int const mask = list.get(id, "mask").to_int();
    str const start = list.get(id, "expires");
    str const expiry =
        start.empty()
            ? str("-")
            : us_date_time(static_cast<int64_t>(atimestamp::from_str(start).get_time()) + lifetime,
                           zone);
    str const comment = list.get(id, "comment");
    str const reason = list.get(id, "reason");
    str note;
    if (!comment.empty()) note = str_format(" [%s]", str::arg_str(html_escape(comment)));
    else if (!reason.empty()) note = str_format(" (%s)", str::arg_str(html_escape(reason)));
    str const type = list.get(id, "type");
    auto known = type_texts.find(type);
    if (known == type_texts.end()) known = type_texts.emplace(type, translate(page, type, language)).first;
    rows[str_format("%02d%s", str::arg_int(mask), str::arg_str(address))] = str_format(
        "<td>%s/%d</td><td>%s%s</td><td>%s</td><td><a href=\"%s?da=%d\"><img "
        "src=\"img/delete.gif\"></a></td>",
        str::arg_str(html_escape(address)), str::arg_int(mask), str::arg_str(known->second),
        str::arg_str(note), str::arg_str(expiry), str::arg_str(html_attr_escape(page)),
        str::arg_int(id));
  }
  str out;
  for (auto const& [key, cells] : rows) out += str_format("<tr>%s</tr>\r\n", str::arg_str(cells));
  return out;
}

}  // namespace vantrel
