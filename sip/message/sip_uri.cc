// SIP URI: deferred parse, printing with percent-escaping, comparison.
#include "sip/message/sip_uri.h"

#include <string_view>

#include "foundation/format.h"
#include "sip/message/quoting.h"

namespace vantrel {

#define URI_ALNUM "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
charset const uri_user_set(URI_ALNUM "-_.!~*'()&=+$,;?/");
charset const uri_parameter_set(URI_ALNUM "-_.!~*'()[]/:&+$");
charset const uri_header_set(URI_ALNUM "-_.!~*'()[]/?:+$");
#undef URI_ALNUM

namespace {

int is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int is_digit(int c) { return c >= '0' && c <= '9'; }

int byte_at(std::string_view v, size_t i) {
  return i < v.size() ? static_cast<unsigned char>(v[i]) : -1;
}

str decode_if_escaped(str const& s) { return s.contains('%') ? unescape_uri_part(s) : s; }

// The text from `pos` up to the first byte of `stops` (or the end).
size_t find_any(std::string_view v, size_t pos, std::string_view stops) {
  size_t p = v.find_first_of(stops, pos);
  return p == std::string_view::npos ? v.size() : p;
}

int find_named(std::vector<header> const& list, str const& name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].name.equal_nocase(name)) return static_cast<int>(i);
  }
  return -1;
}

str value_of(std::vector<header> const& list, str const& name) {
  int i = find_named(list, name);
  return i < 0 ? str() : list[i].value;
}

void set_named(std::vector<header>& list, str const& name, str const& value) {
  int i = find_named(list, name);
  if (i >= 0) {
    list[i].value = value;
  } else {
    list.emplace_back(name, value);
  }
}

// A field that reads as a decimal number: optional blanks or tabs, an
// optional '-', at least one digit, optional blanks or tabs.
int is_decimal_field(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  if (i < v.size() && v[i] == '-') ++i;
  size_t digits = i;
  while (i < v.size() && is_digit(static_cast<unsigned char>(v[i]))) ++i;
  if (i == digits) return 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  return i == v.size();
}

}  // namespace

