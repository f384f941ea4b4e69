#pragma once
// Small operations across the links of a call port: whether both sides of a
// two-party link are connected (before a re-INVITE), the codec hint from the
// link, INFO texts, advice of charge and DTMF passed on to the linked ports,
// file recordings and their renaming, and handing an IVR session
// from one port to another (MoveIVR). Everything expects srv_run_mutex held;
// indexes outside 0..511 and unknown ids are ignored without a message.

#include "foundation/str.h"

namespace vantrel {

class call_port;

// State code 200 or more on the port, exactly one linked port, and state
// code 200 or more on that one.
[[nodiscard]] bool ports_both_connected(call_port& port);
// codec_hint := the only linked port, or -1 unless there is exactly one.
void codec_hint_from_link(call_port& port);

// INFO with the text (text/plain), with the advice-of-charge body, to every
// linked port in ascending order.
void relay_info_text(call_port& port, str const& text);
void relay_info_aoc(call_port& port, str const& xml);
// A digit (0..9, 10 "*", 11 "#", 12..15 "A".."D") as INFO to every linked
// port whose peer announced telephone-event in Allow-Events; nothing when
// this port's own call negotiated telephone-event (the digit travels as an
// RTP event then).
void relay_dtmf_info(call_port& port, int digit);

// Removing a listener is `remove_listener` of media_link.h.

// A file recording of the port by id. An empty file name ends the recording
// of that id (its buffered tail is written, FileWritten follows); otherwise
// the entry is made or taken over and its writer restarted for the file:
// format tag 49 (GSM) when compressed, else 7 (mu-law), at most `duration`
// seconds, continuing an existing file when `append` is set. Either way the
// port decides its pass-through again.
void set_recording(call_port& port, str const& id, str const& file_name, int compress,
                   int duration, int append);

// The recording with that id continues under the new file name (the
// audio-file thread renames the file); nothing for an unknown id.
void rename_recording(call_port& port, str const& id, str const& new_name);

// `port` takes over the IVR session of `from`: its playback and music, its
// conference, its named dialog timers (reporting for `port` from now on, at the same due
// times) and its ring timer; `port` stops sending to its linked ports and
// decides its pass-through again. `from` keeps its own state.
void move_media(call_port& port, call_port& from);

}  // namespace vantrel
