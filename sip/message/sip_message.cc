// The SIP message model: constructors, lists with their own headers, other
// headers, header access by name and transaction matching.
#include "sip/message/sip_message.h"

#include <string_view>
#include <utility>

#include "foundation/log.h"
#include "sip/message/internal/names.h"
#include "sip/message/quoting.h"
#include "sip/message/shared_words.h"

namespace vantrel {

sip_message::sip_message() = default;

sip_message::sip_message(str const& method_word, from_to_spec const& from_value, from_to_spec const& to_value,
                         str const& call_id_value, str const& cseq_method_value)
    : is_request(1),
      method(method_word),
      from(from_value),
      to(to_value),
      call_id(call_id_value),
      cseq_method(cseq_method_value.empty() ? method_word : cseq_method_value) {}

sip_message::sip_message(int code_value, str const& reason_value, sip_message const& request)
    : socket(request.socket),
      method(sip_version),
      code(code_value),
      reason(reason_value),
      from(request.from),
      to(request.to),
      call_id(request.call_id),
      cseq(request.cseq),
      cseq_method(request.cseq_method),
      max_forwards(0),
      port_index(request.port_index),
      domain(request.domain),
      vias(request.vias),
      record_routes(request.record_routes),
      paths(request.paths) {}

sip_message::sip_message(int code_value, str const& reason_value, sip_message&& request)
    : socket(request.socket),
      method(sip_version),
      code(code_value),
      reason(reason_value),
      from(std::move(request.from)),
      to(std::move(request.to)),
      call_id(std::move(request.call_id)),
      cseq(request.cseq),
      cseq_method(std::move(request.cseq_method)),
      max_forwards(0),
      port_index(request.port_index),
      domain(request.domain),
      vias(std::move(request.vias)),
      record_routes(std::move(request.record_routes)),
      paths(std::move(request.paths)) {}

sip_message::sip_message(str const& message_text) : text(message_text) { parse(); }

int sip_message::empty() const { return is_request ? method.empty() : code == 0; }

void sip_message::clear() {
  text.clear();
  method.clear();
  from.clear();
  to.clear();
  call_id.clear();
  cseq = 0;
  cseq_method.clear();
  expires.clear();
  code = 0;
  reason.clear();
  uri.clear();
  version.clear();
  vias.clear();
  routes.clear();
  record_routes.clear();
  paths.clear();
  contacts.clear();
  content_type.clear();
  bodies.clear();
  sdps.clear();
  headers.clear();
}

// RFC 3261 §7.3.1: a header may hold a comma-separated list; the commas of
// quoted strings do not separate. One pass; the first empty element ends it.
void sip_message::add_via(str const& value) {
  std::string_view v = value.view();
  int state = 0;
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size()) {
      state = quote_state_step(state, static_cast<unsigned char>(v[i]));
      if (state != 0 || v[i] != ',') continue;
    }
    str element = trim_lws(value, static_cast<int>(start), static_cast<int>(i - start));
    if (element.empty()) return;
    vias.push_back(element);
    start = i + 1;
  }
}

void parse_from_to_spec_list(std::vector<from_to_spec>& list, str const& text) {
  std::string_view v = text.view();
  int quoted = 0;   // 0 outside, 1 inside, 2 after a backslash inside
  int bracket = 0;  // inside <...>; quotes are not tracked there
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size()) {
      char c = v[i];
      if (quoted == 2) {
        quoted = 1;
        continue;
      }
      if (quoted == 1) {
        if (c == '\\') quoted = 2;
        else if (c == '"') quoted = 0;
        continue;
      }
      if (bracket) {
        if (c == '>') bracket = 0;
        continue;
      }
      if (c == '"') {
        quoted = 1;
        continue;
      }
      if (c == '<') {
        bracket = 1;
        continue;
      }
      if (c != ',') continue;
    }
    str element = trim_lws(text, static_cast<int>(start), static_cast<int>(i - start));
    if (!element.empty()) list.emplace_back(element);
    start = i + 1;
  }
}

void sip_message::add_contact(str const& value) { parse_from_to_spec_list(contacts, value); }
void sip_message::add_route(str const& value) { parse_from_to_spec_list(routes, value); }
void sip_message::add_record_route(str const& value) { parse_from_to_spec_list(record_routes, value); }
void sip_message::add_path(str const& value) { parse_from_to_spec_list(paths, value); }

str sip_message::get_other_header(str const& name, str const& compact) const {
  for (header const& h : headers) {
    if (sip_header_name_is(h.name, name, compact)) return h.value;
  }
  return str();
}

namespace {

// Appends the fields of `value` at `separator`: separators at the start and
// runs of them count as one, a field also ends at CR or LF (the rest up to
// the next separator is dropped); the first empty field ends the list.
void append_fields(std::vector<str>& out, str const& value, char separator) {
  std::string_view v = value.view();
  size_t i = 0;
  while (i < v.size() && v[i] == separator) ++i;
  while (i < v.size()) {
    size_t start = i;
    while (i < v.size() && v[i] != separator && v[i] != '\r' && v[i] != '\n') ++i;
    if (i == start) return;
    out.push_back(value.midstr(static_cast<int>(start), static_cast<int>(i - start)));
    while (i < v.size() && v[i] != separator) ++i;
    while (i < v.size() && v[i] == separator) ++i;
  }
}

}  // namespace

