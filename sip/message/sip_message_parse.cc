// Parsing of SIP text (RFC 3261 §7) into a sip_message. Never fails and
// never rejects; every read is bounded by the text itself, whatever the
// Content-Length, folding or multipart boundaries claim.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "foundation/text_helpers.h"
#include "sip/message/internal/lines.h"
#include "sip/message/internal/names.h"
#include "sip/message/quoting.h"
#include "sip/message/shared_words.h"
#include "sip/message/sip_message.h"

namespace vantrel {

namespace {

// Decimal reader of the header values: blanks and tabs, an optional '+' then
// '-', digits; 0 without digits. Values beyond the int range are clamped.
long long read_decimal(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  if (i < v.size() && v[i] == '+') ++i;
  bool negative = false;
  if (i < v.size() && v[i] == '-') {
    negative = true;
    ++i;
  }
  long long value = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    if (value < 100000000000LL) value = value * 10 + (v[i] - '0');
  }
  return negative ? -value : value;
}

int clamp_int(long long value) {
  if (value > 2147483647LL) return 2147483647;
  if (value < -2147483647LL) return -2147483647;
  return static_cast<int>(value);
}

uint32_t clamp_u32(long long value) {
  if (value < 0) return 0;
  if (value > 4294967295LL) return 4294967295U;
  return static_cast<uint32_t>(value);
}

// Splits "name: value" at the first colon; the value starts after the first
// run of colons. Both trimmed views of `line`. A line without a colon is all
// name.
void split_header_view(std::string_view line, std::string_view& name, std::string_view& value) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    name = trim_blank_view(line);
    value = line.substr(line.size());
    return;
  }
  size_t after = colon;
  while (after < line.size() && line[after] == ':') ++after;
  name = trim_blank_view(line.substr(0, colon));
  value = trim_blank_view(line.substr(after));
}

// The same on a string: name and value are views of `line`.
void split_header_line(str const& line, str& name, str& value) {
  std::string_view name_part;
  std::string_view value_part;
  std::string_view const v = line.view();
  split_header_view(v, name_part, value_part);
  name.assign_midstr(line, static_cast<int>(name_part.data() - v.data()), static_cast<int>(name_part.size()));
  value.assign_midstr(line, static_cast<int>(value_part.data() - v.data()), static_cast<int>(value_part.size()));
}

bool equal_nocase_view(std::string_view a, str const& b) {
  return b.compare_insensitiv(a.data(), static_cast<int>(a.size())) != 0;
}

// Blank-separated word n of `v` (runs of blanks count as one), as offsets.
bool word_at(std::string_view v, int n, size_t& start, size_t& end) {
  size_t i = 0;
  for (int k = 0;; ++k) {
    while (i < v.size() && v[i] == ' ') ++i;
    if (i >= v.size()) return false;
    start = i;
    while (i < v.size() && v[i] != ' ') ++i;
    end = i;
    if (k == n) return true;
  }
}

str media_type_of(str const& content_type) {
  std::string_view v = content_type.view();
  size_t semi = v.find(';');
  return trim_lws(semi == std::string_view::npos ? content_type : content_type.leftstr(static_cast<int>(semi)));
}

}  // namespace

bool sip_message::store_header(str const& name, str const& value) {
  switch (sip_header_kind_of(name)) {
    case sip_header_kind::from:
      from.assign(value);
      break;
    case sip_header_kind::to:
      to.assign(value);
      break;
    case sip_header_kind::call_id:
      call_id = value;
      break;
    case sip_header_kind::cseq: {
      std::string_view v = value.view();
      size_t s = 0;
      size_t e = 0;
      cseq = word_at(v, 0, s, e) ? clamp_u32(read_decimal(v.substr(s, e - s))) : 0;
      if (word_at(v, 1, s, e)) {
        cseq_method.assign_midstr(value, static_cast<int>(s), static_cast<int>(e - s));
      } else {
        cseq_method.clear();
      }
      break;
    }
    case sip_header_kind::content_type:
      content_type = value;
      break;
    case sip_header_kind::content_length:
      break;
    case sip_header_kind::contact:
      add_contact(value);
      break;
    case sip_header_kind::expires:
      expires = value;
      break;
    case sip_header_kind::route:
      add_route(value);
      break;
    case sip_header_kind::record_route:
      add_record_route(value);
      break;
    case sip_header_kind::path:
      add_path(value);
      break;
    case sip_header_kind::via:
      add_via(value);
      break;
    case sip_header_kind::max_forwards:
      max_forwards = clamp_int(read_decimal(value.view()));
      break;
    default:
      if (name.empty()) return false;
      headers.emplace_back(name, value);
      return true;
  }
  return false;
}

