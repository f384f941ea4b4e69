#pragma once
// StartDialog: call control opens a new outgoing leg, a SIP leg (an INVITE to
// a phone or through a trunk) or a media-only leg (RTP to an address, for
// multicast paging). The engine answers with UpdateCID, which carries the
// index of the leg. The writers are here; the engine's reader, which
// allocates and sets up the leg, is in engine_control/engine.
// Thread-safety: writers run on the control half under ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// The fields of a StartDialog for a SIP leg, in the order the request lists
// them. Texts left empty and flags left 0 are not written; the Call-ID,
// domain, URI, From, To, outbound proxy and codec lock always are.
// `other_side` is the calling leg's number in the engine, as text.
struct start_dialog_values {
  str call_id;
  int domain = 0;
  str trunk;
  str registration;
  str other_side;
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
  // The calling leg rings as 180 the moment this leg's phone answers 180:
  // the engine relays that ringing itself, before call control hears of it.
  int relay_ringing = 0;
};
void post_start_dialog(start_dialog_values const& v);

// `media_destination` is "ip:" host ":" port ":" codec number (an IPv6 host
// in square brackets); `to` the name the leg gives itself in RTCP.
void post_start_media_dialog(int domain, str const& call_id, str const& media_destination,
                             str const& to, str const& codec);

// The decoded StartDialog (the union of both forms), for the engine's
// reader: the texts and flags as written (`values.other_side` the text as
// sent), the calling leg's number and the media destination of the
// media-only form. `values.disa` is 1 only for "true" after lower-casing; the
// other flags ignore letter case. `other_side` is -1 when the element is
// missing or is not a decimal number (such a text never names leg 0).
struct start_dialog_input {
  start_dialog_values values;
  int other_side = -1;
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
