// Fault check of received request texts: see request_faults.h.
#include "sip/message/request_faults.h"

#include <cstdint>
#include <string_view>

#include "foundation/framing.h"
#include "foundation/text_helpers.h"
#include "sip/message/internal/lines.h"

namespace vantrel {

namespace {

bool is_lws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The headers whose repetition, absence or value is checked.
enum class checked { other, via, from, to, call_id, cseq, max_forwards, content_length, contact, require };

checked checked_kind(std::string_view name) {
  struct entry {
    std::string_view full;
    std::string_view compact;
    checked kind;
  };
  static constexpr entry names[] = {
      {"via", "v", checked::via},
      {"from", "f", checked::from},
      {"to", "t", checked::to},
      {"call-id", "i", checked::call_id},
      {"cseq", "", checked::cseq},
      {"max-forwards", "", checked::max_forwards},
      {"content-length", "l", checked::content_length},
      {"contact", "m", checked::contact},
      {"require", "", checked::require},
  };
  for (entry const& e : names)
    if (equal_nocase_view(name, e.full) || (!e.compact.empty() && equal_nocase_view(name, e.compact))) return e.kind;
  return checked::other;
}

// A decimal number of digits only; -1 when it is not one, or larger than
// `limit`.
int64_t read_number(std::string_view v, int64_t limit) {
  if (v.empty()) return -1;
  int64_t value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > limit) return -1;
  }
  return value;
}

