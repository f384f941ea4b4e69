#pragma once
// `sdp`: one session description (RFC 4566) of an offer or answer, read
// completely when made from text; `m_line`: one media description. Payload
// formats and attribute lines stay texts. Written descriptions carry the
// placeholders "{x-pre-ipv}" (and whatever the owner put into media ports)
// that the message writer fills per transmission. No lock: owned by one
// message or call leg under its run mutex.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

class m_line {
 public:
  str media;                     // "audio", "video", "image", ...
  str port;                      // may hold a send-time placeholder
  str protocol;                  // "RTP/AVP", "RTP/SAVP", "udptl", ...
  std::vector<str> formats;      // payload formats in order
  std::vector<str> attributes;   // other lines of the description, whole
  str direction;                 // "a=sendrecv" ... or empty; never printed

  // Value of the first attribute line of that name; "" when none.
  str get_attribute(str const& name) const;
  std::vector<str> get_attributes(str const& name) const;
  str get_ptime() const;
  // The first "rtpmap" value for that payload number, e.g. "0 PCMU/8000".
  str get_rtpmap(int payload) const;
  void remove_rtpmap(int payload);
  // 1 when the port is not a positive number (rejected or unset stream).
  int empty() const;
};

class sdp {
 public:
  // A new description: origin user and session name "-", timing "0 0", a
  // fresh random session id with the version equal to it.
  sdp();
  // Reads `text` completely.
  explicit sdp(str const& text);

  str origin_user;
  str session_id;
  str session_version;
  str origin_address;
  str timing;
  str session_name;
  str bandwidth;
  str connection_address;
  std::vector<str> attributes;  // session-level "a=" lines, whole
  std::vector<m_line> media_lines;

  // The text, lines ending in CR LF; without "a=crypto" lines when
  // `include_crypto` is 0 (they carry the SRTP master key).
  str serialize(int include_crypto) const;
  // Equal when written without crypto lines the texts are equal.
  int operator==(sdp const& other) const;
  int operator!=(sdp const& other) const { return !(*this == other); }

  void init_origin();
  void set_audio_direction(str const& word);
  str get_audio_direction() const;
  int has_no_media() const;
  str get_media_port(str const& media) const;
  str get_attribute(str const& name) const;

 private:
  void parse(str const& text);
};

// A new description carrying only the first usable audio, video and T.38
// media lines of `text`, written without crypto lines.
str select_sdp_media(str const& text);

// Direction lines and other constant texts of descriptions.
extern str const sdp_sendrecv;
extern str const sdp_inactive;
extern str const sdp_sendonly;
extern str const sdp_recvonly;
extern str const sdp_crypto_prefix;
extern str const sdp_state_offer;
extern str const sdp_state_answer;

}  // namespace vantrel
