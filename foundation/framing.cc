// Header-block and Content-Length framing (RFC 3261 §18.3, RFC 7230 §3.3.3).
#include "foundation/framing.h"

#include <cstdint>
#include <string_view>

#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

bool is_blank_byte(int c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }

int header_end_from(str const& buffer, int from) {
  int n = buffer.length();
  unsigned char const* p = buffer.get_bytes();
  for (int i = from; i + 1 < n; ++i) {
    if (i + 3 < n && p[i] == '\r' && p[i + 1] == '\n' && p[i + 2] == '\r' && p[i + 3] == '\n') {
      return i + 4;
    }
    if ((p[i] == '\r' && p[i + 1] == '\r') || (p[i] == '\n' && p[i + 1] == '\n')) return i + 2;
  }
  return 0;
}

// Result of reading the length lines of a header block.
struct length_lines {
  bool present = false;
  bool valid = true;
  int64_t value = 0;
};

bool is_break_byte(char c) { return c == '\r' || c == '\n'; }

// Reads every "Content-Length" or "l" line of the header block (folded lines
// count as one line). Works on the bytes: a receive path frames every message.
length_lines read_content_length(std::string_view header, int64_t limit) {
  length_lines out;
  std::string_view rest = header;
  while (!rest.empty()) {
    size_t const next = static_cast<size_t>(next_line_offset(rest, 1));
    size_t line_len = next;
    while (line_len > 0 && is_break_byte(rest[line_len - 1])) --line_len;
    std::string_view const line = rest.substr(0, line_len);
    rest.remove_prefix(next < rest.size() ? next : rest.size());
    size_t const colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view const name = trim_blank_view(line.substr(0, colon));
    if (!equal_nocase_view(name, "content-length") && !equal_nocase_view(name, "l")) continue;
    std::string_view const value = trim_blank_view(line.substr(colon + 1));
    if (value.empty()) continue;  // an empty value counts as no length line
    int64_t v = 0;
    for (size_t i = 0; i < value.size() && out.valid; ++i) {
      int c = static_cast<unsigned char>(value[i]);
      if (c < '0' || c > '9') {
        out.valid = false;
      } else if ((v = v * 10 + (c - '0')) > limit) {
        out.valid = false;
      }
    }
    if (!out.valid) return out;
    if (out.present && v != out.value) {
      out.valid = false;  // conflicting lengths
      return out;
    }
    out.present = true;
    out.value = v;
  }
  return out;
}

}  // namespace

int message_start(str const& buffer) {
  int n = buffer.length();
  unsigned char const* p = buffer.get_bytes();
  int i = 0;
  while (i < n && is_blank_byte(p[i])) ++i;
  return i;
}

int message_header_end(str const& buffer) { return header_end_from(buffer, message_start(buffer)); }

str message_header(str const& buffer) {
  int end = message_header_end(buffer);
  if (end == 0) return empty_str;
  int start = message_start(buffer);
  return buffer.midstr(start, end - start);
}

str message_body(str const& buffer) {
  int end = message_header_end(buffer);
  if (end == 0) return empty_str;
  return buffer.midstr(end);
}

message_frame frame_message(str const& buffer, int header_only, int max_length) {
  message_frame frame;
  int start = message_start(buffer);
  // The message is cut from the buffer once; until then offsets and views.
  int const rest_length = buffer.length() - start;
  int header_end = header_end_from(buffer, start);
  if (header_end == 0) {
    if (rest_length > max_length) frame.result = frame_result::invalid;
    return frame;
  }
  header_end -= start;
  std::string_view const header = buffer.view().substr(static_cast<size_t>(start), static_cast<size_t>(header_end));
  length_lines lengths = read_content_length(header, max_length);
  if (!lengths.valid) {
    frame.result = frame_result::invalid;
    return frame;
  }
  int64_t total;
  if (lengths.present) {
    total = header_end + lengths.value;
  } else {
    total = header_only ? header_end : rest_length;
  }
  if (total > max_length) {
    frame.result = frame_result::invalid;
    return frame;
  }
  if (rest_length < total) return frame;
  frame.result = frame_result::complete;
  frame.message = buffer.midstr(start, static_cast<int>(total));
  frame.consumed = start + static_cast<int>(total);
  return frame;
}

str complete_message(str const& buffer, int header_only) {
  message_frame frame = frame_message(buffer, header_only);
  return frame.result == frame_result::complete ? frame.message : empty_str;
}

}  // namespace vantrel