std::vector<str> sip_message::get_other_headers(str const& name, str const& compact, int split,
                                                char separator) const {
  std::vector<str> values;
  for (header const& h : headers) {
    if (!sip_header_name_is(h.name, name, compact)) continue;
    if (split) {
      append_fields(values, h.value, separator);
    } else {
      values.push_back(h.value);
    }
  }
  return values;
}

std::vector<header> sip_message::find_other_headers(str const& name, str const& compact) const {
  std::vector<header> found;
  for (header const& h : headers) {
    if (sip_header_name_is(h.name, name, compact)) found.push_back(h);
  }
  return found;
}

void sip_message::remove_other_header(str const& name, str const& compact) {
  for (auto it = headers.begin(); it != headers.end();) {
    if (sip_header_name_is(it->name, name, compact)) {
      it = headers.erase(it);
    } else {
      ++it;
    }
  }
}

void sip_message::add_other_header(str const& name, str const&, str const& value) {
  headers.emplace_back(name, value);
}

void sip_message::add_other_header(str const& name, str const& value) { headers.emplace_back(name, value); }

void sip_message::set_other_header(str const& name, str const& compact, str const& value) {
  remove_other_header(name, compact);
  headers.emplace_back(name, value);
}

void sip_message::set_other_header(str const& name, str const& value) { set_other_header(name, str(), value); }

void sip_message::add_other_headers(str const& name, str const&, std::vector<str> const& values) {
  for (str const& v : values) headers.emplace_back(name, v);
}

void sip_message::set_other_headers(str const& name, str const& compact, std::vector<str> const& values) {
  remove_other_header(name, compact);
  for (str const& v : values) headers.emplace_back(name, v);
}

str sip_message::get_header(str const& name) const {
  switch (sip_header_kind_of(name)) {
    case sip_header_kind::from:
      return from.serialize();
    case sip_header_kind::to:
      return to.serialize();
    case sip_header_kind::call_id:
      return call_id;
    case sip_header_kind::cseq:
      return str(cseq, 0) + str(" ") + cseq_method;
    case sip_header_kind::content_type:
      return content_type;
    case sip_header_kind::expires:
      return expires;
    case sip_header_kind::max_forwards:
      return str(max_forwards, 0);
    case sip_header_kind::content_length:
    case sip_header_kind::contact:
    case sip_header_kind::route:
    case sip_header_kind::record_route:
    case sip_header_kind::via:
      return str();
    default:
      return get_other_header(name, str());
  }
}

namespace {

void append_uris(std::vector<str>& out, std::vector<from_to_spec> const& list) {
  for (from_to_spec const& f : list) out.push_back(f.addr_spec().serialize());
}

}  // namespace

std::vector<str> sip_message::get_header_values(str const& name) const {
  std::vector<str> values;
  switch (sip_header_kind_of(name)) {
    case sip_header_kind::from:
    case sip_header_kind::to:
    case sip_header_kind::call_id:
    case sip_header_kind::cseq:
    case sip_header_kind::content_type:
    case sip_header_kind::content_length:
    case sip_header_kind::expires:
    case sip_header_kind::max_forwards:
      values.push_back(get_header(name));
      break;
    case sip_header_kind::contact:
      append_uris(values, contacts);
      break;
    case sip_header_kind::route:
      append_uris(values, routes);
      break;
    case sip_header_kind::record_route:
      append_uris(values, record_routes);
      break;
    case sip_header_kind::path:
      append_uris(values, paths);
      break;
    case sip_header_kind::via:
      values.assign(vias.begin(), vias.end());
      break;
    default:
      // Credentials hold commas inside their values: whole values only.
      if (name.equal_nocase(hdr_proxy_authorization) || name.equal_nocase(hdr_authorization)) {
        values = get_other_headers(name, str(), 0, ',');
      } else {
        values = get_other_headers(name, str(), 1, ',');
      }
      break;
  }
  return values;
}

namespace {

// The branch parameter of a Via value (RFC 3261 §17.2.3).
str via_branch(str const& via) {
  std::string_view v = via.view();
  size_t semi = v.find(';');
  if (semi == std::string_view::npos) return str();
  return get_list_parameter(via.midstr(static_cast<int>(semi + 1)), par_branch, ';');
}

}  // namespace

int sip_message::matches(sip_message const& other) const {
  if (is_request != other.is_request) return 0;
  if (is_request) {
    return sip_uri::equals(uri, other.uri) && vias.size() == other.vias.size() &&
           routes.size() == other.routes.size() && call_id == other.call_id && from.tag() == other.from.tag() &&
           to.tag() == other.to.tag() && cseq == other.cseq && cseq_method == other.cseq_method &&
           method == other.method;
  }
  if (code != other.code || cseq != other.cseq || call_id != other.call_id || cseq_method != other.cseq_method ||
      vias.size() != other.vias.size()) {
    return 0;
  }
  if (vias.empty()) {
    if (log_enabled(1, 2)) log_add_message(1, 2, 0, str("Message without via!"));
    return 0;
  }
  return via_branch(vias.front()) == via_branch(other.vias.front()) && from.tag() == other.from.tag() &&
         to.tag() == other.to.tag() && get_other_header(hdr_rseq, str()) == other.get_other_header(hdr_rseq, str());
}

}  // namespace vantrel
