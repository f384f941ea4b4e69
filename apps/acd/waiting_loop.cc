// The waiting loop of a queued caller.
#include "apps/acd/waiting_loop.h"

#include "apps/acd/acd_call.h"
#include "apps/acd/agent_login.h"
#include "apps/acd/agent_selection.h"
#include "apps/acd/caller_entry.h"
#include "apps/acd/outbound_list.h"
#include "apps/acd/welcome_request.h"
#include "apps/attendant/prompts.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "apps/acd/internal/lookups.h"

namespace vantrel {

namespace {

bool loop_runs(acd const& q) { return q.is != "ringing" || q.setting("ringback") == "false"; }

void start_announcement(acd& q) {
  int index = q.i1.word(0, ' ').to_int();
  int const last_position = q.i1.word(1, ' ').to_int();
  int position = 0;
  q.i2 = str();
  bool const read_position = q.setting("readpos") == "true";
  if (read_position) {
    position = acd_queue_position(q);
    if (position != last_position) {
      q.i1 = str_format("%d %d", str::arg_int(index), str::arg_int(position));
      if (position == 1) {
        q.i2 = "$a/pb_one_caller_ahead.wav";
      } else if (position > 1) {
        q.i2 = str("$a/pb_there_are.wav ") + say_number(position) + " $a/pb_callers_ahead.wav";
      }
    }
  }
  if (q.i2.empty()) {
    for (int tries = 0; tries < 10; tries++) {
      index = index > 8 ? 1 : index + 1;
      char column[24];
      std::snprintf(column, sizeof column, "wavfile%d", index);
      str const file = q.setting(column);
      if (!file.empty()) {
        q.i1 = str_format("%d %d", str::arg_int(index), str::arg_int(position));
        q.i2 = file;
        break;
      }
    }
  }
  if (read_position && q.i2.empty()) q.i2 = "$a/pb_hold_wait.wav";
  if (q.i2.empty()) return;
  post_set_moh_file(q.dialog, acd_music_on_hold(q), acd_muting_level(q),
                    acd_announcement_mute_step);
  post_set_dialog_timeout(q.dialog, "2000", "prompt", str());
}

void redirect_with_reason(acd& q, str const& column, str const& reason, bool log_wait) {
  str const destination = acd_lookup::clean_number(q.domain, q.setting(column.c_str()));
  if (destination.empty()) return;
  if (log_wait) {
    call_log(log_app, 7, q.domain,
             str_format("ACD: Caller waited too long, redirecting to %s",
                        str::arg_str(destination)));
  }
  acd_send_welcome_request(q.account, q.call, q.is, reason);
  acd_redirect(q, destination, reason);
}

}  // namespace

void acd_on_timeout(acd& q, str const& name) {
  if (name == "mute") {
    if (loop_runs(q)) start_announcement(q);
  } else if (name == "prompt") {
    if (loop_runs(q) && !q.i2.empty()) acd_answer_call(q, q.i2, 0);
  } else if (name == "user") {
    acd_logout_unanswering_agent(q);
    redirect_with_reason(q, "redirect", "rr", false);
  } else if (name == "next_stage") {
    if (q.is == "ringing" || q.is == "next") acd_next_stage(q);
  } else if (name == "wait") {
    if (q.is == "waiting" || q.is == "init" || q.is == "next") {
      redirect_with_reason(q, "wait_dest", "rw", true);
    }
  }
}

void acd_on_dtmf(acd& q, str const& digits) {
  str const extension = tables::legs.get(q.leg, "ext");
  if (extension.empty() && q.is == "connected") {
    call_log(log_app, 8, q.domain,
             str_format("ACD: cobj %d, DTMF %s received, state %s, ignore it",
                        str::arg_int(q.call), str::arg_str(digits), str::arg_str(q.is)));
    return;
  }
  if (digits.length() == 1 && digits[0] >= '0' && digits[0] <= '9') {
    char column[8] = {'k', 'e', 'y', static_cast<char>(digits[0]), 0};
    acd_redirect(q, acd_lookup::clean_number(q.domain, q.setting(column)), "user");
    return;
  }
  if (q.leg == 0 || extension.to_int() == 0) return;
  if (digits == "#") {
    int const other = other_active_leg(q.call, q.leg);
    if (other != 0) hangup_leg(q.call, other, 486, "Busy Here");
    if (q.is == "obc") acd_outbound_list_call(q, q.account, extension.to_int(), 0);
  }
}

void acd_serve_next_call(int queue, int call) {
  int const next = acd_select_policy(queue, call);
  if (next == 0) return;
  acd q(next, 0);
  acd_next_stage(q);
}

void acd_next_stage_timer(int call) {
  int const queue = tables::cobjs.get(call, "iu").to_int();
  if (queue == 0) return;
  acd_serve_next_call(queue, call);
}

void acd_event_on_eof(int call) {
  acd q(call, 0);
  acd_on_eof(q);
}

void acd_event_on_timeout(int call, str const& name, str const&) {
  acd q(call, 0);
  acd_on_timeout(q, name);
}

void acd_event_on_dtmf(int call, str const& digits, int leg) {
  acd q(call, leg);
  acd_on_dtmf(q, digits);
}

}  // namespace vantrel
