// Name-addr values: deferred parse of display name, address and header
// parameters, and printing in name-addr or bare addr-spec form.
#include "sip/message/from_to_spec.h"

#include <string_view>

#include "foundation/text_helpers.h"

#include "sip/message/quoting.h"

namespace vantrel {

namespace {

// Position of the first '<' outside double-quoted strings, -1 when none; a
// quoted parameter value such as +sip.instance="<urn:...>" is no bracket.
int find_open_bracket(std::string_view v) {
  int state = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    state = quote_state_step(state, static_cast<unsigned char>(v[i]));
    if (state == 0 && v[i] == '<') return static_cast<int>(i);
  }
  return -1;
}

str after_semicolon(str const& text) {
  str t = trim_lws(text);
  if (t[0] == ';') {
    t.assign_midstr(t, 1, t.length() - 1);
    trim_lws_in_place(t);
  }
  return t;
}

// One header parameter for printing: a valueless parameter as its bare name
// (";lr"), a value that is not token text in quotes.
void append_parameter(str& out, str const& name, str const& value) {
  out += ';';
  out += name;
  if (value.empty()) return;
  out += '=';
  if (is_token(value)) {
    out += value;
  } else {
    out += quote_string(value);
  }
}

}  // namespace

str quote_display_name(str const& text, int quoted) {
  if (text.contains('"') || text.contains('\\')) return quote_string_minimal(text);
  if (!quoted) return text;
  str out;
  out += '"';
  out += text;
  out += '"';
  return out;
}

from_to_spec::from_to_spec() = default;

from_to_spec::from_to_spec(str const& text) : text_(text), bracket_form_(0), parse_pending_(1) {}

from_to_spec::from_to_spec(sip_uri const& uri) : address_(uri), bracket_form_(0), changed_(1) {}

void from_to_spec::assign(str const& text) {
  text_ = text;
  bracket_form_ = 0;
  display_quoted_ = 1;
  parse_pending_ = 1;
  changed_ = 0;
}

void from_to_spec::parse_if_needed() const {
  if (parse_pending_) parse();
}

void from_to_spec::add_parsed_parameter(str const& parameters, size_t name_from, size_t name_to,
                                        size_t value_from, size_t value_to, str const* quoted) const {
  // Views of the parameter text made straight into their places.
  auto set_value = [&](str& out) {
    if (quoted) {
      out = *quoted;
    } else {
      out.assign_midstr(parameters, static_cast<int>(value_from), static_cast<int>(value_to - value_from));
    }
  };
  std::string_view const name = parameters.view().substr(name_from, name_to - name_from);
  if (equal_nocase_view(name, "tag")) {
    set_value(tag_value_);
    return;
  }
  header& h = other_parameters_.emplace_back();
  h.name.assign_midstr(parameters, static_cast<int>(name_from), static_cast<int>(name_to - name_from));
  set_value(h.value);
}

void from_to_spec::parse() const {
  parse_pending_ = 0;
  if (text_.empty()) {
    const_cast<from_to_spec*>(this)->clear();
    return;
  }
  display_.clear();
  tag_value_.clear();
  other_parameters_.clear();

  str t = trim_lws(text_);
  std::string_view v = t.view();
  str remainder;
  if (!v.empty() && v[0] == '"') {
    display_quoted_ = 1;
    bracket_form_ = 1;
    str name;
    size_t i = 1;
    bool closed = false;
    while (i < v.size()) {
      if (v[i] == '\\' && i + 1 < v.size()) {
        name += v[i + 1];
        i += 2;
        continue;
      }
      if (v[i] == '"') {
        closed = true;
        break;
      }
      name += v[i++];
    }
    display_ = name;
    remainder = closed ? trim_lws_from(t, static_cast<int>(i + 1)) : t;
  } else {
    display_quoted_ = 0;
    int lt = find_open_bracket(v);
    if (lt >= 0) {
      display_ = trim_lws(t, 0, lt);
      remainder = t.midstr(lt);
      bracket_form_ = 1;
    } else {
      remainder = t;
      bracket_form_ = 0;
    }
  }

  trim_lws_in_place(remainder);
  std::string_view r = remainder.view();
  str address_text;
  str parameter_text;
  if (!r.empty() && r[0] == '<') {
    size_t gt = r.find('>');
    if (gt == std::string_view::npos) {
      address_text = trim_lws_from(remainder, 1);
    } else {
      address_text = trim_lws(remainder, 1, static_cast<int>(gt - 1));
      parameter_text = after_semicolon(remainder.midstr(static_cast<int>(gt + 1)));
    }
  } else {
    size_t semi = r.size() > 1 ? r.find(';', 1) : std::string_view::npos;
    if (semi == std::string_view::npos) {
      address_text = remainder;
    } else {
      address_text = trim_lws(remainder, 0, static_cast<int>(semi));
      parameter_text = after_semicolon(remainder.midstr(static_cast<int>(semi)));
    }
  }
  address_.assign(address_text);

  // Header parameters (RFC 3261 §25.1 generic-param): 0 before a name, 1 in a
  // name, 2 after a name, 3 after '=', 4 in a token value, 5 in a quoted
  // value, 6 after a backslash in it, 7 after a value.
  std::string_view p = parameter_text.view();
  int state = 0;
  size_t name_start = 0;
  size_t name_end = 0;
  size_t value_start = 0;
  str value;
  auto add = [&](size_t value_from, size_t value_to, str const* quoted) {
    add_parsed_parameter(parameter_text, name_start, name_end, value_from, value_to, quoted);
  };
  for (size_t i = 0; i < p.size(); ++i) {
    int c = static_cast<unsigned char>(p[i]);
    switch (state) {
      case 0:
        if (is_token_char(c)) {
          name_start = i;
          state = 1;
        }
        break;
      case 1:
        if (is_token_char(c)) break;
        name_end = i;
        if (c == '=') {
          state = 3;
        } else if (c == ';') {
          add(0, 0, nullptr);
          state = 0;
        } else {
          state = 2;
        }
        break;
      case 2:
        if (c == '=') {
          state = 3;
        } else if (c == ';') {
          add(0, 0, nullptr);
          state = 0;
        }
        break;
      case 3:
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
        value_start = i;
        if (c == '"') {
          value.clear();
          state = 5;
        } else {
          state = 4;
        }
        break;
      case 4:
        if (is_token_char(c)) break;
        add(value_start, i, nullptr);
        state = c == ';' ? 0 : 7;
        break;
      case 5:
        if (c == '"') {
          add(0, 0, &value);
          state = 7;
        } else if (c == '\\') {
          state = 6;
        } else {
          value += static_cast<char>(c);
        }
        break;
      case 6:
        value += static_cast<char>(c);
        state = 5;
        break;
      default:
        if (c == ';') state = 0;
        break;
    }
  }
  switch (state) {
    case 1:
      name_end = p.size();
      add(0, 0, nullptr);
      break;
    case 2:
    case 3:
      add(0, 0, nullptr);
      break;
    case 4:
    case 5:
      add(value_start, p.size(), nullptr);
      break;
    case 6:
      add(0, 0, &value);
      break;
    default:
      break;
  }
}