void sip_message::add_header(str const& name, str const& value) {
  if (store_header(name, value)) std::rotate(headers.begin(), headers.end() - 1, headers.end());
}

void sip_message::add_header_line(str const& line) {
  str name;
  str value;
  split_header_line(line, name, value);
  add_header(name, value);
}

void sip_message::assign(str const& message_text, int rest_is_body) {
  text = message_text;
  parse(rest_is_body);
}

void sip_message::parse(int rest_is_body) {
  if (text.empty()) return;
  str const t = text;
  std::string_view v = t.view();
  size_t pos = 0;
  size_t ls = 0;
  size_t le = 0;

  // Start line (RFC 3261 §7.1, §7.2).
  next_sip_line(v, pos, ls, le);
  std::string_view sv = v.substr(ls, le - ls);
  size_t ws = 0;
  size_t we = 0;
  // The word [ws, we) of the start line, as a view of the text.
  auto take_word = [&](str& out) { out.assign_midstr(t, static_cast<int>(ls + ws), static_cast<int>(we - ws)); };
  if (word_at(sv, 0, ws, we)) {
    take_word(method);
  } else {
    method.clear();
  }
  if (method != sip_version) {
    is_request = 1;
    code = 0;
    if (word_at(sv, 1, ws, we)) uri.assign(t.midstr(static_cast<int>(ls + ws), static_cast<int>(we - ws)));
    if (word_at(sv, 2, ws, we)) take_word(version);
  } else {
    is_request = 0;
    code = word_at(sv, 1, ws, we) ? clamp_int(read_decimal(sv.substr(ws, we - ws))) : 0;
    // The reason phrase: from the third word (blank, tab, CR and LF
    // separate) to the end of the line, trimmed.
    size_t i = 0;
    for (int k = 0; k < 2; ++k) {
      while (i < sv.size() && (sv[i] == ' ' || sv[i] == '\t')) ++i;
      while (i < sv.size() && sv[i] != ' ' && sv[i] != '\t') ++i;
    }
    reason = trim_lws(t, static_cast<int>(ls + i), static_cast<int>(sv.size() - i));
  }

  // Header section: folded lines (RFC 3261 §7.3.1) join the pending line.
  // The pending line is a range of the text until a folded line joins it;
  // name and value are cut from the bytes holding the line, as one view each.
  long long declared_length = 0;
  bool length_given = false;
  size_t pending_from = 0;
  size_t pending_to = 0;
  str folded;
  bool is_folded = false;
  auto store = [&](str const& holder, std::string_view line) {
    std::string_view name_part;
    std::string_view value_part;
    split_header_view(line, name_part, value_part);
    if (equal_nocase_view(name_part, hdr_content_length) || equal_nocase_view(name_part, hdr_short_l)) {
      declared_length = read_decimal(value_part);
      length_given = true;
      return;
    }
    char const* const base = holder.view().data();
    str const name = holder.midstr(static_cast<int>(name_part.data() - base), static_cast<int>(name_part.size()));
    str const value = holder.midstr(static_cast<int>(value_part.data() - base), static_cast<int>(value_part.size()));
    store_header(name, value);
  };
  auto store_pending = [&] {
    if (is_folded) {
      store(folded, folded.view());
      folded.clear();
      is_folded = false;
    } else if (pending_to > pending_from) {
      store(t, v.substr(pending_from, pending_to - pending_from));
    }
    pending_from = pending_to = 0;
  };
  // Other headers go to the end while the lines are read, then stand
  // before those kept from earlier, last read first, as add_header puts
  // them: one pass, not a move of every header per line.
  size_t const kept_headers = headers.size();
  bool ended = false;
  while (next_sip_line(v, pos, ls, le)) {
    if (le == ls) {
      ended = true;
      break;
    }
    if (v[ls] == ' ' || v[ls] == '\t') {
      size_t s = ls;
      while (s < le && (v[s] == ' ' || v[s] == '\t')) ++s;
      if (s < le) {
        if (!is_folded) {
          folded.assign_midstr(t, static_cast<int>(pending_from), static_cast<int>(pending_to - pending_from));
          is_folded = true;
        }
        folded += ' ';
        folded.append(v.data() + s, static_cast<int>(le - s));
      }
      continue;
    }
    store_pending();
    pending_from = ls;
    pending_to = le;
  }
  store_pending();
  std::reverse(headers.begin() + static_cast<std::ptrdiff_t>(kept_headers), headers.end());
  std::rotate(headers.begin(), headers.begin() + static_cast<std::ptrdiff_t>(kept_headers),
              headers.end());

  if (!length_given && rest_is_body && ended) {
    // RFC 3261 §18.3: over UDP the body runs to the end of the datagram
    // when no Content-Length says otherwise (blank line breaks alone are no
    // body).
    str const rest = t.midstr(static_cast<int>(pos));
    if (!trim_lws(rest).empty()) {
      read_body(rest);
      return;
    }
  }
  if (declared_length < 1) {
    bodies.clear();
    sdps.clear();
    return;
  }
  str rest = ended ? t.midstr(static_cast<int>(pos)) : str();
  int length = declared_length > rest.length() ? rest.length() : static_cast<int>(declared_length);
  read_body(rest.leftstr(length));
}

