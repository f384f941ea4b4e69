// Printing of a sip_message for one transmission, with the send-time
// address placeholders "{x-pre-...}" filled for destination and transport.
#include <map>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/mutex.h"
#include "sip/message/hooks.h"
#include "sip/message/media_bind.h"
#include "sip/message/quoting.h"
#include "sip/message/shared_words.h"
#include "sip/message/sip_message.h"

namespace vantrel {

namespace {

mutex representation_lock;
int representation_loaded = 0;  // guarded by representation_lock
std::map<str, str>& representations() {
  static std::map<str, str> map;  // guarded by representation_lock
  return map;
}

void load_representations_nolock() {
  representation_loaded = 1;
  str rest = trim_lws(ctrl_read_registry(setting::ip_replacement_list));
  while (!rest.empty()) {
    std::string_view v = rest.view();
    size_t blank = v.find(' ');
    str entry = blank == std::string_view::npos ? rest : rest.leftstr(static_cast<int>(blank));
    rest = blank == std::string_view::npos ? str() : trim_lws_from(rest, static_cast<int>(blank + 1));
    std::string_view ev = entry.view();
    size_t slash = ev.find('/');
    if (slash == std::string_view::npos) continue;
    str key = trim_lws(entry, 0, static_cast<int>(slash));
    size_t next = ev.find('/', slash + 1);
    size_t stop = next == std::string_view::npos ? ev.size() : next;
    str representation = trim_lws(entry, static_cast<int>(slash + 1), static_cast<int>(stop - slash - 1));
    if (!is_ipv4_text(key) || representation.empty()) continue;
    representations()[key] = representation;
    if (log_enabled(1, 5)) {
      log_add_message(1, 5, 0,
                      str_format("SIP IP address representation: %s -> %s", str::arg_str(key),
                                 str::arg_str(representation)));
    }
  }
}

enum class placeholder { trans, adr, port, lport, adrs, ipv, unknown };

placeholder placeholder_of(std::string_view name) {
  if (name == "x-pre-trans") return placeholder::trans;
  if (name == "x-pre-adr") return placeholder::adr;
  if (name == "x-pre-port") return placeholder::port;
  if (name == "x-pre-lport") return placeholder::lport;
  if (name == "x-pre-adrs") return placeholder::adrs;
  if (name == "x-pre-ipv") return placeholder::ipv;
  return placeholder::unknown;
}

int is_any_address(str const& a) { return a == ip4_any || a == ip6_any; }

}  // namespace

void load_ip_replacement_list() {
  mutex_guard guard(representation_lock, "load_ip_replacement_list", __LINE__);
  representations().clear();
  load_representations_nolock();
}

str get_ip_representation(str const& address_text) {
  mutex_guard guard(representation_lock, "get_ip_representation", __LINE__);
  if (!representation_loaded) load_representations_nolock();
  auto it = representations().find(address_text);
  return it == representations().end() ? address_text : it->second;
}

str expand_sip_placeholders(str const& text, str const& destination_address, transport_type const& transport,
                            str const& socket, int media_port) {
  std::string_view v = text.view();
  size_t open = v.find("{x-pre-");
  if (open == std::string_view::npos) return text;
  str out;
  size_t done = 0;  // input consumed so far
  int have_identity = 0;
  ip_port identity;
  // Expansion goes on in the input after each placeholder, so an inserted
  // text is never searched again (a replacement holding a placeholder cannot
  // loop) and the work stays linear in the text.
  while (open != std::string_view::npos) {
    size_t close = v.find('}', open);
    if (close == std::string_view::npos) break;
    std::string_view inner = v.substr(open + 1, close - open - 1);
    placeholder kind = placeholder_of(inner.substr(0, inner.find(' ')));
    if (kind == placeholder::unknown) break;
    if ((kind == placeholder::adr || kind == placeholder::port) && !have_identity) {
      identity = call_hook(local_identity_hook, &local_identity_hooks::sip_identity, socket,
                           transport, destination_address);
      have_identity = 1;
    }
    out.append(v.data() + done, static_cast<int>(open - done));
    switch (kind) {
      case placeholder::trans:
        out += transport.serialize();
        break;
      case placeholder::adr:
        out += get_ip_representation(ip_adr_to_str(identity.adr, 1));
        break;
      case placeholder::port:
        out += str(identity.port, 0);
        break;
      case placeholder::lport:
        out += str(media_port, 0);
        break;
      case placeholder::adrs: {
        str bind = destination_address.length() == 16 ? media_bind_address_ipv6() : media_bind_address_ipv4();
        if (bind.empty() || is_any_address(bind)) {
          bind = call_hook(local_identity_hook, &local_identity_hooks::sip_identity, str(),
                           transport, destination_address)
                     .adr;
        }
        out += get_ip_representation(ip_adr_to_str(bind, 0));
        break;
      }
      case placeholder::ipv:
        out += destination_address.length() == 16 ? "IP6" : "IP4";
        break;
      default:
        break;
    }
    done = close + 1;
    open = v.find("{x-pre-", done);
  }
  out.append(v.data() + done, static_cast<int>(v.size() - done));
  return out;
}

str sip_message::serialize(sip_message const& m, str const& destination, transport_type const& transport,
                           int media_port) {
  int compact = ctrl_read_registry(setting::short_header).equal_nocase(sw_true);
  auto expand = [&](str const& s) { return expand_sip_placeholders(s, destination, transport, m.socket, media_port); };
  // The text is gathered in one buffer with room for most messages and
  // made a string once at the end, in a block of its own size: appending
  // to a string instead moves it to a larger block again and again.
  std::string out;
  out.reserve(1024);
  auto add = [&](str const& s) { out.append(s.view()); };
  // A value without placeholders is appended as it is (no copy made).
  auto append_expanded = [&](str const& s) {
    if (s.view().find("{x-pre-") == std::string_view::npos) {
      add(s);
    } else {
      add(expand(s));
    }
  };
  if (m.is_request) {
    add(m.method);
    out += ' ';
    append_expanded(m.uri.serialize());
    out += " SIP/2.0\r\n";
  } else {
    out += "SIP/2.0 ";
    out += std::to_string(m.code);
    out += ' ';
    add(m.reason);
    out += "\r\n";
  }
  auto line = [&](char const* name, str const& value) {
    out += name;
    add(value);
    out += "\r\n";
  };
  auto expanded_line = [&](char const* name, str const& value) {
    out += name;
    append_expanded(value);
    out += "\r\n";
  };
  for (str const& via : m.vias) expanded_line(compact ? "v: " : "Via: ", via);
  for (from_to_spec const& r : m.routes) expanded_line("Route: ", r.format());
  for (from_to_spec const& r : m.record_routes) expanded_line("Record-Route: ", r.format());
  for (from_to_spec const& p : m.paths) expanded_line("Path: ", p.format());
  line(compact ? "f: " : "From: ", m.from.format());
  line(compact ? "t: " : "To: ", m.to.format());
  line(compact ? "i: " : "Call-ID: ", m.call_id);
  out += "CSeq: ";
  out += std::to_string(static_cast<unsigned int>(m.cseq));
  out += ' ';
  add(m.cseq_method);
  out += "\r\n";
  if (m.is_request) line("Max-Forwards: ", str(m.max_forwards, 0));
  for (from_to_spec const& c : m.contacts) expanded_line(compact ? "m: " : "Contact: ", c.format());
  for (header const& h : m.headers) {
    add(h.name);
    out += ": ";
    append_expanded(h.value);
    out += "\r\n";
  }
  if (!m.expires.empty()) line("Expires: ", m.expires);

  // SDP crypto lines carry the SRTP master key in clear: only a TLS hop may
  // carry them (RFC 4568 §8.3), whatever the message kind.
  int include_crypto = transport.is_tls() ? 1 : 0;
  str body;
  for (sdp const& s : m.sdps) body += expand(s.serialize(include_crypto));
  for (str const& b : m.bodies) body += b;
  if (!m.content_type.empty()) line(compact ? "c: " : "Content-Type: ", m.content_type);
  out += compact ? "l: " : "Content-Length: ";
  out += std::to_string(body.length());
  out += "\r\n\r\n";
  add(body);
  return str(std::string_view(out));
}

}  // namespace vantrel
