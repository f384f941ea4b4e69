#pragma once
// Helpers of the call-leg tests: a fresh port table with default settings,
// logging captured, the event queue and the recording senders emptied; the
// engine events as texts; the SIP timer queue run on the fake clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_legs/call_port.h"
#include "call_legs/hooks.h"
#include "call_legs/port_life.h"
#include "call_legs/port_table.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/lookup_index.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "foundation/timeout.h"
#include "sip/transport/dialog_cseq.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/call_legs_recorders.h"

namespace vantrel::testing_legs {

using testing_config::logged;
using testing_config::logged_messages;
using testing_config::s;

inline void set_defaults_once() {
  static bool done = false;
  if (!done) set_setting_defaults();
  done = true;
}

// Every event text the engine queued since the last call.
inline std::vector<std::string> events() {
  std::vector<std::string> out;
  for (str e = take_event_text(); !e.empty(); e = take_event_text()) out.emplace_back(e.view());
  return out;
}

// The generation element the engine writes after the index of port
// `index` in its events ("<Gen>index:generation</Gen>"; none while the
// legs' lookup is not installed).
inline std::string gen_of(int index) {
  str const text = engine_generation_text(index);
  return text.empty() ? std::string() : "<Gen>" + std::string(text.view()) + "</Gen>";
}

inline int count_containing(std::vector<std::string> const& texts, std::string const& needle) {
  int n = 0;
  for (auto const& t : texts) n += t.find(needle) != std::string::npos;
  return n;
}

// Runs the SIP timer queue's due entries, moving the fake clock to each one
// due within `ms` from now, then to now + ms. The clock stands still
// meanwhile: on a slow machine real time would otherwise carry it past the
// end before the last entries due within it have run.
inline void run_timers_for(int64_t ms) {
  bool const was_frozen = freeze_monotonic_clock_for_tests(true);
  rtimestamp const end = rtimestamp::now() + ms_to_ns(static_cast<int>(ms));
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  for (;;) {
    rtimestamp now;
    int sequence = 0;
    int wait = sip_timeout_queue.delay(now, sequence, 1);
    if (wait < 0 || now + ms_to_ns(wait) > end) break;
    if (wait > 0) advance_monotonic_clock_for_tests(ms_to_ns(wait));
    sip_timeout_queue.next();
  }
  int64_t rest = rtimestamp_diff_ns(end, rtimestamp::now());
  if (rest > 0) advance_monotonic_clock_for_tests(rest);
  if (!was_frozen) freeze_monotonic_clock_for_tests(false);
}

class legs_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    set_defaults_once();
    ctrl_write_setting(setting::max_call_duration, "7200");
    ctrl_write_setting(setting::timeout_connected, "120");
    reset_call_port_table();
    dialog_cseqs_reset();
    clear_soap_queues();
    // Call control has read of no port's call yet.
    forget_control_port_generations();
    legs_stand_in_sent().clear();
    testing_call_legs_recorders::install_call_legs_recorders();
    testing_config::start_log_capture();
  }
  void TearDown() override {
    reset_call_port_table();
    dialog_cseqs_reset();
    clear_soap_queues();
    forget_control_port_generations();
    legs_stand_in_sent().clear();
  }
  static call_port& port(int i) { return *get_call_port(i); }
  // Allocates and prepares a port for the Call-ID with the local tag.
  static int take(std::string const& call_id, std::string const& tag = "lt") {
    int i = allocate_call_port(str(call_id.c_str()), str(tag.c_str()));
    if (i < 0) return i;
    port(i).local_party.set_tag(str(tag.c_str()));
    init_call_port(port(i), str(call_id.c_str()));
    return i;
  }
  static bool sent(std::string const& line) {
    for (auto const& l : legs_stand_in_sent())
      if (l == str(line.c_str())) return true;
    return false;
  }
};

}  // namespace vantrel::testing_legs
