// Line wrapping for mail bodies and iCalendar texts.
#include "foundation/wrap.h"

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

str break_lines(str const& text, int width) {
  str out;
  str rest_of_text = text;
  while (!rest_of_text.empty()) {
    str line = rest_of_text.cut_line();
    int n = line.length();
    int lead = 0;
    while (lead < n && line[lead] == ' ') ++lead;
    int hanging = lead;
    if ((line[lead] == '-' || line[lead] == 'o') && line[lead + 1] == ' ') hanging = lead + 2;
    str rest = line.midstr(lead);
    if (rest.empty()) {
      out += "\r\n";
      continue;
    }
    // An indent as wide as the line leaves at least one column of room.
    int max_indent = width > 1 ? width - 1 : 0;
    bool first = true;
    while (!rest.empty()) {
      int indent = first ? lead : hanging;
      if (indent > max_indent) indent = max_indent;
      first = false;
      out += str(' ', indent);
      int p = width - indent;
      while (p > 0 && p < rest.length() && rest[p] != ' ') --p;
      if (p <= 0) {
        if (log_enabled(log_general, 9)) {
          log_add_message(log_general, 9, 0,
                          str_format("Warning: Line break for %s was not possible",
                                     str::arg_str(rest)));
        }
        p = 0;
        while (p < rest.length() && rest[p] != ' ') ++p;
      }
      out += rest.leftstr(p).trim(str_whitespace);
      out += "\r\n";
      rest = rest.midstr(p).trim(str_whitespace);
    }
  }
  return out;
}

str fold_lines(str const& text, int width) {
  if (width < 3) width = 3;
  str out;
  str rest = text;
  while (!rest.empty()) {
    if (rest.length() <= width) {
      out += rest;
      break;
    }
    int p = width - 1;
    while (p >= 2 && rest[p] != ' ') --p;
    if (p >= 2) {
      // Fold before the blank; the added blank is removed again by unfolding.
      out += rest.leftstr(p);
      out += "\r\n";
      rest = str(" ") + rest.midstr(p);
      continue;
    }
    // Never inside a UTF-8 character: back to its start, or past its end when
    // the line has no room for it.
    auto inside = [&rest](int at) { return (rest[at] & 0xC0) == 0x80; };
    int cut = width;
    while (cut > 2 && inside(cut)) --cut;
    while (inside(cut)) ++cut;
    out += rest.leftstr(cut);
    out += "\r\n";
    rest = str(" ") + rest.midstr(cut);
  }
  return out;
}

}  // namespace vantrel
