#pragma once
// Usage statistics: 24-hour graphs of registrations, calls (system-wide and
// per trunk), the media thread's load and SIP and HTTP traffic, 240 slots of
// six minutes in local time of the system zone, handed out as 241 x 101 BMP
// pictures and mailed once a day. Every function needs ctrl_run_mutex (the
// statistics are control-half data; the tick runs on the control timer
// thread).

#include <cstdint>
#include <map>

#include "foundation/str.h"
#include "server/bmp_image.h"

namespace vantrel {

constexpr int stat_slots = 240;
// Media-load samples per slot (one every 3 seconds).
constexpr int stat_ticks_per_slot = 120;

struct stat_graph {
  int a[stat_slots] = {};
  int b[stat_slots] = {};
  int last = 0;  // the slot written last
};

// The slot of a time (seconds since 1970) in local time of the system zone,
// centred on its six-minute mark: 0..239, or 240 for the last three
// minutes of the day (outside the graph).
int stat_slot(int64_t time);

// Records a value pair: within the slot written last each series keeps the
// larger value, another slot takes the new values (those of a day before are
// overwritten). Values of slot 240 are dropped.
void set_max(stat_graph& graph, int a, int b, int64_t time);
void clear(stat_graph& graph);
int graph_max(stat_graph const& graph);

// Registrations: A = those without an event, B = all.
void stat_set_max(int64_t time, int total, int count);
// Calls of the system ("") or of a trunk (its decimal row id).
void stat_set_max_named(str const& name, int64_t time, int a, int b);
int stat_max();
int stat_max_named(str const& name);
// The largest SIP or HTTP figure of a slot.
int stat_max_other();

// The pictures as BMP files.
str stat_picture();
str stat_picture_named(str const& name);
str performance_picture();
str traffic_picture();

// Starts the slot from the clock, clears the per-slot figures and arms the
// tick every 3 seconds on the control timer queue.
void init_statistics();
// One tick: a media-load sample; every 120th closes the slot (load average
// and maximum, SIP and HTTP counts) and moves on; at the end of slot 239
// the day's pictures go out in the performance e-mail (when asked for) and
// the MOS graph starts afresh.
void stat_tick();

// The state, for the tests and the web pages.
struct statistics_state {
  stat_graph registrations;
  std::map<str, stat_graph> named;
  int load_samples[stat_ticks_per_slot] = {};
  int load_avg[stat_slots] = {};
  int load_max[stat_slots] = {};
  int sip_per_slot[stat_slots] = {};
  int http_per_slot[stat_slots] = {};
  uint32_t last_sip = 0;
  uint32_t last_http = 0;
  int tick = 0;
  int slot = 0;
};
extern statistics_state statistics;

}  // namespace vantrel
