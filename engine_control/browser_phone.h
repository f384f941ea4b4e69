#pragma once
// Browser-phone signalling: Invite carries a SIP text from the web server's
// WebRTC gateway to the engine, SipResponse carries every SIP message of a
// browser leg back. The control-side reader of SipResponse passes the SDP
// answer (adapted for WebRTC) with one ICE candidate, or the end of the
// call, to the browser's websocket as small JSON texts.
// Thread-safety: out_sip_response on any engine thread; soap_sip_response
// on the control timer thread under ctrl_run_mutex (the web server's
// connections belong to the control half). Hooks are installed before
// threads start.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// The IPv4 address beyond the default route toward which SipResponse texts
// are written, so that the engine's own address in them is that of its
// interface toward the internet.
extern char const* const browser_outside_address;
// The binary destination address a browser leg's SIP is written toward:
// browser_outside_address when the host has a route to it, else the first
// IPv4 address of a non-loopback interface, else 127.0.0.1.
str browser_serialize_destination();

// The members of a web connection that browser signalling reads and writes.
struct browser_connection {
  int kind = 0;  // 4: websocket
  str call_id;   // Call-ID of the browser's current call
  str ice_ufrag;
  str ice_pwd;
  str from;  // From and To of the answered call
  str to;
  int domain = 0;       // the domain it watches; 0 for a system administrator
  str websocket_watch;  // "accounts", "calls" or empty
  int account = 0;      // the logged-in account of its session; 0 for none
};
constexpr int connection_kind_websocket = 4;

// Owner web/server: its connections in map order and the websocket send.
// No defaults: without an owner no connection is known and nothing is sent.
struct browser_hooks {
  // The keys of every connection, in the order of the connection map.
  std::vector<int> (*connection_keys)() = nullptr;
  // Copies the browser members of a key's connection; 0 when it is gone.
  int (*connection)(int key, browser_connection& out) = nullptr;
  // Keeps the From and To of the answered call on a key's connection.
  void (*store_answer)(int key, str const& from, str const& to) = nullptr;
  // One final, unmasked text frame (opcode 1).
  void (*send_websocket_frame)(int key, str const& text) = nullptr;
};
extern hook_set<browser_hooks> browser_hook;

// ---- writers -----------------------------------------------------------------------------

// Control side (the WebRTC gateway): one SIP text for the engine.
void post_invite(str const& sip_text);
// Engine side: one SIP message of a browser leg, as it would go on the wire.
void out_sip_response(str const& sip_text);

// ---- readers -----------------------------------------------------------------------------

// The SIP text of an Invite or SipResponse content.
str read_sip_text(str const& content);

// The SDP adapted for WebRTC: BUNDLE, rtcp-mux and the ICE credentials
// before a=sendrecv, bandwidth lines in place of a=rtcp-xr. `address` and
// `port` receive the connection address and the media port.
str adapt_browser_sdp(str const& sdp, str const& ice_ufrag, str const& ice_pwd, str& address,
                      str& port);

// Reader of SipResponse (in the event table).
void soap_sip_response(str const& content);

}  // namespace vantrel
