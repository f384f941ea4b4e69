#pragma once
// What a call port does with every datagram of its RTP socket: checks its
// header within the datagram's length, locks to one stream (SSRC) and one
// source, verifies and decrypts SRTP, tracks sequence numbers and jitter,
// turns DTMF in either form into events, decodes audio in order when a
// detector, recording, listener or conference needs it, and hands the
// payload to each linked port (unchanged in pass-through, else as frames).
// Runs on the media thread; every function expects srv_run_mutex held.

#include <cstdint>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"

namespace vantrel {

class call_port;

// One datagram of the port's RTP socket. `arrival_samples` is the arrival
// time in 8 kHz units while the port does RTCP-XR, else 0.
void receive_rtp(call_port& port, str const& datagram, ip_port const& source, rtimestamp arrival,
                 int arrival_samples);

// The received payload `seq` (extended number) through the reorder buffer
// of four entries: the linear audio (8 kHz, 16 bit) that leaves it now, in
// order, possibly empty. `new_source` flushes what waits.
str decode_in_order(call_port& port, uint32_t seq, int codec, str const& payload, bool new_source);
// Decodes and removes the oldest `count` waiting entries.
str release_reordered_frames(call_port& port, int count);

// Posts DialogDTMF for a key: 0-9, 10 "*", 11 "#", 16 "R", 31 "S", or the
// characters '0'-'9', '*', '#', 'F'. Anything else posts nothing.
void report_dtmf(call_port& port, int key);

// Sends a payload unchanged from linked port `to` (RTP pass-through): its
// own header, sequence number, time stamp, SSRC and SRTP; `copies` times on
// one sequence number (the end of an RFC 4733 event).
void relay_rtp_packet(call_port& to, str const& payload, int marker, int payload_type,
                      rtimestamp arrival, int copies = 1);

// Receive state of a fresh call: stream, reorder buffer, detectors, DTMF
// conversion, SRTCP index and the peer's reports.
void reset_receive_state(call_port& port);

// What the receive path hands to the outgoing side of the ports: the
// received-audio ring of recordings and listeners, the out-of-band events
// and the frames of a linked port's outgoing buffer. Installed whole before
// threads start.
struct legs_receive_hooks {
  // One piece (at most 160 bytes) of received linear audio for the port's
  // recordings and listeners.
  void (*push_received_frame)(call_port& port, str const& audio) = nullptr;
  // An RFC 4733 event from `source` starts or goes on in `to`'s buffer.
  void (*start_event)(call_port& to, int source, uint32_t rtp_timestamp, str const& timestamp_text,
                      int code) = nullptr;
  // The event from `source` ended (its end packet arrived).
  void (*end_event)(call_port& to, int source) = nullptr;
  // One frame of `source`'s media for `to`'s outgoing buffer; 0 when refused.
  int (*deliver_frame)(call_port& to, int source, int codec, str const& frame,
                       uint32_t timestamp) = nullptr;
};
extern hook_set<legs_receive_hooks> legs_receive_hook;

// The default of deliver_frame: the port's own buffer
// (call_port::push_frame with kind 0). The other entries have no default;
// install_call_legs_hooks fills them.
int legs_deliver_to_buffer(call_port& to, int source, int codec, str const& frame,
                           uint32_t timestamp);

}  // namespace vantrel
