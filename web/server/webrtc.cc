// The WebRTC gateway: browser calls as SIP texts for the engine (RFC 3261
// messages; the ICE values of RFC 8445 travel as header lines).
#include "web/server/webrtc.h"

#include "config/run_mutex.h"
#include "config/schema.h"
#include "crypto/digest.h"
#include "engine_control/browser_phone.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/random.h"
#include "sip/message/from_to_spec.h"
#include "sip/message/sip_uri.h"
#include "sip/registrar/control/accounts.h"
#include "call_control/calls.h"
#include "web/server/websocket.h"
#include "web/server/websocket_commands.h"

namespace vantrel {

namespace {

// The random parts of a call: characters of 0-9 and a-z from the process's
// random source.
constexpr int tag_length = 6;
constexpr int branch_length = 10;
constexpr int ice_ufrag_length = 16;
constexpr int ice_pwd_length = 24;

str domain_name_of(str const& domain) {
  int const id = domain.to_int();
  return id > 0 && tables::domains.has_row(id) ? tables::domains.get(id, "name") : str();
}

// "sip:" reg_account (or "webrtc") "@" domain name: where a guest call's
// BYE and INFO go.
str guest_request_uri(str const& trunk, str const& domain_name) {
  str account = tables::trunks.get(trunk.to_int(), "reg_account");
  if (account.empty()) account = "webrtc";
  return str_format("sip:%s@%s", str::arg_str(account), str::arg_str(domain_name));
}

// The member "sdp" of the command's object "sdp".
str browser_sdp(json const& command) {
  return command.get_member_object(str("sdp")).get_member_string(str("sdp"));
}

void post_text(str const& text) { post_invite(text); }

// The connection members soap_sip_response reads, by connection id.
std::vector<int> webrtc_connection_keys() {
  std::vector<int> keys;
  keys.reserve(http_connections.size());
  for (auto const& entry : http_connections) keys.push_back(entry.first);
  return keys;
}

int webrtc_connection(int key, browser_connection& out) {
  auto const it = http_connections.find(key);
  if (it == http_connections.end()) return 0;
  http_request const& c = it->second;
  out.kind = c.kind;
  out.call_id = c.webrtc_call_id;
  out.ice_ufrag = c.webrtc_ice_ufrag;
  out.ice_pwd = c.webrtc_ice_pwd;
  out.from = c.webrtc_from;
  out.to = c.webrtc_to;
  out.domain = c.domain;
  out.websocket_watch = c.websocket_watch;
  out.account = websocket_context_of(c).account;
  return 1;
}

void webrtc_store_answer(int key, str const& from, str const& to) {
  auto const it = http_connections.find(key);
  if (it == http_connections.end()) return;
  it->second.webrtc_from = from;
  it->second.webrtc_to = to;
}

void webrtc_send_frame(int key, str const& text) {
  auto const it = http_connections.find(key);
  if (it == http_connections.end()) return;
  send_websocket_frame(it->second, websocket_text, text);
}

}  // namespace

bool webrtc_check_line(str const& domain, str const& trunk, str const& line) {
  if (tables::trunks.find(str("domain"), domain) == 0) return false;
  int const id = trunk.to_int();
  if (id <= 0 || !tables::trunks.has_row(id)) return false;
  // The token names a trunk of the domain the call goes to, not any trunk
  // anywhere while the domain has one.
  if (tables::trunks.get(id, "domain") != domain) return false;
  return !line.empty() && line == md5_hex(tables::trunks.get(id, "uuid")).leftstr(8);
}

bool webrtc_header_text_safe(str const& text, bool address) {
  for (int i = 0; i < text.length(); i++) {
    int const c = text[i];
    if (c < 0x20 || c == 0x7F) return false;
    if (address && (c == '<' || c == '>' || c == '"')) return false;
  }
  return true;
}

str webrtc_browser_address(http_request const& connection) {
  return ip_adr_to_str(connection.connection.get_peer().adr, 1);
}

str webrtc_browser_port(http_request const& connection) {
  return str_format("%d", str::arg_int(connection.connection.get_peer().port));
}

void webrtc_send_invite(http_request& connection, str const& sdp, str const& from,
                        str const& request_uri, str const& to, str const& line) {
  str const suffix = line.empty() ? str() : str_format(";line=%s", str::arg_str(line));
  str const tag = random_string(tag_length);
  connection.webrtc_call_id = random_call_id();
  connection.webrtc_ice_ufrag = random_string(ice_ufrag_length);
  connection.webrtc_ice_pwd = random_string(ice_pwd_length);
  connection.webrtc_browser_sdp = sdp;
  str const branch = random_string(branch_length);
  str const address = webrtc_browser_address(connection);
  str const port = webrtc_browser_port(connection);
  post_text(str_format(
      "INVITE %s%s SIP/2.0\r\nVia: SIP/2.0/UDP %s:%s;branch=z9hG4bK-%s;rport;WRTC\r\n"
      "Call-Type: WRTC\r\nFrom: %s;tag=%s\r\nTo: %s\r\nCall-ID: %s\r\nLocal-Ice-Ufrag: %s\r\n"
      "Local-Ice-Pwd: %s\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\nUser-Agent: %S\r\n"
      "Contact: <sip:%s:%s>\r\nAccept: application/sdp\r\nContent-Type: application/sdp\r\n"
      "Content-Length: %d\r\n\r\n%s",
      str::arg_str(request_uri), str::arg_str(suffix), str::arg_str(address), str::arg_str(port),
      str::arg_str(branch), str::arg_str(from), str::arg_str(tag), str::arg_str(to),
      str::arg_str(connection.webrtc_call_id), str::arg_str(connection.webrtc_ice_ufrag),
      str::arg_str(connection.webrtc_ice_pwd), str::arg_cstr(webrtc_user_agent),
      str::arg_str(address), str::arg_str(port), str::arg_int(sdp.length()), str::arg_str(sdp)));
}

void webrtc_send_bye(http_request& connection, str const& request_uri, str const& line) {
  str const address = webrtc_browser_address(connection);
  str const port = webrtc_browser_port(connection);
  post_text(str_format(
      "BYE %s;line=%s SIP/2.0\r\nVia: SIP/2.0/UDP %s:%s;branch=z9hG4bK-%s;rport;WRTC\r\n"
      "From: %s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: 4 BYE\r\nMax-Forwards: 70\r\n"
      "User-Agent: %S\r\nContact: <sip:%s:%s>\r\nContent-Length: 0\r\n\r\n",
      str::arg_str(request_uri), str::arg_str(line), str::arg_str(address), str::arg_str(port),
      str::arg_str(random_string(branch_length)), str::arg_str(connection.webrtc_from),
      str::arg_str(connection.webrtc_to), str::arg_str(connection.webrtc_call_id),
      str::arg_cstr(webrtc_user_agent), str::arg_str(address), str::arg_str(port)));
}

void webrtc_send_bye_ok(http_request& connection) {
  str const address = webrtc_browser_address(connection);
  str const port = webrtc_browser_port(connection);
  // From and To swap: the BYE came from the other side.
  post_text(str_format(
      "SIP/2.0 200 Ok\r\nVia: SIP/2.0/UDP %s:%s;branch=z9hG4bK-jtcoji4bivce;rport=47546;WRTC\r\n"
      "From: %s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: 3 BYE\r\nContact: <sip:%s:%s>\r\n"
      "User-Agent: %S\r\nContent-Length: 0\r\n\r\n",
      str::arg_str(address), str::arg_str(port), str::arg_str(connection.webrtc_to),
      str::arg_str(connection.webrtc_from), str::arg_str(connection.webrtc_call_id),
      str::arg_str(address), str::arg_str(port), str::arg_cstr(webrtc_user_agent)));
}

void webrtc_send_info(http_request& connection, str const& request_uri, str const& line,
                      str const& signal) {
  str const address = webrtc_browser_address(connection);
  str const port = webrtc_browser_port(connection);
  str const body = str_format("Signal= %s\r\nDuration= 160\r\n", str::arg_str(signal));
  post_text(str_format(
      "INFO %s;line=%s SIP/2.0\r\nVia: SIP/2.0/UDP %s:%s;branch=z9hG4bK-%s;rport;WRTC\r\n"
      "From: %s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: 6 INFO\r\nMax-Forwards: 70\r\n"
      "User-Agent: %S\r\nContact: <sip:%s:%s>\r\nContent-Type: application/dtmf-relay\r\n"
      "Content-Length: %d\r\n\r\n%s",
      str::arg_str(request_uri), str::arg_str(line), str::arg_str(address), str::arg_str(port),
      str::arg_str(random_string(branch_length)), str::arg_str(connection.webrtc_from),
      str::arg_str(connection.webrtc_to), str::arg_str(connection.webrtc_call_id),
      str::arg_cstr(webrtc_user_agent), str::arg_str(address), str::arg_str(port),
      str::arg_int(body.length()), str::arg_str(body)));
}

void webrtc_phone_call(http_request& connection, websocket_context const& who,
                       json const& command) {
  ctrl_run_mutex.must_own("webrtc_phone_call", __LINE__);
  if (who.account == 0 || who.domain == 0) return;
  str const to = command.get_member_string(str("to"));
  if (!webrtc_header_text_safe(to, true)) return;
  str const domain_name = get_domain_name(who.domain);
  str const caller = websocket_user_address(get_user_from_header(who.account, str()));
  str const destination = str_format("%s@%s", str::arg_str(to), str::arg_str(domain_name));
  webrtc_send_invite(connection, browser_sdp(command), caller, destination, destination, str());
}

void webrtc_guest_call(http_request& connection, json const& command) {
  ctrl_run_mutex.must_own("webrtc_guest_call", __LINE__);
  str const domain = command.get_member_string(str("domain"));
  str const trunk = command.get_member_string(str("trunk"));
  if (!webrtc_check_line(domain, trunk, command.get_member_string(str("line")))) return;
  str const caller = command.get_member_string(str("from"));
  // "to" is not used, but a command that carries a forged one is refused
  // all the same.
  if (!webrtc_header_text_safe(caller, true) ||
      !webrtc_header_text_safe(command.get_member_string(str("to")), true))
    return;
  str const domain_name = domain_name_of(domain);
  int const row = trunk.to_int();
  str user = tables::trunks.get(row, "wrtc_dest_number");
  if (user.empty()) user = "webrtc";
  str name = tables::trunks.get(row, "wrtc_dest_name");
  if (name.empty()) name = tables::trunks.get(row, "name");

  from_to_spec from(sip_uri(str("sip"), str("webrtc"), domain_name, str()));
  from.set_display_name(caller.empty() ? str("Internet Call") : caller);
  sip_uri const request_uri(str("sip"), user, domain_name, str());
  from_to_spec to(request_uri);
  to.set_display_name(name);
  webrtc_send_invite(connection, browser_sdp(command), from.format(), request_uri.serialize(),
                     to.format(), command.get_member_string(str("line")));
}

void webrtc_guest_end(http_request& connection, json const& command) {
  ctrl_run_mutex.must_own("webrtc_guest_end", __LINE__);
  str const domain = command.get_member_string(str("domain"));
  str const trunk = command.get_member_string(str("trunk"));
  str const line = command.get_member_string(str("line"));
  if (!webrtc_check_line(domain, trunk, line)) return;
  webrtc_send_bye(connection, guest_request_uri(trunk, domain_name_of(domain)), line);
}

void webrtc_guest_info(http_request& connection, json const& command) {
  ctrl_run_mutex.must_own("webrtc_guest_info", __LINE__);
  str const domain = command.get_member_string(str("domain"));
  str const trunk = command.get_member_string(str("trunk"));
  str const line = command.get_member_string(str("line"));
  if (!webrtc_check_line(domain, trunk, line)) return;
  str const dtmf = command.get_member_string(str("dtmf"));
  if (dtmf.empty() || !webrtc_header_text_safe(dtmf, false)) return;
  webrtc_send_info(connection, guest_request_uri(trunk, domain_name_of(domain)), line, dtmf);
}

void install_webrtc_hooks() {
  browser_hook.install({
      .connection_keys = webrtc_connection_keys,
      .connection = webrtc_connection,
      .store_answer = webrtc_store_answer,
      .send_websocket_frame = webrtc_send_frame,
  });
}

}  // namespace vantrel
