// Session descriptions: reading, writing and media selection.
#include "sip/message/sdp.h"

#include <string_view>

#include "foundation/random.h"
#include "sip/message/quoting.h"

namespace vantrel {

str const sdp_sendrecv("a=sendrecv");
str const sdp_inactive("a=inactive");
str const sdp_sendonly("a=sendonly");
str const sdp_recvonly("a=recvonly");
str const sdp_crypto_prefix("a=crypto");
str const sdp_state_offer("offer");
str const sdp_state_answer("answer");

namespace {

int is_direction_line(str const& line) {
  return line == sdp_sendrecv || line == sdp_inactive || line == sdp_sendonly || line == sdp_recvonly;
}

// "a=crypto" lines carry SRTP master keys (RFC 4568); they are written only
// where the caller allows it.
int is_crypto_line(str const& line) {
  std::string_view v = line.view();
  size_t colon = v.find(':');
  return v.substr(0, colon) == sdp_crypto_prefix.view();
}

// Splits `text` into lines at CR and LF; empty lines are left out.
std::vector<str> split_lines(str const& text) {
  std::vector<str> lines;
  std::string_view v = text.view();
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] != '\r' && v[i] != '\n') continue;
    if (i > start) lines.push_back(text.midstr(static_cast<int>(start), static_cast<int>(i - start)));
    start = i + 1;
  }
  return lines;
}

// Blank-separated fields; runs of blanks count as one.
std::vector<str> split_blanks(str const& text) {
  std::vector<str> fields;
  std::string_view v = text.view();
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && v[i] == ' ') ++i;
    size_t start = i;
    while (i < v.size() && v[i] != ' ') ++i;
    if (i > start) fields.push_back(text.midstr(static_cast<int>(start), static_cast<int>(i - start)));
  }
  return fields;
}

str field(std::vector<str> const& fields, size_t n) { return n < fields.size() ? fields[n] : str(); }

// Value of the first line "<name>=..." (name compared without case).
str first_line_value(std::vector<str> const& lines, char name) {
  for (str const& line : lines) {
    std::string_view v = line.view();
    size_t eq = v.find('=');
    if (eq == 1 && (v[0] | 0x20) == (name | 0x20)) return trim_lws_from(line, 2);
  }
  return str();
}

// Decimal value with the leniency of the number reader: blanks, an optional
// sign, digits; 0 without digits. Clamped so that no input overflows.
long decimal_value(str const& text) {
  std::string_view v = text.view();
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  if (i < v.size() && v[i] == '+') ++i;
  int negative = 0;
  if (i < v.size() && v[i] == '-') {
    negative = 1;
    ++i;
  }
  long value = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    if (value < 1000000000L) value = value * 10 + (v[i] - '0');
  }
  return negative ? -value : value;
}

int is_digits(str const& text) {
  if (text.empty()) return 0;
  for (char c : text.view()) {
    if (c < '0' || c > '9') return 0;
  }
  return 1;
}

// Name and value of an attribute line "a=name:value"; 0 for other lines.
int split_attribute(str const& line, str& name, str& value) {
  std::string_view v = line.view();
  if (v.size() <= 2 || v[0] != 'a' || v[1] != '=') return 0;
  size_t colon = v.find(':', 2);
  if (colon == std::string_view::npos) {
    name = line.midstr(2);
    value.clear();
  } else {
    name.assign_midstr(line, 2, static_cast<int>(colon - 2));
    value = line.midstr(static_cast<int>(colon + 1));
  }
  return 1;
}

str find_attribute(std::vector<str> const& lines, str const& wanted) {
  str name;
  str value;
  for (str const& line : lines) {
    if (split_attribute(line, name, value) && name == wanted) return value;
  }
  return str();
}

str random_session_id() {
  return str(random_number() & 0x7fffffff, 0);
}

}  // namespace

str m_line::get_attribute(str const& name) const { return find_attribute(attributes, name); }

std::vector<str> m_line::get_attributes(str const& wanted) const {
  std::vector<str> values;
  str name;
  str value;
  for (str const& line : attributes) {
    if (split_attribute(line, name, value) && name == wanted) values.push_back(value);
  }
  return values;
}

str m_line::get_ptime() const { return get_attribute(str("ptime")); }

