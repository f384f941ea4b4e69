#pragma once
// The conference mixer: one `confmix` per conference, kept in `conferences`
// by conference number. The legs push the linear audio they receive in
// 10 ms frames; every 10 ms the mixer takes one frame of each part, adds
// them and any announcement, and hands each part the sum without its own
// frame, clipped to 16 bits, through the legs' outgoing buffers. A level
// gate keeps a part out of the mix while it only carries the echo of what
// it hears. Its timer runs on the media timer queue, two steps per run.
// Thread-safety: no lock of its own; everything runs under srv_run_mutex.

#include <map>

#include "foundation/str.h"
#include "foundation/timeout.h"
#include "foundation/timestamp.h"
#include "media/files/audio_file.h"

namespace vantrel {

class confmix {
 public:
  // One leg in the conference.
  struct part {
    int read = 0;   // ring position of the next frame to mix (0..7)
    int write = 0;  // ring position of the next frame pushed (0..7)
    str ring[8];    // received 10 ms frames
    str current;    // the frame of the running step; empty when none
    int input_level = 0;   // smoothed peak of the accepted input
    int output_level = 0;  // smoothed peak of the mix sent to the leg
    int threshold = 1024;  // gate threshold

    // Frames queued.
    int out_size() const { return write - read + (write < read ? 8 : 0); }
    // Drops the queued frames and restarts both levels; keeps the threshold.
    void out_clear();
  };

  // A part never holds more than this many queued frames (60 ms).
  static constexpr int max_queued = 6;

  explicit confmix(int number);

  // Legs 0..511 only. A new part claims a conference buffer of its leg; the
  // first part starts the timer.
  void add_part(int leg);
  // Legs 0..511 only. Frees the leg's conference buffer and drops the part;
  // the last part's departure cancels the timer.
  void remove_part(int leg);
  // One received frame of the leg (160 bytes of linear samples): through the
  // gate into the part's ring, unless 6 frames are queued already.
  void push(int leg, str const& frame);
  // Drops the leg's queued frames and restarts its levels (a new key press
  // of the leg's telephone events).
  void reset_part(int leg);
  // File names separated by blanks: played one after the other into the
  // mix; appended behind whatever plays or waits already.
  void play_announcement(str const& names);
  void mute(bool on) { muted_ = on; }
  bool muted() const { return muted_; }
  bool empty() const { return parts_.empty(); }
  // Whether a leg's frames are pushed at all: always, unless the conference
  // is muted and the leg is no moderator. The legs ask before `push`.
  bool hears(bool moderator) const { return !muted_ || moderator; }

  // One 10 ms mixing step (the timer runs two).
  void mix();
  // The timer's run: two steps, then the next schedule.
  void run_timer();

  int number() const { return number_; }
  part* find_part(int leg);
  int part_count() const { return static_cast<int>(parts_.size()); }
  // The lowest leg index in the conference; -1 when it is empty.
  int first_leg() const { return parts_.empty() ? -1 : parts_.begin()->first; }
  rtimestamp next_tick() const { return next_tick_; }
  bool timer_pending() { return timer_.pending(); }
  read_file const& announcement() const { return player_; }
  str const& pending_announcements() const { return pending_; }

 private:
  void start_timer();
  void schedule();
  void stop_timer();

  int number_;
  timeout timer_;
  rtimestamp next_tick_;  // unset until the timer starts
  read_file player_;
  str pending_;  // further announcement names, single blanks between them
  bool muted_ = false;
  std::map<int, part> parts_;  // by leg index, mixed in ascending order
};

// Every conference by its number (non-zero, chosen by the control half).
// The legs create an entry when a leg joins a number that has none and erase
// it when its last part leaves.
extern std::map<int, confmix> conferences;

// A leg joining conference `number` (non-zero): creates the conference
// when it has none and adds the leg's part. Null for number 0. This is the
// map work of the legs' set_conference.
confmix* conference_join(int number, int leg);
// A leg leaving conference `number`: removes its part and erases the
// conference once it has no part left. Nothing for an unknown number.
void conference_leave(int number, int leg);
// Every conference gone (the engine's Reset): each part's buffer released,
// each timer cancelled, the map emptied.
void clear_conferences();
// Conferences in the map, for the engine's object counts.
int conference_count();

// The timer callback: runs the conference of that number, if it still
// exists (a removed conference's run does nothing and is not re-armed).
void confmix_timer_run(int number);

// The clock of the mixer's schedule (the monotonic clock; tests step it).
extern rtimestamp (*confmix_clock)();

// The largest signed sample of a frame, starting from 0.
int frame_peak(str const& frame);

}  // namespace vantrel
