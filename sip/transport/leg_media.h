#pragma once
// `leg_media`: the part of a call leg that the media thread and the SIP
// intake read and write: the leg's media sockets, its ICE credentials, its
// pass-through ports, its listeners and its media counters. The call legs
// keep one per leg (they reach it through `call_leg_hooks::media`); the
// media thread serves it. No lock of its own: guarded by srv_run_mutex.

#include <cstdint>
#include <map>
#include <set>

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

// A media stream relayed unchanged between two legs ("transparent port"):
// its socket, when it last received a datagram and where it sends to.
struct leg_transparent_port {
  udp socket;
  rtimestamp last_receive;  // empty until the first datagram
  ip_port destination;      // empty until known (SDP or latching)
};

struct leg_media {
  int ipv4_media = 0;  // 1: media runs over rtp4/rtcp4
  int ipv6_media = 0;  // 1: media runs over rtp6/rtcp6
  udp rtp4;
  udp rtcp4;
  udp rtp6;
  udp rtcp6;
  udp t38_4;
  udp t38_6;
  // ICE credentials from the SDP exchange (remote) and made here (local).
  str ice_remote_user;
  str ice_remote_password;
  str ice_local_user;
  str ice_local_password;
  std::map<int, leg_transparent_port> transparent_ports;  // by stream key
  std::set<int> listeners;  // indexes of the legs that receive this leg's media
  int packets_received = 0;
  int bytes_received = 0;
  int packets_sent = 0;
  int bytes_sent = 0;
  rtimestamp last_media;  // last datagram relayed to or from the leg
  int log_domain = 0;     // tenant domain whose log also gets the leg's lines

  // Back to the state of a leg not in use (sockets released).
  void clear();
};

// Makes `source` the port's destination when it differs from it and the
// port received nothing during the last 100 ms (or never), logging
// "Passthrough: Changing destination" (media, level 5); then notes `now` as
// the port's last receive time.
void learn_transparent_destination(leg_transparent_port& port, ip_port const& source,
                                   rtimestamp now);

}  // namespace vantrel
