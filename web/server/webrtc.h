#pragma once
// The WebRTC gateway: a browser on a websocket places one voice call at a
// time as if a SIP user agent at the browser's address had sent it. Each
// command becomes one SIP text (INVITE, BYE, INFO, or the 200 to the
// engine's BYE) that goes to the engine in an Invite request; the engine's
// answers come back to the connection through browser_hook (installed
// here). Two kinds of calls: the web phone of a logged-in account
// ("sdp-packet") and the guest call through a trunk, whose page proves its
// right with the trunk's line token ("web-sdp-packet", "web-endcall",
// "web-info").
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/json.h"
#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

struct websocket_context;

// Fixed mark of the gateway's texts.
inline constexpr char const* webrtc_user_agent = "Moxel WebRTC 1.0";

// The guest call's right: the domain has a trunk, the trunk (a row id as
// decimal text) exists in that domain, and the line is the first 8 hex
// digits of the MD5 of the trunk's `uuid`.
bool webrtc_check_line(str const& domain, str const& trunk, str const& line);

// Whether a command's text may go into a SIP header line: no control byte
// (below 0x20, or 0x7F), and for an address part (`address` set) none of
// `<`, `>` and `"` either.
bool webrtc_header_text_safe(str const& text, bool address);

// The browser's address (an IPv6 address in brackets) and port as seen on
// the connection, read afresh for every message.
str webrtc_browser_address(http_request const& connection);
str webrtc_browser_port(http_request const& connection);

// The SIP texts. The INVITE gives the connection a new Call-ID, ICE user
// fragment (16 characters) and password (24); the others are built from
// what the connection holds. Each is posted to the engine.
void webrtc_send_invite(http_request& connection, str const& sdp, str const& from,
                        str const& request_uri, str const& to, str const& line);
void webrtc_send_bye(http_request& connection, str const& request_uri, str const& line);
void webrtc_send_bye_ok(http_request& connection);
void webrtc_send_info(http_request& connection, str const& request_uri, str const& line,
                      str const& signal);

// The commands, from process_websocket_command. "sdp-packet" needs an
// account and domain; the guest commands check the line token first.
// Every refusal is silent.
void webrtc_phone_call(http_request& connection, websocket_context const& who,
                       json const& command);
void webrtc_guest_call(http_request& connection, json const& command);
void webrtc_guest_end(http_request& connection, json const& command);
void webrtc_guest_info(http_request& connection, json const& command);

// The connection side of browser_hook over `http_connections`.
void install_webrtc_hooks();

}  // namespace vantrel
