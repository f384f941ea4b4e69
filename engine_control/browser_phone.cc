// Invite and SipResponse, and the JSON texts for the browser.

#include "engine_control/browser_phone.h"

#include "engine_control/frame.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/interfaces.h"

namespace vantrel {

char const* const browser_outside_address = "192.0.2.1";

namespace {

str const line_trim(" \t\r\n");

// The value of the first header line of that name (":" after the name,
// blanks allowed), or "" with `found` 0.
str header_value(str const& text, char const* name, int& found) {
  found = 0;
  for (int i = 0;; ++i) {
    if (text.line_offset(i, 0) < 0) break;
    str const line = text.line(i);
    if (line.trim(line_trim).empty()) break;  // end of the headers
    int const colon = line.find(":");
    if (colon <= 0) continue;
    if (!line.leftstr(colon).trim(" \t").equal_nocase(name)) continue;
    found = 1;
    return line.midstr(colon + 1).trim(line_trim);
  }
  return str();
}

// Call-ID (long or compact form).
str message_call_id(str const& text) {
  int found = 0;
  str value = header_value(text, "Call-ID", found);
  if (!found) value = header_value(text, "i", found);
  return value;
}

}  // namespace

str browser_serialize_destination() {
  str const outside = parse_ip_adr(browser_outside_address);
  // Asking for the local address toward it sends nothing.
  if (!get_ip_adr(outside).empty()) return outside;
  for (auto const& [name, text] : get_system_ip_addresses()) {
    str const bytes = parse_ip_adr(text);
    if (bytes.length() == 4 && bytes[0] != 127 && bytes != parse_ip_adr("0.0.0.0")) return bytes;
  }
  return parse_ip_adr("127.0.0.1");
}

hook_set<browser_hooks> browser_hook;

void post_invite(str const& sip_text) {
  post_soap_request(soap_writer("Invite").content(sip_text).finish());
}

void out_sip_response(str const& sip_text) {
  post_soap_event(soap_writer("SipResponse").content(sip_text).finish());
}

str read_sip_text(str const& content) { return soap_content_text(content); }

str adapt_browser_sdp(str const& sdp, str const& ice_ufrag, str const& ice_pwd, str& address,
                      str& port) {
  str out;
  str rest = sdp;
  while (!rest.empty()) {
    str line = rest.cut_line();
    line = line.trim_right(str("\r\n"));
    int const eq = line.find("=");
    str const kind = eq >= 0 ? line.leftstr(eq) : line;
    str const value = eq >= 0 ? line.midstr(eq + 1) : str();
    if (kind == "c") address = line.word(2, ' ');
    if (kind == "m") port = line.word(1, ' ');
    if (eq >= 0 && value == "sendrecv") {
      out += "a=group:BUNDLE audio\r\n";
      out += "a=rtcp-mux\r\n";
      out += str_format("a=ice-ufrag:%s\r\n", str::arg_str(ice_ufrag));
      out += str_format("a=ice-pwd:%s\r\n", str::arg_str(ice_pwd));
    }
    if (eq >= 0 && value.word(0, ':') == "rtcp-xr") line = "b=RS:0\r\nb=RR:0";
    out += line;
    out += "\r\n";
  }
  return out;
}

void soap_sip_response(str const& content) {
  str const text = read_sip_text(content);
  str const call_id = message_call_id(text);
  str const first_line = text.line(0).trim(line_trim);
  bool const is_response = first_line.leftstr(8) == "SIP/2.0 ";
  bool const is_bye = !is_response && first_line.word(0, ' ') == "BYE";
  int const status = is_response ? first_line.word(1, ' ').to_int() : 0;

  std::vector<int> matching;
  str ufrag, pwd;
  for (int key : call_hook(browser_hook, &browser_hooks::connection_keys)) {
    browser_connection c;
    if (!call_hook(browser_hook, &browser_hooks::connection, key, c)) continue;
    if (c.kind != connection_kind_websocket || c.call_id != call_id) continue;
    if (is_bye) {
      call_hook(browser_hook, &browser_hooks::send_websocket_frame, key, str("{\"bye\":\"true\"}"));
      return;
    }
    ufrag = c.ice_ufrag;
    pwd = c.ice_pwd;
    matching.push_back(key);
  }
  if (matching.empty()) return;

  int has_length = 0;
  int const length = header_value(text, "Content-Length", has_length).to_int();
  str body;
  if (has_length && length > 0 && length <= text.length()) body = text.rightstr(length);
  str address, port;
  str const adapted = adapt_browser_sdp(body, ufrag, pwd, address, port);
  if (!is_response || (status != 183 && status != 200) || adapted.empty()) return;

  int found = 0;
  str from = header_value(text, "From", found);
  if (!found) from = header_value(text, "f", found);
  str to = header_value(text, "To", found);
  if (!found) to = header_value(text, "t", found);
  str const sdp_text = str_format("{\"sdp\":%j}", str::arg_str(adapted));
  str const candidate = str_format(
      "{\"candidate\":%j}",
      str::arg_str(str_format("a=candidate:3410491555 1 udp 2113937161 %s %s typ host "
                              "generation 0\r\n",
                              str::arg_str(address), str::arg_str(port))));
  for (int key : matching) {
    browser_connection c;
    if (!call_hook(browser_hook, &browser_hooks::connection, key, c)) continue;
    call_hook(browser_hook, &browser_hooks::store_answer, key, from, to);
    call_hook(browser_hook, &browser_hooks::send_websocket_frame, key, sdp_text);
    call_hook(browser_hook, &browser_hooks::send_websocket_frame, key, candidate);
  }
}

}  // namespace vantrel
