#pragma once
// A stand-in for the 512 call legs while the call legs are not built: each
// entry has the members and operations that the engine's dialog readers use,
// and records every outward action (SIP it would send, media it would start)
// as a text line, so tests can check what a request did. The real legs
// replace it; the readers then call the legs' own operations.
// Thread-safety: like the legs, everything under srv_run_mutex.

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine_control/dialog_admission.h"
#include "engine_control/lookup_index.h"
#include "foundation/str.h"
#include "foundation/timeout.h"
#include "foundation/timestamp.h"
#include "sip/message/sip_message.h"

namespace vantrel {

struct port_standin {
  int index = -1;  // negative while free
  str sip_call_id;
  str tag;
  int incoming = 0;  // received its INVITE
  int is_sip = 1;    // 0 for a media-only leg
  str trunk;
  int domain = 0;
  int state_code = 0;
  str state_reason;
  int answered = 0;
  int invite_sent = 0;
  int codec = -1;
  int usable_codecs = 1;  // 0: no codec left after the offer (415)
  // Policy (SetDialogPolicy).
  str trusted;
  str realm;
  str username;
  str password;
  int found = 0;
  int trunk_flag = 0;
  int challenge_cancel = 0;
  int challenge_bye = 0;
  int challenge_other = 0;
  dialog_admission admission;
  // What it plays and where it sits.
  str play_files;
  int play_cache = 0;
  int play_loop = 0;
  int play_alert = 0;
  int conference = 0;
  int moderator = 0;
  int ring_180 = 1;
  str picture;
  // Dialog.
  str from;  // name-addr of its own address (the From of its requests)
  str to;    // the remote address
  int supports_callerid = 0;
  int supports_from_change = 0;
  // Dialog timers by name, with their due time and extra text (MoveIVR
  // hands them to another leg).
  struct dialog_timer {
    timeout pending;
    rtimestamp due;
    str extra;
  };
  std::map<str, dialog_timer> timers;
  // Outgoing leg set-up (StartDialog).
  str alert_info;
  str diversion;
  str related;  // SIP Call-ID carried in In-Reply-To
  int accept_redirect = 0;
  int secure = 0;
  int codec_hint = -1;
  str ppi, pai, rpi, privacy, pcv, user_header;
  str route;  // the URI list its first request goes to
  str sdp_dest;
  str sdes;
  int mc_ports = 0;
  int rtp_timeout = 0;  // seconds
  // Codecs (SetCodecs).
  std::vector<int> codecs;
  int codec_lock = 0;
  str dtmf_mode;
  // Media path: legs that receive this leg's media, legs that listen in,
  // and the two source slots (source leg, stream 0 destination / 1
  // listener; a negative source is a free slot).
  std::set<int> destinations;
  std::set<int> listeners;
  struct slot {
    int source = -1;
    int stream = 0;
  } slots[2];
  int mute = 0;
  int mute_recording = 0;
  int fax_detection = 0;
  int t38 = 0;
  int offer_outstanding = 0;  // its own offer awaits an answer
  int accepts_update = 0;
  int playback_speed = 1;
  str moh_source;
  int moh_volume = 0, moh_delta = 0, moh_target = 0;
  // Recordings by id: file, and its settings as "compress append duration".
  std::map<str, std::string> recordings;
  // Every outward action, in order.
  std::vector<std::string> actions;
};

// The values of the leg's INVITE headers (outgoing_invite.h).
struct outgoing_invite_values;
outgoing_invite_values standin_invite_values(port_standin const& p);

// The 512 entries.
port_standin& standin_port(int index);
// Takes the next free entry (in turn after the last one, wrapping), enters
// the Call-ID in the Call-ID map; -1 when all are in use.
int standin_allocate_port(str const& call_id, str const& tag);
// Frees an entry: its timers are cancelled, its Call-ID leaves the map, and
// DialogEND reports the index. Indexes outside 0..511 are ignored.
void standin_erase_port(int index);
// Frees every entry without events (tests).
void standin_reset_ports();
// An incoming leg's request through the admission steps: held for the policy
// or the state, answered 100 once, else handled in the dialog ("handle M").
void standin_port_request(int index, sip_message const& request);
// Media path operations with the slot rule of the legs.
void standin_add_rtp_dest(int leg, int other);
void standin_remove_rtp_dest(int leg, int other);
void standin_add_listener(int leg, int other);
void standin_remove_listener(int leg, int other);
// Replaces the destination set, freeing and taking slots as needed.
void standin_set_rtp_dests(int leg, std::set<int> const& others);
// The conference mixers' muted flags, by conference number (present while
// the conference has members).
std::map<int, int>& standin_conference_mutes();

// Applies a state code: the rules of decide_state_code, the send recorded,
// then the requests held for the state replayed.
void standin_set_state_code(int index, int code, str const& reason);

}  // namespace vantrel