// A list value without empty elements or empty parameters (";;", ";,",
// ",,", a leading or a trailing comma), and with its quotes closed.
// Separators inside quoted strings and angle brackets do not count.
bool list_is_sound(std::string_view v) {
  bool quoted = false;
  bool bracket = false;
  char last = ',';  // the last separator, or 0 after other text
  for (size_t i = 0; i < v.size(); ++i) {
    char const c = v[i];
    if (quoted) {
      if (c == '\\' && i + 1 < v.size()) {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (is_lws(c)) continue;
    if (bracket) {
      if (c == '>') bracket = false;
      continue;
    }
    if (c == ';' || c == ',') {
      if (last != 0) return false;
      last = c;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '<') bracket = true;
    last = 0;
  }
  return !quoted && !bracket && last != ',';
}

// Every Via element names the protocol "SIP/2.0/" and a transport after it.
bool via_is_sound(std::string_view v) {
  if (!list_is_sound(v)) return false;
  size_t start = 0;
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    std::string_view const element = trim_blank_view(v.substr(start, comma == std::string_view::npos ? v.npos : comma - start));
    // Blanks may stand around the slashes: "SIP / 2.0 / UDP".
    char protocol[9] = {};
    size_t n = 0;
    size_t i = 0;
    for (; i < element.size() && n < 8; ++i)
      if (!is_lws(element[i])) protocol[n++] = element[i];
    while (i < element.size() && is_lws(element[i])) ++i;
    if (n < 8 || i >= element.size() || !equal_nocase_view(std::string_view(protocol, 8), "SIP/2.0/"))
      return false;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

// Option tags this system supports in a Require header.
bool option_supported(std::string_view tag) {
  for (std::string_view known : {"100rel", "replaces", "norefersub", "path", "outbound", "gruu", "timer"})
    if (equal_nocase_view(tag, known)) return true;
  return false;
}

// The address of a From or To value ("name" <uri>;params, or uri;params)
// has the scheme sip or sips.
bool names_sip_uri(std::string_view v) {
  size_t const open = v.find('<');
  std::string_view uri = open == std::string_view::npos ? v : trim_blank_view(v.substr(open + 1));
  size_t const colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view const scheme = trim_blank_view(uri.substr(0, colon));
  return equal_nocase_view(scheme, "sip") || equal_nocase_view(scheme, "sips");
}

request_fault fault(int code, char const* reason) {
  request_fault f;
  f.code = code;
  f.reason = str(reason);
  return f;
}

// Blank-separated words of the request line (runs of blanks count as one).
int request_line_words(std::string_view line, std::string_view words[3]) {
  int n = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    size_t const start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (n < 3) words[n] = line.substr(start, i - start);
    ++n;
  }
  return n;
}

request_fault request_line_fault(std::string_view line) {
  std::string_view words[3];
  if (request_line_words(line, words) != 3) return fault(400, "Malformed Request-Line");
  std::string_view const version = words[2];
  if (!equal_nocase_view(version, "SIP/2.0")) {
    if (version.size() > 4 && equal_nocase_view(version.substr(0, 4), "SIP/"))
      return fault(505, "Version Not Supported");
    return fault(400, "Malformed Request-Line");
  }
  std::string_view const uri = words[1];
  size_t const colon = uri.find(':');
  if (uri.front() == '<' || colon == std::string_view::npos || colon == 0)
    return fault(400, "Malformed Request-URI");
  std::string_view const scheme = uri.substr(0, colon);
  if (!equal_nocase_view(scheme, "sip") && !equal_nocase_view(scheme, "sips") && !equal_nocase_view(scheme, "tel"))
    return fault(416, "Unsupported URI Scheme");
  return request_fault();
}

}  // namespace

request_fault find_request_fault(sip_message const& request, int datagram) {
  if (!request.is_request || request.text.empty()) return request_fault();
  std::string_view const v = request.text.view();
  size_t pos = 0;
  size_t ls = 0;
  size_t le = 0;
  next_sip_line(v, pos, ls, le);
  request_fault f = request_line_fault(v.substr(ls, le - ls));
  if (f.code) return f;

  int froms = 0, tos = 0, call_ids = 0, cseqs = 0, max_forwards = 0;
  int64_t length = -1;
  std::string_view require;
  bool ended = false;
  // Each header with its folded continuation lines as one span.
  size_t header_start = 0;
  size_t header_end = 0;
  bool pending = false;
  auto check = [&](std::string_view h) -> request_fault {
    size_t const colon = h.find(':');
    if (colon == std::string_view::npos) return fault(400, "Malformed Header Line");
    std::string_view const value = trim_blank_view(h.substr(colon + 1));
    switch (checked_kind(trim_blank_view(h.substr(0, colon)))) {
      case checked::via:
        if (!via_is_sound(value)) return fault(400, "Malformed Via Header");
        break;
      case checked::from:
        if (++froms > 1) return fault(400, "Duplicate From Header");
        if (!list_is_sound(value)) return fault(400, "Malformed From Header");
        break;
      case checked::to:
        if (++tos > 1) return fault(400, "Duplicate To Header");
        if (!list_is_sound(value)) return fault(400, "Malformed To Header");
        // A registration binds a SIP or SIPS address of record.
        if (request.method == "REGISTER" && !names_sip_uri(value)) return fault(400, "To Is Not A SIP URI");
        break;
      case checked::call_id:
        if (++call_ids > 1) return fault(400, "Duplicate Call-ID Header");
        if (value.empty()) return fault(400, "Malformed Call-ID Header");
        break;
      case checked::cseq: {
        if (++cseqs > 1) return fault(400, "Duplicate CSeq Header");
        size_t const blank = value.find_first_of(" \t\r\n");
        if (blank == std::string_view::npos) return fault(400, "Malformed CSeq Header");
        std::string_view const number = value.substr(0, blank);
        if (number.find_first_not_of("0123456789") != std::string_view::npos)
          return fault(400, "Malformed CSeq Header");
        if (read_number(number, INT64_C(2147483647)) < 0) return fault(400, "CSeq Out Of Range");
        if (trim_blank_view(value.substr(blank)) != request.method.view()) return fault(400, "CSeq Method Mismatch");
        break;
      }
      case checked::max_forwards:
        if (++max_forwards > 1) return fault(400, "Duplicate Max-Forwards Header");
        if (read_number(value, 255) < 0) return fault(400, "Max-Forwards Out Of Range");
        break;
      case checked::content_length: {
        int64_t const n = read_number(value, message_max_length);
        if (n < 0) return fault(400, "Malformed Content-Length");
        if (length >= 0 && n != length) return fault(400, "Conflicting Content-Length");
        length = n;
        break;
      }
      case checked::contact:
        if (!list_is_sound(value)) return fault(400, "Malformed Contact Header");
        break;
      case checked::require:
        require = value;
        break;
      case checked::other:
        break;
    }
    return request_fault();
  };
  while (next_sip_line(v, pos, ls, le)) {
    if (le == ls) {
      ended = true;
      break;
    }
    if (v[ls] == ' ' || v[ls] == '\t') {
      if (pending) header_end = le;
      continue;
    }
    if (pending && (f = check(v.substr(header_start, header_end - header_start))).code) return f;
    header_start = ls;
    header_end = le;
    pending = true;
  }
  if (pending && (f = check(v.substr(header_start, header_end - header_start))).code) return f;

  if (!call_ids) return fault(400, "Missing Call-ID Header");
  if (!cseqs) return fault(400, "Missing CSeq Header");
  if (datagram && !ended) return fault(400, "Missing Empty Line");
  if (datagram && length > 0 && static_cast<int64_t>(v.size() - pos) < length)
    return fault(400, "Content-Length Larger Than Message");

  if (!require.empty() && request.method != "ACK" && request.method != "CANCEL") {
    size_t start = 0;
    while (start <= require.size()) {
      size_t comma = require.find(',', start);
      std::string_view const tag =
          trim_blank_view(require.substr(start, comma == std::string_view::npos ? require.npos : comma - start));
      if (!tag.empty() && !option_supported(tag)) {
        if (!f.unsupported.empty()) f.unsupported += ", ";
        f.unsupported += str(tag);
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (!f.unsupported.empty()) {
      f.code = 420;
      f.reason = str("Bad Extension");
    }
  }
  return f;
}

}  // namespace vantrel
