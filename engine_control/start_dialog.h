#pragma once
// StartDialog: call control opens a new outgoing leg, a SIP leg (an INVITE to
// a phone or through a trunk) or a media-only leg (RTP to an address, for
// multicast paging). The engine answers with UpdateCID, which carries the
// index of the leg. The writers are here; the engine's reader, which
// allocates and sets up the leg, is in engine_control/engine.
// Thread-safety: writers run on the control half under ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// Optional texts are left out when empty and optional flags when 0; the
// domain, Call-ID, URI, From, To, outbound proxy and codec lock are always
// written.
void post_start_dialog(int domain, str const& call_id, str const& trunk, str const& registration,
                       str const& other_side, int secure, str const& username,
                       str const& password, str const& uri, str const& from, str const& to,
                       str const& outbound_proxy, str const& ppi, str const& pai, str const& rpi,
                       str const& privacy, str const& pcv, str const& alert_info,
                       str const& picture, str const& diversion, int accept_redirect,
                       str const& codec, int codec_lock, str const& dtmf_mode,
                       str const& user_header, int disa);

// `media_destination` is "ip:" host ":" port ":" codec number (an IPv6 host
// in square brackets); `to` the name the leg gives itself in RTCP.
void post_start_media_dialog(int domain, str const& call_id, str const& media_destination,
                             str const& to, str const& codec);

// The decoded StartDialog (the union of both forms), for the engine's
// reader. `disa` is true only for "true" after lower-casing; the other flags
// ignore letter case. `other_side` is -1 when the element is missing or is
// not a decimal number (such a text never names leg 0).
struct start_dialog_input {
  str call_id;
  int domain = 0;
  str trunk;
  str registration;
  int other_side = -1;
  int secure = 0;
  str username;
  str password;
  str uri;
  str from;
  str to;
  str outbound_proxy;
  str ppi;
  str pai;
  str rpi;
  str privacy;
  str pcv;
  str alert_info;
  str picture;
  str diversion;
  int accept_redirect = 0;
  int disa = 0;
  str codec;
  int codec_lock = 0;
  str dtmf_mode;
  str user_header;
  str media_destination;
};
start_dialog_input read_start_dialog(str const& content);

// A leg number given as text: a decimal number 0..511 (blanks around it
// allowed), else -1. Used where a missing or non-numeric value must not name
// leg 0.
int leg_number(str const& text);

// The parts of a media destination "ip:host:port:codec": 1 when the text
// begins with the field "ip"; a missing port or codec reads 0.
struct media_destination {
  str host;  // without square brackets
  int port = 0;
  int codec = 0;
};
int parse_media_destination(str const& text, media_destination& out);

}  // namespace vantrel
