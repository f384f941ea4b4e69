// Fixture of the event-dispatch tests: recording handlers for every entry
// of the application table (each records "app:<name>|<arguments>" in the
// stand-ins' record, answers 1 or its own name) and a call object of a given
// type with a primary and a second leg.

#pragma once

#include <string>

#include "call_control/event_handlers.h"
#include "tests/call_control/incoming_fixture.h"

namespace vantrel::testing_calls {

inline std::string note_arg(int n) { return std::to_string(n); }
inline std::string note_arg(str const& s) { return std::string(s.view()); }
inline std::string note_arg(dialog_eof_input const& e) {
  return "eof(" + note_arg(e.call_id) + ")";
}
inline std::string note_arg(dialog_response_input const& e) {
  return "resp(" + note_arg(e.call_id) + "," + std::to_string(e.code) + ")";
}

template <class... A>
void note(char const* name, A const&... a) {
  std::string line = std::string("app:") + name;
  ((line += "|" + note_arg(a)), ...);
  call_standin_calls.push_back(line);
}

// Every handler of the table, recording (the ringback status keeps its
// stand-in).
inline call_event_hooks recording_event_handlers() {
  call_event_hooks h;
  h.attendant_on_eof = [](auto... a) { note("attendant_on_eof", a...); };
  h.attendant_on_called_leg_eof = [](auto... a) { note("attendant_on_called_leg_eof", a...); };
  h.attendant_on_timeout = [](auto... a) { note("attendant_on_timeout", a...); };
  h.attendant_on_hangup = [](auto... a) { note("attendant_on_hangup", a...); };
  h.attendant_on_dtmf = [](auto... a) { note("attendant_on_dtmf", a...); };
  h.attendant_on_called_dtmf = [](auto... a) { note("attendant_on_called_dtmf", a...); };
  h.attendant_on_ringing = [](auto... a) { note("attendant_on_ringing", a...); };
  h.attendant_on_answer = [](auto... a) {
    note("attendant_on_answer", a...);
    return 1;
  };
  h.attendant_on_failure = [](auto... a) { note("attendant_on_failure", a...); };
  h.attendant_hold_allowed = [](auto... a) {
    note("attendant_hold_allowed", a...);
    return 1;
  };
  h.attendant_on_refer = [](auto... a) { note("attendant_on_refer", a...); };
  h.music_on_hold_source = [](auto... a) {
    note("music_on_hold_source", a...);
    return str("music_on_hold_source");
  };
  h.acd_on_eof = [](auto... a) { note("acd_on_eof", a...); };
  h.acd_on_agent_leg_eof = [](auto... a) { note("acd_on_agent_leg_eof", a...); };
  h.acd_on_timeout = [](auto... a) { note("acd_on_timeout", a...); };
  h.acd_on_hangup = [](auto... a) { note("acd_on_hangup", a...); };
  h.acd_on_dtmf = [](auto... a) { note("acd_on_dtmf", a...); };
  h.acd_on_agent_dtmf = [](auto... a) { note("acd_on_agent_dtmf", a...); };
  h.acd_on_ringing = [](auto... a) { note("acd_on_ringing", a...); };
  h.acd_on_answer = [](auto... a) {
    note("acd_on_answer", a...);
    return 1;
  };
  h.acd_on_failure = [](auto... a) { note("acd_on_failure", a...); };
  h.acd_hold_allowed = [](auto... a) {
    note("acd_hold_allowed", a...);
    return 1;
  };
  h.acd_music_on_hold = [](auto... a) {
    note("acd_music_on_hold", a...);
    return str("acd_music_on_hold");
  };
  h.conference_prompt_end = [](auto... a) { note("conference_prompt_end", a...); };
  h.conference_hangup = [](auto... a) { note("conference_hangup", a...); };
  h.conference_dtmf = [](auto... a) { note("conference_dtmf", a...); };
  h.caller_prompt_end = [](auto... a) { note("caller_prompt_end", a...); };
  h.caller_timeout = [](auto... a) { note("caller_timeout", a...); };
  h.caller_dtmf = [](auto... a) { note("caller_dtmf", a...); };
  h.caller_success_response = [](auto... a) { note("caller_success_response", a...); };
  h.caller_failure_response = [](auto... a) { note("caller_failure_response", a...); };
  h.caller_hold = [](auto... a) {
    note("caller_hold", a...);
    return 1;
  };
  h.hunt_on_eof = [](auto... a) { note("hunt_on_eof", a...); };
  h.hunt_on_member_leg_eof = [](auto... a) { note("hunt_on_member_leg_eof", a...); };
  h.hunt_on_timeout = [](auto... a) { note("hunt_on_timeout", a...); };
  h.hunt_hangup = [](auto... a) { note("hunt_hangup", a...); };
  h.hunt_on_dtmf = [](auto... a) { note("hunt_on_dtmf", a...); };
  h.hunt_on_member_dtmf = [](auto... a) { note("hunt_on_member_dtmf", a...); };
  h.hunt_on_ringing = [](auto... a) { note("hunt_on_ringing", a...); };
  h.hunt_on_answer = [](auto... a) {
    note("hunt_on_answer", a...);
    return 1;
  };
  h.hunt_on_failure = [](auto... a) { note("hunt_on_failure", a...); };
  h.hunt_hold_allowed = [](auto... a) {
    note("hunt_hold_allowed", a...);
    return 1;
  };
  h.hunt_music_on_hold = [](auto... a) {
    note("hunt_music_on_hold", a...);
    return str("hunt_music_on_hold");
  };
  h.hoot_on_eof = [](auto... a) { note("hoot_on_eof", a...); };
  h.hoot_on_member_leg_eof = [](auto... a) { note("hoot_on_member_leg_eof", a...); };
  h.hoot_on_timeout = [](auto... a) { note("hoot_on_timeout", a...); };
  h.hoot_on_hangup = [](auto... a) { note("hoot_on_hangup", a...); };
  h.hoot_on_ringing = [](auto... a) { note("hoot_on_ringing", a...); };
  h.hoot_on_answer = [](auto... a) { note("hoot_on_answer", a...); };
  h.hoot_on_failure = [](auto... a) { note("hoot_on_failure", a...); };
  h.hoot_hold_allowed = [](auto... a) {
    note("hoot_hold_allowed", a...);
    return 1;
  };
  h.mailbox_on_eof = [](auto... a) { note("mailbox_on_eof", a...); };
  h.mailbox_on_timeout = [](auto... a) { note("mailbox_on_timeout", a...); };
  h.mailbox_on_hangup = [](auto... a) { note("mailbox_on_hangup", a...); };
  h.mailbox_on_dtmf = [](auto... a) { note("mailbox_on_dtmf", a...); };
  h.orbit_on_eof = [](auto... a) { note("orbit_on_eof", a...); };
  h.orbit_on_timeout = [](auto... a) { note("orbit_on_timeout", a...); };
  h.orbit_on_hangup = [](auto... a) { note("orbit_on_hangup", a...); };
  h.orbit_on_dtmf = [](auto... a) { note("orbit_on_dtmf", a...); };
  h.starcode_on_eof = [](auto... a) { note("starcode_on_eof", a...); };
  h.starcode_on_hangup = [](auto... a) { note("starcode_on_hangup", a...); };
  h.starcode_on_dtmf = [](auto... a) { note("starcode_on_dtmf", a...); };
  h.starcode_hold_allowed = [](auto... a) {
    note("starcode_hold_allowed", a...);
    return 1;
  };
  h.extcall_on_eof = [](auto... a) { note("extcall_on_eof", a...); };
  h.extcall_on_timeout = [](auto... a) { note("extcall_on_timeout", a...); };
  h.extcall_on_hangup = [](auto... a) { note("extcall_on_hangup", a...); };
  h.extcall_on_dtmf = [](auto... a) { note("extcall_on_dtmf", a...); };
  h.extcall_on_ringing = [](auto... a) { note("extcall_on_ringing", a...); };
  h.extcall_on_answer = [](auto... a) { note("extcall_on_answer", a...); };
  h.extcall_on_failure = [](auto... a) { note("extcall_on_failure", a...); };
  h.extcall_hold_allowed = [](auto... a) {
    note("extcall_hold_allowed", a...);
    return 1;
  };
  h.srvflag_on_eof = [](auto... a) { note("srvflag_on_eof", a...); };
  h.srvflag_on_dtmf = [](auto... a) { note("srvflag_on_dtmf", a...); };
  h.ivrnode_on_eof = [](auto... a) { note("ivrnode_on_eof", a...); };
  h.ivrnode_on_timeout = [](auto... a) { note("ivrnode_on_timeout", a...); };
  h.ivrnode_on_dtmf = [](auto... a) { note("ivrnode_on_dtmf", a...); };
  return h;
}

class dispatch_test : public incoming_test {
 protected:
  void SetUp() override {
    incoming_test::SetUp();
    register_call_event_handlers(recording_event_handlers());
  }

  // A call of the type with its primary leg (dialog "10") and a second leg
  // (dialog "11").
  void make_typed_call(char const* type) {
    call = make_call(a);
    tables::cobjs.set(call, "type", type);
    primary = add_leg(call, "10", "sip-a@host", ext201);
    other = add_leg(call, "11", "sip-b@host", ext202);
  }

  // The recorded handler calls ("app:..." without the prefix).
  static std::vector<std::string> handled() {
    std::vector<std::string> out;
    for (auto const& c : calls("app:")) out.push_back(c.substr(4));
    return out;
  }
  // "{C}", "{P}", "{O}" replaced by the call and the two legs.
  std::string expand(std::string text) const {
    auto replace = [&text](std::string const& key, int value) {
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
        text.replace(at, key.size(), std::to_string(value));
      }
    };
    replace("{C}", call);
    replace("{P}", primary);
    replace("{O}", other);
    return text;
  }

  int call = 0, primary = 0, other = 0;
};

}  // namespace vantrel::testing_calls