void sip_message::add_body_part(str const& type, str const& content) {
  if (media_type_of(type).equal_nocase(ct_application_sdp)) {
    sdps.emplace_back(content);
  } else {
    bodies.push_back(content);
  }
}

void sip_message::read_body(str const& body) {
  str media_type = media_type_of(content_type);
  std::string_view mv = media_type.view();
  size_t slash = mv.find('/');
  str main_type = trim_lws(slash == std::string_view::npos ? media_type : media_type.leftstr(static_cast<int>(slash)));
  if (!main_type.equal_nocase(ct_multipart)) {
    add_body_part(content_type, body);
    return;
  }
  // RFC 2046 §5.1: parts between "--boundary" delimiters, each with its own
  // headers; the framing itself is not kept.
  std::string_view cv = content_type.view();
  size_t semi = cv.find(';');
  str parameters = semi == std::string_view::npos ? str() : trim_lws_from(content_type, static_cast<int>(semi + 1));
  str boundary = trim_lws(get_list_parameter(parameters, str("boundary"), ';'));
  for (str const& part : split_multipart(body, boundary)) {
    std::string_view pv = part.view();
    size_t split = pv.find("\r\n\r\n");
    str content = part;
    if (split != std::string_view::npos) {
      str part_headers = part.leftstr(static_cast<int>(split));
      content = part.midstr(static_cast<int>(split + 4));
      std::string_view hv = part_headers.view();
      size_t p = 0;
      size_t s = 0;
      size_t e = 0;
      while (next_sip_line(hv, p, s, e)) {
        str line = part_headers.midstr(static_cast<int>(s), static_cast<int>(e - s));
        std::string_view lv = line.view();
        size_t colon = lv.find(':');
        if (colon == std::string_view::npos) continue;
        if (trim_lws(line, 0, static_cast<int>(colon)) != hdr_content_type) continue;
        size_t after = colon;
        while (after < lv.size() && lv[after] == ':') ++after;
        content_type = trim_lws_from(line, static_cast<int>(after));
      }
    }
    add_body_part(content_type, content);
  }
}

}  // namespace vantrel