namespace {

int rtpmap_index(std::vector<str> const& attributes, int payload) {
  str name;
  str value;
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (!split_attribute(attributes[i], name, value) || name != "rtpmap") continue;
    str number = field(split_blanks(value), 0);
    if (is_digits(number) && decimal_value(number) == payload) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

str m_line::get_rtpmap(int payload) const {
  int i = rtpmap_index(attributes, payload);
  if (i < 0) return str();
  str name;
  str value;
  split_attribute(attributes[i], name, value);
  return value;
}

void m_line::remove_rtpmap(int payload) {
  int i = rtpmap_index(attributes, payload);
  if (i >= 0) attributes.erase(attributes.begin() + i);
}

int m_line::empty() const { return decimal_value(port) <= 0; }

sdp::sdp() : origin_user("-"), timing("0 0"), session_name("-") {
  session_id = random_session_id();
  session_version = session_id;
}

sdp::sdp(str const& text) { parse(text); }

void sdp::init_origin() {
  origin_user = "-";
  session_name = "-";
  timing = "0 0";
  session_id = random_session_id();
  session_version = session_id;
  origin_address.clear();
  bandwidth.clear();
  connection_address.clear();
  attributes.clear();
  media_lines.clear();
}

void sdp::parse(str const& text) {
  std::vector<str> lines = split_lines(text);
  std::vector<str> origin = split_blanks(first_line_value(lines, 'o'));
  origin_user = field(origin, 0);
  session_id = field(origin, 1);
  session_version = field(origin, 2);
  origin_address = field(origin, 5);
  session_name = first_line_value(lines, 's');
  timing = first_line_value(lines, 't');
  bandwidth = first_line_value(lines, 'b');
  connection_address = field(split_blanks(first_line_value(lines, 'c')), 2);

  str session_direction;
  m_line* current = nullptr;
  for (str const& line : lines) {
    std::string_view v = line.view();
    if (v.size() >= 2 && v[0] == 'm' && v[1] == '=') {
      std::vector<str> fields = split_blanks(line.midstr(2));
      m_line m;
      m.media = field(fields, 0);
      m.port = field(fields, 1);
      m.protocol = field(fields, 2);
      for (size_t i = 3; i < fields.size(); ++i) m.formats.push_back(fields[i]);
      if (media_lines.empty()) m.direction = session_direction;
      media_lines.push_back(m);
      current = &media_lines.back();
      continue;
    }
    if (!current) {
      if (v.size() >= 2 && v[0] == 'a' && v[1] == '=') {
        if (is_direction_line(line)) {
          session_direction = line;
        } else {
          attributes.push_back(line);
        }
      }
      continue;
    }
    if (v.size() >= 2 && v[1] == '=') {
      if (is_direction_line(line)) {
        current->direction = line;
      } else {
        current->attributes.push_back(line);
      }
    }
  }
}

str sdp::serialize(int include_crypto) const {
  str out("v=0\r\n");
  out += "o=";
  out += origin_user;
  out += ' ';
  out += session_id;
  out += ' ';
  out += session_version;
  out += " IN {x-pre-ipv} ";
  out += origin_address;
  out += "\r\ns=";
  out += session_name;
  out += "\r\nc=IN {x-pre-ipv} ";
  out += connection_address;
  out += "\r\n";
  if (!bandwidth.empty()) {
    out += "b=";
    out += bandwidth;
    out += "\r\n";
  }
  out += "t=";
  out += timing;
  out += "\r\n";
  // Session-level crypto lines follow the same rule as media-level ones.
  for (str const& line : attributes) {
    if (!include_crypto && is_crypto_line(line)) continue;
    out += line;
    out += "\r\n";
  }
  for (m_line const& m : media_lines) {
    out += "m=";
    out += m.media;
    out += ' ';
    out += m.port;
    out += ' ';
    out += m.protocol;
    if (m.formats.empty()) {
      out += " 0";
    } else {
      for (str const& f : m.formats) {
        out += ' ';
        out += f;
      }
    }
    out += "\r\n";
    for (str const& line : m.attributes) {
      if (!include_crypto && is_crypto_line(line)) continue;
      out += line;
      out += "\r\n";
    }
  }
  return out;
}

int sdp::operator==(sdp const& other) const { return serialize(0) == other.serialize(0); }

void sdp::set_audio_direction(str const& word) {
  for (m_line& m : media_lines) {
    if (m.media == "audio") m.direction = str("a=") + word;
  }
}

str sdp::get_audio_direction() const {
  for (m_line const& m : media_lines) {
    if (m.media == "audio") return m.direction.midstr(2);
  }
  return str("sendrecv");
}

int sdp::has_no_media() const { return media_lines.empty() || media_lines.front().formats.empty(); }

str sdp::get_media_port(str const& media) const {
  for (m_line const& m : media_lines) {
    if (m.media == media) return m.port;
  }
  return str();
}

str sdp::get_attribute(str const& name) const { return find_attribute(attributes, name); }

namespace {

// T.38 over UDPTL is written "m=image PORT udptl t38" (ITU-T T.38 Annex D);
// the protocol word "t38" of older peers is accepted as well.
int is_t38_line(m_line const& m) {
  if (m.media != "image") return 0;
  if (m.protocol == "t38") return 1;
  if (!m.protocol.equal_nocase("udptl")) return 0;
  for (str const& f : m.formats) {
    if (f.equal_nocase("t38")) return 1;
  }
  return 0;
}

}  // namespace

str select_sdp_media(str const& text) {
  sdp offer(text);
  m_line const* audio = nullptr;
  m_line const* video = nullptr;
  m_line const* t38 = nullptr;
  for (m_line const& m : offer.media_lines) {
    m_line const** slot = nullptr;
    if (m.media == "audio") slot = &audio;
    else if (m.media == "video") slot = &video;
    else if (is_t38_line(m)) slot = &t38;
    if (slot && (!*slot || (*slot)->empty())) *slot = &m;
  }
  sdp selected;
  for (m_line const* m : {audio, video, t38}) {
    if (m && !m->empty()) selected.media_lines.push_back(*m);
  }
  return selected.serialize(0);
}

}  // namespace vantrel
