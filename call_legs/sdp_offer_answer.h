#pragma once
// The offer/answer exchange of a call port: `process_sdp` applies a
// description received from the peer (state, media and RTCP destinations,
// payload map, SRTP key, packet time, RTCP-XR, in-band DTMF, the send codec
// of an answer) or relays it to the linked ports; the helpers around it
// mark the port's own description, pick the send codec from the port's
// answer and put the send-time placeholders in. Everything expects
// srv_run_mutex held.

#include <vector>

#include "foundation/str.h"
#include "sip/message/sdp.h"

namespace vantrel {

class call_port;

// Applies the peer's description; `crypto_allowed` when it came over TLS.
// 0 (one log line, nothing taken) when a media line's port or an a=rtcp
// port is out of range (a media port 0 to 65535, an RTCP port 1 to 65535):
// the caller refuses such an offer with 488. 1 otherwise.
[[nodiscard]] int process_sdp(call_port& port, sdp const& description, bool crypto_allowed);
// In-band DTMF decided again by the port's DTMF mode, when the peer's
// description taken before has an RTP audio line (the mode changed after it).
void retake_dtmf_mode(call_port& port);
// Whether every media line's port and a=rtcp port is in range; else the
// first offending text in `bad`.
bool media_ports_valid(sdp const& description, str& bad);

// "answer" in states 4 and 5, "offer" in state 3, none otherwise.
void mark_offer_answer(call_port& port);
// The send codec from the first format of the port's own answer, and the
// payload map rebuilt from that answer.
void choose_codec_from_answer(call_port& port);
// Addresses and audio ports replaced by the placeholders the printer fills.
void use_local_placeholders(sdp& description);
// 1 for "image"/"udptl", 2 for "video" over RTP/AVP or RTP/SAVP, 0 otherwise.
int media_line_kind(m_line const& line);
// The binary address of the last "c=" line among `attributes`; `address`
// stays when there is none.
void media_connection_address(std::vector<str> const& attributes, str& address);

// The codec of one a=crypto value, when acceptable: a known suite, an
// inline key of exactly 30 bytes (master key and salt) and, when an MKI
// field is given, an MKI length of 1 to 128.
struct crypto_offer {
  int tag = 0;
  str suite;
  str key;  // 30 bytes
  int has_mki = 0;
  int mki = 0;
  int mki_length = 0;
};
// 1 and the fields when the value is acceptable, 0 otherwise.
int parse_crypto_value(str const& value, crypto_offer& out);

inline bool is_ringing_code(int code) { return code >= 180 && code <= 199; }
inline bool is_success_code(int code) { return code >= 200 && code <= 299; }
inline bool is_failure_code(int code) { return code >= 300; }

}  // namespace vantrel
