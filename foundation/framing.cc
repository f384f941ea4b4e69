// Header-block and Content-Length framing (RFC 3261 §18.3, RFC 7230 §3.3.3).
#include "foundation/framing.h"

#include <cstdint>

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


// Reads every "Content-Length" or "l" line of the header block (folded lines
// count as one line).
length_lines read_content_length(str const& header, int64_t limit) {
  length_lines out;
  str rest = header;
  while (!rest.empty()) {
    int line_len = rest.line_end(0, 1) - rest.buffer_start();
    int next = rest.line_offset(1, 1) - rest.buffer_start();
    str line = rest.leftstr(line_len);
    rest = next < rest.length() ? rest.midstr(next) : empty_str;
    int colon = -1;
    for (int i = 0; i < line.length(); ++i) {
      if (line[i] == ':') {
        colon = i;
        break;
      }
    }
    if (colon < 0) continue;
    str name = line.leftstr(colon).trim(str_whitespace);
    if (!name.equal_nocase("content-length") && !name.equal_nocase("l")) continue;
    str value = line.midstr(colon + 1).trim(str_whitespace);
    if (value.empty()) continue;  // an empty value counts as no length line
    int64_t v = 0;
    for (int i = 0; i < value.length() && out.valid; ++i) {
      int c = value[i];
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
  str rest = buffer.midstr(start);
  int header_end = header_end_from(rest, 0);
  if (header_end == 0) {
    if (rest.length() > max_length) frame.result = frame_result::invalid;
    return frame;
  }
  length_lines lengths = read_content_length(rest.leftstr(header_end), max_length);
  if (!lengths.valid) {
    frame.result = frame_result::invalid;
    return frame;
  }
  int64_t total;
  if (lengths.present) {
    total = header_end + lengths.value;
  } else {
    total = header_only ? header_end : rest.length();
  }
  if (total > max_length) {
    frame.result = frame_result::invalid;
    return frame;
  }
  if (rest.length() < total) return frame;
  frame.result = frame_result::complete;
  frame.message = rest.leftstr(static_cast<int>(total));
  frame.consumed = start + static_cast<int>(total);
  return frame;
}

str complete_message(str const& buffer, int header_only) {
  message_frame frame = frame_message(buffer, header_only);
  return frame.result == frame_result::complete ? frame.message : empty_str;
}

}  // namespace vantrel
