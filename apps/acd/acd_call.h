#pragma once
// The queue call object: one `acd` object is built on the stack for every
// event of a call that an agent queue owns (`cobjs` row of type "acd"), one
// handler runs over it, and its release writes back only the columns that
// changed. Also the operations every queue handler shares: the queue state
// with its record phase, answering a leg with a prompt, the ring time-out,
// the music on hold and its levels, and the hold test.
// Thread-safety: control half, under ctrl_run_mutex (tables, posts).

#include "foundation/str.h"

namespace vantrel {

// Music levels of SetMohFile: 65536 is full volume.
constexpr int acd_music_full = 65536;
constexpr int acd_music_full_step = 4;
constexpr int acd_welcome_mute_step = -128;
constexpr int acd_announcement_mute_step = -4;
constexpr int acd_silence_step = -512;

class acd {
 public:
  // Loads the call object's queue columns; `leg` 0 takes the call object's
  // `leg` column as the primary leg.
  acd(int call, int leg);
  // Writes each changed column once (one row write with notification) when
  // attached and the row still exists.
  ~acd();
  acd(acd const&) = delete;
  acd& operator=(acd const&) = delete;

  // Writes the changed columns now (one row write with notification), for
  // a handler whose next step reads them from the row.
  void write_back();
  // After a hand-over the row belongs to its new owner: nothing is written.
  void detach() { call = 0; }
  bool attached() const { return call != 0; }

  // The queue's settings row (`acds`) and one of its columns.
  int settings_row() const;
  str setting(char const* column) const;

  str dialog;  // engine dialog id of the primary leg
  int call = 0;
  int leg = 0;
  int account = 0;  // `iu`: the queue account
  int domain = 0;
  str is;  // queue state
  str if_;
  str i1;  // announcement index and last announced position, "%d %d"
  str i2;  // prompt list of the next "prompt" time-out
  str i3;  // account of the agent whose leg answered
  int i4 = 0;  // caller's address-book row
  int i5 = 0;  // current `outbounds` row

 private:
  str loaded_is_, loaded_if_, loaded_i1_, loaded_i2_, loaded_i3_, loaded_i4_, loaded_i5_;
};

// Makes `state` the queue state: nothing when unchanged; otherwise the call
// state notice, the record phase ("dt" for "connected" and "obc", "dr" for
// "ringing", "dw" for any other) and the member. The row is not written.
void acd_set_state(acd& q, str const& state);
// The record phase of a queue state.
str acd_phase_of_state(str const& state);
// 200 "Ok" on the primary leg with the prompt list; `loop` plays it in a
// loop (and then asks no end report).
void acd_answer_call(acd const& q, str const& prompt, int loop);
// The same on another leg of the call, played once with an end report.
// Returns 1.
int acd_answer_leg(acd const& q, int leg, str const& prompt);
// Arms "user" for `timeout` seconds when that is a number; unless `ringback`
// is "false" also cancels "mute" and "prompt".
void acd_set_ring_timeout(acd const& q);
// The queue's `moh` row when it belongs to the queue's domain or to all
// domains, else the domain's music.
str acd_music_on_hold(acd const& q);
// `muting` percent of full volume (truncated); 8192 when empty.
int acd_muting_level(acd const& q);
// "connected" call state when `contyp` is "ivr".
void acd_connect_on_ivr(acd const& q);
// A provisional answer of an agent leg: the call state "alerting".
void acd_on_ringing(acd const& q);
// 1 in the state "connected", else 0.
int acd_hold_allowed(acd const& q);

// Seconds of a setting as milliseconds text: computed in 64 bits and
// clamped to the int range.
str acd_seconds_to_ms_text(int64_t seconds);

// The event entries call control dispatches (each builds the object).
void acd_event_on_ringing(int call);
int acd_event_hold_allowed(int call);
str acd_event_music_on_hold(int call);

}  // namespace vantrel
