// Lines and header fields: line breaks of any convention (CR, LF, CR LF,
// LF CR), optional header folding, and name/value line lookup.

#include <cstring>

#include "foundation/internal/str_block.h"
#include "foundation/str.h"

namespace vantrel {

namespace {

// Scans from `from` (an offset into p) past n line breaks and returns the
// offset of the first byte of the new line, or len when the text ends first.
// A break counts when the byte after it is read, so that CR LF and LF CR are
// one break and folding (CR LF followed by blank or tab) can be decided.
int scan_breaks(unsigned char const* p, int from, int len, int n, int fold) {
  if (n <= 0) return from;
  int state = 0;
  for (int i = from; i < len; ++i) {
    unsigned char c = p[i];
    bool count = false;
    bool white = c == ' ' || c == '\t';
    switch (state) {
      case 0:
        state = c == '\r' ? 1 : c == '\n' ? 2 : 0;
        break;
      case 1:
        if (c == '\r') {
          count = true;
        } else if (c == '\n') {
          state = 3;
        } else {
          state = 0;
          count = true;
        }
        break;
      case 2:
        if (c == '\r') {
          state = 4;
        } else if (c == '\n') {
          count = true;
        } else {
          state = 0;
          count = true;
        }
        break;
      case 3:
        if (c == '\r') {
          state = 1;
          count = true;
        } else if (c == '\n') {
          state = 2;
          count = true;
        } else {
          state = 0;
          count = !(white && fold);
        }
        break;
      default:  // 4: after LF CR
        state = c == '\r' ? 1 : c == '\n' ? 2 : 0;
        count = true;
        break;
    }
    if (count && --n == 0) return i;
  }
  return len;
}

bool is_break(unsigned char c) { return c == '\r' || c == '\n'; }

}  // namespace

int next_line_offset(std::string_view text, int fold) {
  return scan_breaks(reinterpret_cast<unsigned char const*>(text.data()), 0, static_cast<int>(text.size()), 1,
                     fold);
}

int str::next_line(int from, int fold) const {
  return start + scan_breaks(data(), from - start, length(), 1, fold);
}

int str::back_over_breaks(int from, int to) const {
  unsigned char const* p = payload();
  while (to > from && is_break(p[to - 1])) --to;
  return to;
}

int str::line_offset(int n, int fold) const {
  if (n <= 0 || empty()) return start;
  return start + scan_breaks(data(), 0, length(), n, fold);
}

int str::line_end(int n, int fold) const {
  int e = line_offset(n + 1, fold);
  return back_over_breaks(start, e);
}

str str::line(int n) const {
  if (empty() || n < 0) return empty_str;
  int b = line_offset(n, 0);
  if (n > 0 && b >= end) return empty_str;
  int e = line_end(n, 0);
  if (e <= b) return empty_str;
  return view_of(b, e);
}

str str::cut_line() {
  if (empty()) return empty_str;
  int p = line_offset(1, 0);
  if (p >= end) {
    int e = back_over_breaks(start, end);
    str result = e > start ? view_of(start, e) : empty_str;
    clear();
    return result;
  }
  str result = line(0);
  *this = view_of(p, end);
  return result;
}

namespace {

// Calls visit(line_start, line_end, next_start) for each line with folding;
// stops when visit returns true or the text ends; `stop_at_empty` ends the
// walk at an empty line as well. Returns the offset where the walk stopped.
template <class Visit>
int walk_lines(unsigned char const* p, int len, bool stop_at_empty, Visit visit) {
  int cur = 0;
  while (cur < len) {
    int next = scan_breaks(p, cur, len, 1, 1);
    int e = next;
    while (e > cur && is_break(p[e - 1])) --e;
    if (stop_at_empty && e == cur) return cur;
    if (visit(cur, e, next)) return cur;
    if (next <= cur) break;
    cur = next;
  }
  return len;
}

bool name_matches(str const& field, str const& name, str const& alternative) {
  return field.equal_nocase(name) || (!alternative.empty() && field.equal_nocase(alternative));
}

}  // namespace

str str::find_line(str const& name, str const& alternative, char separator,
                   str const& trim_set) const {
  if (empty()) return empty_str;
  int found_from = -1, found_to = -1;
  walk_lines(data(), length(), false, [&](int b, int e, int) {
    str line_text = view_of(start + b, start + e);
    if (!name_matches(line_text.word(0, separator).trim(trim_set), name, alternative)) return false;
    found_from = b;
    found_to = e;
    return true;
  });
  if (found_from < 0 || found_to == found_from) return empty_str;
  return view_of(start + found_from, start + found_to);
}

str str::find_line(str const& name, char separator, str const& trim_set) const {
  return find_line(name, empty_str, separator, trim_set);
}

str str::line_value(str const& name, str const& alternative, char separator,
                    str const& trim_set) const {
  str l = find_line(name, alternative, separator, trim_set);
  if (l.empty()) return empty_str;
  str field = l.word(0, separator);
  if (field.empty()) return empty_str;
  int after = field.buffer_end() + 1;  // past the byte that ends the field
  if (after >= l.buffer_end()) return empty_str;
  str value = l.view_of(after, l.buffer_end());
  return value.trim(trim_set);
}

str str::line_value(str const& name, char separator, str const& trim_set) const {
  return line_value(name, empty_str, separator, trim_set);
}

str str::set_line_value(str const& name, str const& alternative, str const& lead,
                        str const& value, char separator) const {
  int replace_from = -1, replace_to = -1;
  str written_name;
  int stop = walk_lines(data(), length(), true, [&](int b, int e, int next) {
    str line_text = view_of(start + b, start + e);
    str field = line_text.word(0, separator);
    if (!name_matches(field, name, alternative)) return false;
    replace_from = b;
    replace_to = next;
    written_name = field;
    return true;
  });
  str result;
  if (replace_from >= 0) {
    result = leftstr(replace_from);
    result += written_name;
  } else {
    result = leftstr(stop);
    // The new line starts on a line of its own.
    if (stop > 0 && !is_break(static_cast<unsigned char>((*this)[stop - 1]))) result += str_crlf;
    result += name;
    replace_to = stop;
  }
  result += separator;
  result += lead;
  result += value;
  result += str_crlf;
  result += midstr(replace_to);
  return result;
}

str str::set_line_value(str const& name, str const& lead, str const& value,
                        char separator) const {
  return set_line_value(name, empty_str, lead, value, separator);
}

}  // namespace vantrel
