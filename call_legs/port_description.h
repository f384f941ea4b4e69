#pragma once
// The call port's own session description: its session part as prepared,
// the audio line written anew before every offer or answer from the
// available codecs, the payload map, the SRTP key, the packet time, the
// RTCP-XR blocks and the peer's direction, and the crypto lines alone after
// a new key. Everything expects srv_run_mutex held.

namespace vantrel {

class call_port;

// A fresh `local_sdp`: origin "-", a random session id equal to the
// version, the address placeholders, timing "0 0" and one audio line on the
// local port placeholder with `media_profile`; a random 30-byte
// `local_key` with tag 1 and the 32-bit-tag suite; the RTCP-XR blocks the
// settings enable. Called when a port is prepared.
void init_local_sdp(call_port& port);

// Rewrites the formats and attribute lines of every audio line of
// `local_sdp`.
void write_audio_line(call_port& port);

// Rewrites the "a=crypto:" lines of the audio lines with the current key.
void refresh_crypto_lines(call_port& port);

}  // namespace vantrel