int hex_pair_value(int high, int low) {
  auto nibble = [](int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  return (nibble(high) << 4) | nibble(low);
}

str unescape_uri_part(str const& text) {
  std::string_view v = text.view();
  str out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size()) {
      out += static_cast<char>(hex_pair_value(static_cast<unsigned char>(v[i + 1]),
                                              static_cast<unsigned char>(v[i + 2])));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

str escape_uri_part(str const& text, charset const& set) {
  static char const hex[] = "0123456789ABCDEF";
  std::string_view v = text.view();
  str out;
  size_t i = 0;
  size_t last_close = v.rfind('}');
  while (i < v.size()) {
    if (v.compare(i, 7, "{x-pre-") == 0) {
      size_t close = last_close != std::string_view::npos && last_close > i ? v.find('}', i) : std::string_view::npos;
      if (close != std::string_view::npos) {
        out.append(v.data() + i, static_cast<int>(close + 1 - i));
        i = close + 1;
      } else {
        out += '{';
        ++i;
      }
      continue;
    }
    int c = static_cast<unsigned char>(v[i]);
    if (set.contains(c) && c < 128) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
    ++i;
  }
  return out;
}

str escape_user_host(str const& text) {
  std::string_view v = text.view();
  size_t start = 0;
  while (start < v.size() && v[start] == '@') ++start;
  size_t at = v.find('@', start);
  if (at == std::string_view::npos || at + 1 >= v.size()) return escape_uri_part(text, uri_header_set);
  return str_format("%s@%s", str::arg_str(escape_uri_part(text.leftstr(static_cast<int>(at)), uri_user_set)),
                    str::arg_str(escape_uri_part(text.midstr(static_cast<int>(at + 1)), uri_header_set)));
}

sip_uri::sip_uri() = default;

sip_uri::sip_uri(str const& text) : text_(text), parse_pending_(1), changed_(0) {}

sip_uri::sip_uri(str const& scheme, str const& user, str const& host, str const& port) {
  set_scheme(scheme);
  set_user(user);
  set_host(host);
  set_port(port);
}

void sip_uri::assign(str const& text) {
  text_ = text;
  parse_pending_ = 1;
  changed_ = 0;
}

void sip_uri::parse_if_needed() const {
  if (parse_pending_) parse();
}

void sip_uri::parse() const {
  parse_pending_ = 0;
  changed_ = 0;
  trim_lws_in_place(text_);
  scheme_.clear();
  user_.clear();
  password_.clear();
  host_.clear();
  port_.clear();
  parameters_.clear();
  headers_.clear();

  str const& t = text_;
  std::string_view v = t.view();
  size_t at = v.find('@');
  str userinfo;
  size_t rest = 0;  // offset of the rest in `t`
  if (at != std::string_view::npos) {
    userinfo.assign_midstr(t, 0, static_cast<int>(at));
    rest = at + 1;
  }
  std::string_view ui = userinfo.view();

  if (ui.empty()) {
    // A scheme only when what follows the ':' is not a port number, so
    // 'host:5060' keeps its port and 'tel:123' reads as host 'tel'.
    size_t i = rest;
    while (i < v.size() && is_alpha(static_cast<unsigned char>(v[i]))) ++i;
    if (byte_at(v, i) == ':') {
      size_t field_end = find_any(v, i + 1, ";\r\n");
      if (!is_decimal_field(v.substr(i + 1, field_end - i - 1))) {
        scheme_.assign_midstr(t, static_cast<int>(rest), static_cast<int>(i - rest));
        rest = i + 1;
      }
    }
  } else {
    size_t i = 0;
    while (i < ui.size() && is_alpha(static_cast<unsigned char>(ui[i]))) ++i;
    if (byte_at(ui, i) == ':') {
      scheme_.assign_midstr(userinfo, 0, static_cast<int>(i));
      userinfo = userinfo.midstr(static_cast<int>(i + 1));
      ui = userinfo.view();
    }
    // The user ends at the first ':' that is not inside a %XX escape.
    size_t colon = std::string_view::npos;
    for (size_t k = 0; k < ui.size(); ++k) {
      if (ui[k] == '%') {
        k += 2;
        continue;
      }
      if (ui[k] == ':') {
        colon = k;
        break;
      }
    }
    if (colon == std::string_view::npos) {
      user_ = decode_if_escaped(userinfo);
    } else {
      user_ = decode_if_escaped(userinfo.leftstr(static_cast<int>(colon)));
      password_ = decode_if_escaped(userinfo.midstr(static_cast<int>(colon + 1)));
    }
  }

  // Host: up to the first ';', '?' or ':' outside an IPv6 bracket.
  size_t p = rest;
  int bracket = 0;
  for (; p < v.size(); ++p) {
    char c = v[p];
    if (c == '[') bracket = 1;
    else if (c == ']') bracket = 0;
    else if (!bracket && (c == ';' || c == '?' || c == ':')) break;
  }
  host_.assign_midstr(t, static_cast<int>(rest), static_cast<int>(p - rest));

  if (byte_at(v, p) == ':') {
    size_t d = ++p;
    while (d < v.size() && is_digit(static_cast<unsigned char>(v[d]))) ++d;
    port_.assign_midstr(t, static_cast<int>(p), static_cast<int>(d - p));
    p = d;
  }

  while (byte_at(v, p) == ';') {
    ++p;
    size_t name_end = find_any(v, p, "=;?");
    str name = t.midstr(static_cast<int>(p), static_cast<int>(name_end - p));
    str value;
    p = name_end;
    if (byte_at(v, p) == '=') {
      size_t value_end = find_any(v, p + 1, ";?");
      value.assign_midstr(t, static_cast<int>(p + 1), static_cast<int>(value_end - p - 1));
      p = value_end;
    }
    if (!name.empty()) parameters_.emplace_back(decode_if_escaped(name), decode_if_escaped(value));
  }

  if (byte_at(v, p) == '?') {
    ++p;
    while (p < v.size()) {
      size_t name_end = find_any(v, p, "=&");
      str name = t.midstr(static_cast<int>(p), static_cast<int>(name_end - p));
      str value;
      p = name_end;
      if (byte_at(v, p) == '=') {
        size_t value_end = find_any(v, p + 1, "&");
        value.assign_midstr(t, static_cast<int>(p + 1), static_cast<int>(value_end - p - 1));
        p = value_end;
      }
      if (p < v.size()) ++p;  // the '&' that ends a header is dropped
      if (!name.empty()) headers_.emplace_back(decode_if_escaped(name), decode_if_escaped(value));
    }
  }
}

void sip_uri::touch() {
  parse_if_needed();
  changed_ = 1;
}

str const& sip_uri::get_scheme() const { return parsed().scheme_; }
str const& sip_uri::get_user() const { return parsed().user_; }
str const& sip_uri::get_pass() const { return parsed().password_; }
str const& sip_uri::get_port() const { return parsed().port_; }
str sip_uri::get_host() const { return parsed().host_.to_lower(); }
str sip_uri::get_hostport() const {
  parse_if_needed();
  if (port_.empty()) return get_host();
  return str_format("%s:%s", str::arg_str(get_host()), str::arg_str(port_));
}
int sip_uri::num_parameters() const { return static_cast<int>(parsed().parameters_.size()); }
int sip_uri::has_parameter(str const& name) const { return find_named(parsed().parameters_, name) >= 0; }
str sip_uri::get_parameter(str const& name) const { return value_of(parsed().parameters_, name); }
str sip_uri::get_header(str const& name) const { return value_of(parsed().headers_, name); }
std::vector<header> const& sip_uri::parameters() const { return parsed().parameters_; }
std::vector<header> const& sip_uri::headers() const { return parsed().headers_; }

void sip_uri::set_scheme(str const& value) {
  touch();
  scheme_ = value;
}
void sip_uri::set_user(str const& value) {
  touch();
  user_ = value;
}
void sip_uri::set_host(str const& value) {
  touch();
  host_ = value;
}
void sip_uri::set_port(str const& value) {
  touch();
  port_ = value;
}
void sip_uri::set_parameter(str const& name, str const& value) {
  touch();
  set_named(parameters_, name, value);
}
void sip_uri::set_header(str const& name, str const& value) {
  touch();
  set_named(headers_, name, value);
}
void sip_uri::clear_headers() {
  touch();
  headers_.clear();
}

void sip_uri::clear() {
  text_.clear();
  parse_pending_ = 0;
  changed_ = 0;
  scheme_.clear();
  user_.clear();
  password_.clear();
  host_.clear();
  port_.clear();
  parameters_.clear();
  headers_.clear();
}

str sip_uri::serialize() const {
  if (!changed_) return text_;
  str out;
  if (!scheme_.empty()) {
    out += scheme_;
    out += ':';
  }
  if (!user_.empty()) {
    out += escape_uri_part(user_, uri_user_set);
    if (!password_.empty()) {
      out += ':';
      out += escape_uri_part(password_, uri_user_set);
    }
    out += '@';
  }
  if (!host_.empty()) {
    out += host_;
    if (!port_.empty()) {
      out += ':';
      out += port_;
    }
    for (header const& p : parameters_) {
      out += ';';
      out += escape_uri_part(p.name, uri_parameter_set);
      if (!p.value.empty()) {
        out += '=';
        out += escape_uri_part(p.value, uri_parameter_set);
      }
    }
    char lead = '?';
    for (header const& h : headers_) {
      out += lead;
      lead = '&';
      out += escape_uri_part(h.name, uri_header_set);
      if (!h.value.empty()) {
        out += '=';
        out += escape_uri_part(h.value, uri_header_set);
      }
    }
  }
  text_ = out;
  changed_ = 0;
  return text_;
}

int sip_uri::empty() const { return serialize().empty(); }

namespace {

char const* const must_match_params[] = {"user", "ttl", "method", "maddr"};

// Every parameter of `a` must match in `b`: equal value (ASCII case ignored,
// RFC 3261 §19.1.4) when `b` has it; when `b` lacks it, only parameters other
// than user, ttl, method and maddr may be absent on one side.
int params_match(std::vector<header> const& a, std::vector<header> const& b) {
  for (header const& p : a) {
    int i = find_named(b, p.name);
    if (i >= 0) {
      if (!b[i].value.equal_nocase(p.value)) return 0;
      continue;
    }
    for (char const* name : must_match_params) {
      if (p.name.equal_nocase(name)) return 0;
    }
  }
  return 1;
}

}  // namespace

int sip_uri::equals(sip_uri const& a, sip_uri const& b) {
  a.parse_if_needed();
  b.parse_if_needed();
  if (a.scheme_ != b.scheme_ || a.user_ != b.user_ || a.password_ != b.password_) return 0;
  if (!a.host_.equal_nocase(b.host_) || a.port_ != b.port_) return 0;
  if (a.headers_.size() != b.headers_.size()) return 0;
  if (!params_match(a.parameters_, b.parameters_) || !params_match(b.parameters_, a.parameters_)) return 0;
  for (header const& h : a.headers_) {
    if (value_of(b.headers_, h.name) != h.value) return 0;
  }
  return 1;
}

}  // namespace vantrel
