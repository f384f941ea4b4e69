// Date, duration and row texts of the administration pages.
#include "admin/pages/page_format.h"

#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "routing/outbound/neighbours.h"
#include "server/timezone.h"

namespace vantrel {

namespace {

char const highlight_row[] =
    "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
    "onMouseOut=\"this.className='normal'\">";

// The parts of format_date's "YYYY MM DD hh:mm:ss W".
struct date_parts {
  str year, month, day, hour, minute, second;
};

date_parts local_date(str const& stamp, str const& zone) {
  int64_t const seconds = atimestamp::from_str(stamp).get_time();
  str const date = format_date(seconds, zone);
  str const clock = date.word(3, ' ');
  return {date.word(0, ' '), date.word(1, ' '), date.word(2, ' '),
          clock.word(0, ':'), clock.word(1, ':'), clock.word(2, ':')};
}

// The 12-hour clock of the parts: "h:mmA" / "h:mm:ssA" (hour right-aligned
// in two places in the seconds form for 1 to 11).
str twelve_hour_clock(date_parts const& d, bool with_seconds) {
  int const h = d.hour.to_int();
  char const* const half = h < 12 ? "A" : "P";
  int const shown = h % 12 == 0 ? 12 : h % 12;
  if (!with_seconds) {
    return str_format("%d:%s%S", str::arg_int(shown), str::arg_str(d.minute), str::arg_cstr(half));
  }
  char const* const form = (h >= 1 && h <= 11) ? "%2d:%s:%s%S" : "%d:%s:%s%S";
  return str_format(form, str::arg_int(shown), str::arg_str(d.minute), str::arg_str(d.second),
                    str::arg_cstr(half));
}

str page_time(str const& stamp, str const& zone, str const& language, bool with_year,
              bool with_seconds) {
  date_parts const d = local_date(stamp, zone);
  if (get_parameter(zone, "ampm", str()) == "12") {
    str const clock = twelve_hour_clock(d, with_seconds);
    if (with_year) {
      return str_format("%s/%s/%s %s", str::arg_str(d.year), str::arg_str(d.month),
                        str::arg_str(d.day), str::arg_str(clock));
    }
    return str_format("%s/%s %s", str::arg_str(d.month), str::arg_str(d.day), str::arg_str(clock));
  }
  str clock = d.hour + ":" + d.minute;
  if (with_seconds) clock = clock + ":" + d.second;
  if (language == "de") {
    if (with_year) {
      return str_format("%s.%s.%s %s", str::arg_str(d.day), str::arg_str(d.month),
                        str::arg_str(d.year), str::arg_str(clock));
    }
    return str_format("%s.%s %s", str::arg_str(d.day), str::arg_str(d.month), str::arg_str(clock));
  }
  if (with_year) {
    return str_format("%s/%s/%s %s", str::arg_str(d.year), str::arg_str(d.month),
                      str::arg_str(d.day), str::arg_str(clock));
  }
  return str_format("%s/%s %s", str::arg_str(d.month), str::arg_str(d.day), str::arg_str(clock));
}

str row_text(str const& prefix, str const& value, bool html, bool highlight) {
  if (!html) return prefix + value + "\r\n";
  if (highlight) return str(highlight_row) + prefix + value + "</tr>\r\n";
  return str_format("<tr>%s%s</tr>\r\n", str::arg_str(prefix), str::arg_str(value));
}

}  // namespace

str format_page_time(str const& stamp, str const& zone, str const& language, bool with_year,
                     bool with_seconds) {
  if (with_seconds) return format_page_time_seconds(stamp, zone, language, with_year);
  return page_time(stamp, zone, language, with_year, false);
}

str format_page_time_seconds(str const& stamp, str const& zone, str const& language,
                             bool with_year) {
  return page_time(stamp, zone, language, with_year, true);
}

str format_duration_hms(str const& seconds) {
  if (seconds.empty()) return seconds;
  int const n = seconds.to_int();
  int const hours = n / 3600;
  int const minutes = n % 3600 / 60;
  int const rest = n % 60;
  if (hours > 0) {
    return str_format("%d:%02d:%02d", str::arg_int(hours), str::arg_int(minutes),
                      str::arg_int(rest));
  }
  return str_format("%02d:%02d", str::arg_int(minutes), str::arg_int(rest));
}

str map_to_html_rows(std::map<str, str> const& rows, bool html, bool highlight, bool numbered) {
  str out;
  int number = 0;
  for (auto const& [key, value] : rows) {
    str const prefix =
        numbered ? str_format("<td>%d</td>", str::arg_int(++number)) : str();
    out += row_text(prefix, value, html, highlight);
  }
  return out;
}

str map_to_html_rows_desc(std::map<str, str> const& rows, bool html, bool highlight) {
  str out;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) out += row_text(str(), it->second, html, highlight);
  return out;
}

str letter_grouped_list(std::map<str, str> const& entries) {
  str out;
  str current("0");
  for (auto const& [key, value] : entries) {
    str const letter = key.leftstr(1).to_upper();
    if (letter != current) {
      current = letter;
      out += str("<div class=\"letter_grouping\">") + html_escape(letter) + "</div>";
    }
    out += value;
  }
  return out;
}

str domain_total_row(int domains, int accounts, int registrations) {
  str language = ctrl_read_registry(setting::language_web);
  if (language.empty()) language = "en";
  str const total =
      call_hook(outbound_web_hook, &outbound_web_hooks::translate, str(), str("total"), language);
  str out("<tr class=\"cText\">");
  for (int i = 0; i < 6; i++) out += "<td>&nbsp;</td>";
  out += "</tr>";
  out += str_format(
      "<tr class=\"cText\"><td class=\"cStatusText\">&nbsp;</td><td class=\"cStatusText\">%s</td>"
      "<td class=\"cStatusText\">%d</td><td class=\"cStatusText\">%d</td>"
      "<td class=\"cStatusText\">%d</td><td class=\"cStatusText\">&nbsp;</td></tr>",
      str::arg_str(html_escape(total)), str::arg_int(domains), str::arg_int(accounts),
      str::arg_int(registrations));
  return out;
}

}  // namespace vantrel