void from_to_spec::touch() {
  parse_if_needed();
  changed_ = 1;
}

str const& from_to_spec::display_name() const {
  parse_if_needed();
  return display_;
}
sip_uri const& from_to_spec::addr_spec() const {
  parse_if_needed();
  return address_;
}
sip_uri& from_to_spec::addr_spec() {
  parse_if_needed();
  return address_;
}
str const& from_to_spec::tag() const {
  parse_if_needed();
  return tag_value_;
}
str from_to_spec::get_parameter(str const& name) const {
  parse_if_needed();
  for (header const& h : other_parameters_) {
    if (h.name.equal_nocase(name)) return h.value;
  }
  return str();
}
std::vector<header> const& from_to_spec::other_parameters() const {
  parse_if_needed();
  return other_parameters_;
}
int from_to_spec::empty() const {
  parse_if_needed();
  return address_.empty();
}
int from_to_spec::bracket_form() const {
  parse_if_needed();
  return bracket_form_;
}
str from_to_spec::parameters_text() const {
  parse_if_needed();
  str out;
  for (header const& h : other_parameters_) {
    if (!out.empty()) out += ' ';
    out += h.name;
    out += '=';
    out += h.value;
  }
  return out;
}

void from_to_spec::set_display_name(str const& value) {
  touch();
  display_ = value;
}
void from_to_spec::set_addr_spec(sip_uri const& value) {
  touch();
  address_ = value;
}
void from_to_spec::set_tag(str const& value) {
  touch();
  tag_value_ = value;
}
void from_to_spec::add_parameter(str const& name, str const& value) {
  parse_if_needed();
  if (name.equal_nocase("tag")) {
    tag_value_ = value;
  } else {
    other_parameters_.emplace_back(name, value);
  }
}
void from_to_spec::set_parameter(str const& name, str const& value) {
  parse_if_needed();
  if (name.equal_nocase("tag")) {
    tag_value_ = value;
    return;
  }
  for (header& h : other_parameters_) {
    if (h.name.equal_nocase(name)) {
      h.value = value;
      return;
    }
  }
  other_parameters_.emplace_back(name, value);
}
// Both parse first, so that a later deferred parse cannot bring the removed
// parts back.
void from_to_spec::clear_other_parameters() {
  parse_if_needed();
  other_parameters_.clear();
}
void from_to_spec::clear_tag() {
  parse_if_needed();
  tag_value_.clear();
}

void from_to_spec::clear() {
  text_.clear();
  display_.clear();
  address_.clear();
  tag_value_.clear();
  other_parameters_.clear();
  bracket_form_ = 0;
  display_quoted_ = 1;
  parse_pending_ = 0;
  changed_ = 0;
}

str from_to_spec::format_party() const {
  parse_if_needed();
  str out;
  if (!display_.empty()) {
    out += quote_display_name(display_, display_quoted_);
    out += ' ';
  }
  out += '<';
  out += address_.serialize();
  out += '>';
  return out;
}

str from_to_spec::format() const {
  str out = format_party();
  if (!tag_value_.empty()) append_parameter(out, str("tag"), tag_value_);
  for (header const& h : other_parameters_) append_parameter(out, h.name, h.value);
  return out;
}

str from_to_spec::bare_form() const {
  str out = address_.serialize();
  if (!tag_value_.empty()) append_parameter(out, str("tag"), tag_value_);
  for (header const& h : other_parameters_) append_parameter(out, h.name, h.value);
  return out;
}

str from_to_spec::serialize() const {
  if (!changed_) return text_;
  changed_ = 0;
  if (bracket_form_ || !display_.empty() || address_.num_parameters() > 0) {
    text_ = format();
  } else {
    text_ = bare_form();
  }
  return text_;
}

}  // namespace vantrel
