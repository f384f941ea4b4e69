#pragma once
// The midnight jobs: each domain's call-history and status e-mails, each
// account's call-record e-mail at its chosen time, the nightly resets of
// do-not-disturb, redirection and caller-id blocking, the nightly log-out
// of queue agents, and the automatic reboot asked for from the web pages.
// Daily jobs run at local midnight of each domain (or account). The thread
// holds ctrl_run_mutex while it works and releases it for every sleep and
// for a one-second yield after each piece of work.

#include <cstdint>

#include "config/run_mutex.h"
#include "foundation/str.h"
#include "foundation/thread_annotations.h"

namespace vantrel {

// Whether the local time of day in the zone lies from 23:56 to 00:10.
bool is_midnight_window(int64_t time, str const& zone);
// Whether the local time in the zone lies in the quarter hour that starts
// at the time of day "hh:mm": [hh:mm, hh:mm + 15 min), across the hour
// (and the day); false for a text that is no time of day.
bool cdr_time_due(str const& time_of_day, int64_t time, str const& zone);

// One pass over all jobs; the caller holds ctrl_run_mutex (released for the
// yields). Returns the number of yields taken.
int domain_midnight_events() VANTREL_REQUIRES(ctrl_run_mutex);
// The automatic reboot: when the setting reboot is "next" and no call leg
// exists, empties the setting and reboots the host. Takes ctrl_run_mutex.
void midnight_reboot_check();
// The thread function (never returns).
[[noreturn]] void run_midnight_events();

// How the thread sleeps (whole seconds); tests count instead.
extern void (*midnight_sleep)(int seconds);
// Forgets which daily jobs ran on which local day (tests).
void reset_midnight_memory();

}  // namespace vantrel
