#pragma once
// What a call port sends when it is not passing its peer's packets through:
// the frames other ports queue in its two outgoing buffers, decoded and mixed
// with the announcement and music on hold when more than one source is
// heard, recorded in both directions, and RFC 4733 events or in-band tones
// for a DTMF key waiting in a buffer. Every function expects srv_run_mutex.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class call_port;

// 10 ms of linear audio: 80 samples of 16 bits in host order.
inline constexpr int frame_bytes = 160;

// ---- the outgoing buffers ----------------------------------------------------------
// Binding, release and push_frame are members of call_port (call_port.h):
// port.bind_outgoing_buffer(key, kind), port.release_outgoing_buffer(key,
// kind), port.push_frame(key, kind, codec, frame). key = the feeding port's
// index, kind 0 linked port, 1 listened port, 2 conference mix.
//
// Inserts a relayed frame in time-stamp order (signed 32-bit distance; a
// frame with the same stamp as a waiting one goes before it). 0 when
// refused as above.
int insert_frame(call_port& port, int key, int kind, int codec, uint32_t timestamp,
                 str const& frame);

// ---- the ring of received audio (recordings and listeners) -----------------------
// 0 when 15 frames wait.
int push_received_frame(call_port& port, str const& frame);
// The oldest received frame, removed; empty when none.
str pop_received_frame(call_port& port);

// One 10 ms linear frame to every open recording (unless recording is
// muted) and to every listener.
void record_and_monitor(call_port& port, str const& frame);

// ---- sample operations (16-bit host order; the shorter operand decides) ---------
void copy_samples(str& target, str const& source);
// target + source, limited to -32767..32767.
void mix_samples(str& target, str const& source);
// Music mixed with the port's 16.16 gain (moh_vol_val), ramped by
// moh_vol_delta per sample toward moh_vol_dst.
void mix_moh_samples(call_port& port, str& target, str const& source);

// ---- sending (called by the send clock for one packet time) ---------------------
void send_generated_media(call_port& port);
void send_dtmf_events(call_port& port);
// The end packet of an RFC 4733 event leaves this many times, on one
// sequence number, so that one lost packet does not lose the key's end.
inline constexpr int dtmf_end_copies = 3;
// One RTP packet of a telephone event (header and encrypted 4-byte payload,
// without an authentication tag).
str build_dtmf_event_packet(call_port& port, char event_code, int duration, bool end);
void send_inband_dtmf(call_port& port, char event_code);

// ---- playback -----------------------------------------------------------------------
// Opens the next name of the play queue (removing it); false when the queue
// is empty or the file cannot be opened.
bool open_next_play_file(call_port& port);
// The same for the first file of a play list, which must exist (or be
// cached, or be generated silence): false, player closed, otherwise.
bool open_first_play_file(call_port& port);
// The play list as the port plays it: every file that is neither cached
// with content nor on disk becomes a pause of one second ("space10"),
// logged with its name, so that a list of missing prompts still takes its
// time and ends with its DialogEOF.
str playable_files(call_port const& port, str const& play_list);
// The play queue from the play files split at blanks.
void fill_play_queue(call_port& port);
// Everything of this file back to the state of a fresh call: player and
// music closed, play list, events and counters cleared.
void reset_outgoing_media(call_port& port);

}  // namespace vantrel
