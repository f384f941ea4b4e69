// The timers that watch a port in use.
#include "call_legs/supervision.h"

#include "call_legs/call_port.h"
#include "call_legs/port_life.h"
#include "call_legs/port_table.h"
#include "config/run_mutex.h"
#include "engine_control/dialog_events.h"
#include "engine_control/security.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timeout.h"

namespace vantrel {

char const bye_reason_busy_tone[] = "Preemption;cause=3;text=\"Busy Tone\"";
char const bye_reason_no_media[] = "Preemption;cause=3;text=\"No Media\"";
char const bye_reason_media_timeout[] = "Preemption;cause=3;text=\"Media Timeout\"";
char const bye_reason_max_duration[] = "Preemption;cause=3;text=\"Maximum Call Duration\"";
char const bye_reason_resource[] = "Preemption;cause=3;text=\"Resouce Exhaustion\"";

namespace {

// A line about a port: the global log and the port's domain log.
void port_line(call_port const& port, int level, str const& message) {
  log_line_domain(log_media, level, port.domain_id, message);
}

bool wanted(call_port const& port, int level) {
  return log_wanted_domain(log_media, level, port.domain_id) != 0;
}

void not_found(char const* format, int index) {
  if (log_enabled(log_media, 2)) log_line(log_media, 2, str_format(format, str::arg_int(index)));
}

// The port of a timer's index while it is in use; null (after the "not
// found" line) outside 0..511.
call_port* timer_port(int index, char const* not_found_format) {
  call_port* port = get_call_port(index);
  if (!port) not_found(not_found_format, index);
  return port;
}

int64_t remaining_ns(call_port const& port, rtimestamp now) {
  int64_t timeout_ns = sec_to_ns(port.rtp_timeout);
  int64_t remaining = 0;
  if (!port.last_rtp_time.empty())
    remaining = rtimestamp_diff_ns(port.last_rtp_time + timeout_ns, now);
  if (remaining <= 0 && !port.last_rtcp_time.empty())
    remaining = rtimestamp_diff_ns(port.last_rtcp_time + timeout_ns, now);
  return remaining;
}

// Hands the e-mail about a failed call to call control.
void rtp_timeout_mail(call_port& port, bool media_sent) {
  str local = port.local_party.addr_spec().serialize();
  str remote = port.remote_party.addr_spec().serialize();
  if (media_sent) {
    str body = str_format(
        "The call between %s and %s has been disconnected because of media timeout (%d "
        "seconds), %d/%d packets have been received/sent\r\n",
        str::arg_str(local), str::arg_str(remote), str::arg_int(port.rtp_timeout),
        str::arg_int(port.media.packets_received), str::arg_int(port.media.packets_sent));
    out_admin_email(port.domain_id, "email_rtp_timeout", "RTP timeout", body, port.sip_trace);
  } else {
    str body = str_format(
        "The call between %s and %s has been disconnected because media session was not "
        "established (source=%s).\r\n\r\n",
        str::arg_str(local), str::arg_str(remote), str::arg_str(ip_port_to_str(port.peer_address)));
    out_admin_email(port.domain_id, "email_call_timeout", "Unconnected call", body, port.sip_trace);
  }
}

}  // namespace

void set_rtp_timeout(call_port& port, int seconds) {
  mutex_guard guard(srv_run_mutex, "set_rtp_timeout", __LINE__);
  // After a hang-up tone the hang-up it scheduled is kept; once that has
  // run, the port is armed again so that it still comes back to free.
  if (port.hangup_tone && port.rtp_timer.pending()) return;
  port.rtp_timeout = seconds;
  port.rtp_timer.callback(sip_timeout_queue, sec_to_ns(seconds),
                          callback_argument(rtp_hangup, port.index));
}

void rtp_hangup(int index) {
  call_port* found = timer_port(index, "RTP Timeout: Call %d not found");
  if (!found) return;
  call_port& port = *found;
  mutex_guard guard(srv_run_mutex, "rtp_hangup", __LINE__);
  if (port.empty()) return;  // released meanwhile: its timers are cancelled

  if (port.disconnect_reason == "forced_cleanup") {
    erase_call_port(index);
    if (log_enabled(log_media, 5))
      log_line(log_media, 5,
               str_format("The call port %d was erased forcefully", str::arg_int(index)));
    return;
  }

  int64_t remaining = remaining_ns(port, rtimestamp::now());
  if (remaining > 0) {
    // Media or RTCP still arrives: look again when it would have been quiet
    // for the whole time-out.
    port.rtp_timer.callback(sip_timeout_queue, remaining, callback_argument(rtp_hangup, index));
    if (wanted(port, 8))
      port_line(
          port, 8,
          str_format("rtp_hangup: call port %d, too early to disconnect", str::arg_int(index)));
    return;
  }

  str reason;
  if (port.hangup_tone) {
    port.bye_reason = bye_reason_busy_tone;
    reason = "busy";
    if (wanted(port, 5))
      port_line(port, 5,
                str_format("Tone: Hangup tone detected on call from %s to %s",
                           str::arg_str(port.local_party.addr_spec().get_user()),
                           str::arg_str(port.remote_party.addr_spec().get_user())));
  } else if (port.media_timeout_notice == 1 && !port.connect_time.empty()) {
    if (port.t38_active) {
      if (wanted(port, 4))
        port_line(port, 4,
                  "Looks like a fax call. Need not generate the RTP hangup email for this...");
    } else if (port.media.packets_sent > 0) {
      port.bye_reason = bye_reason_no_media;
      reason = "nomedia";
      if (wanted(port, 5)) port_line(port, 5, "RTP timeout");
      rtp_timeout_mail(port, true);
    } else {
      port.bye_reason = bye_reason_media_timeout;
      reason = "oneway";
      if (wanted(port, 5)) port_line(port, 5, "Unconnected call");
      rtp_timeout_mail(port, false);
    }
  }
  disconnect_call_port(port, reason);
  port.sending_media = 0;
}

void ring_timer_expired(int index) {
  call_port* port = get_call_port(index);
  if (!port) return;
  mutex_guard guard(srv_run_mutex, "ring_timer_expired", __LINE__);
  if (port->empty()) return;
  disconnect_call_port(*port, "timeout");
}

void arm_duration_timer(call_port& port, int seconds, str const& label) {
  mutex_guard guard(srv_run_mutex, "arm_duration_timer", __LINE__);
  port.duration_label = label;
  port.duration_timer.callback(sip_timeout_queue, sec_to_ns(seconds),
                               callback_argument(duration_expired, port.index));
}

void duration_expired(int index) {
  call_port* found = timer_port(index, "Maximum call duration: Call %d not found");
  if (!found) return;
  call_port& port = *found;
  mutex_guard guard(srv_run_mutex, "duration_expired", __LINE__);
  if (port.empty()) return;
  if (wanted(port, 5))
    port_line(
        port, 5,
        str_format("%s on %s", str::arg_str(port.duration_label), str::arg_str(port.call_id)));
  port.bye_reason = bye_reason_max_duration;
  port.state_code = 580;
  disconnect_call_port(port, "duration");
}

void drop_call_for_cpu(int index, int usage, int threshold, int calls) {
  call_port* found = timer_port(index, "Resouce Exhaustion: Call %d not found");
  if (!found) return;
  call_port& port = *found;
  mutex_guard guard(srv_run_mutex, "drop_call_for_cpu", __LINE__);
  port.bye_reason = bye_reason_resource;
  disconnect_call_port(port, "resource");
  if (log_wanted_domain(log_media, 1, port.domain_id))
    log_line_domain(
        log_media, 1, port.domain_id,
        str_format("Media CPU usage %d, threshold %d: Dropping call %d, last_numcalls %d",
                   str::arg_int(usage), str::arg_int(threshold), str::arg_int(index),
                   str::arg_int(calls)));
  port.sending_media = 0;
}

void set_dialog_timer(call_port& port, int delay_ms, str const& name, str const& argument) {
  mutex_guard guard(srv_run_mutex, "set_dialog_timer", __LINE__);
  // Scheduling the timer of an existing name moves it: the replacement wins.
  port.dialog_timer_calls[name] = {rtimestamp::now() + ms_to_ns(delay_ms > 0 ? delay_ms : 0),
                                   argument};
  port.dialog_timers[name].callback(
      sip_timeout_queue, ms_to_ns(delay_ms),
      callback_argument(dialog_timer_expired, str_format("%d", str::arg_int(port.index)), name,
                        argument));
}

void dialog_timer_expired(str const& index_text, str const& name, str const& argument) {
  int index = index_text.is_number() ? index_text.to_int() : -1;
  call_port* port = get_call_port(index);
  if (!port) return;
  mutex_guard guard(srv_run_mutex, "dialog_timer_expired", __LINE__);
  auto it = port->dialog_timers.find(name);
  if (port->empty() || it == port->dialog_timers.end()) return;
  port->dialog_timers.erase(it);
  out_dialog_timout_report(index, name, argument);
}

void clear_dialog_timer(call_port& port, str const& name) {
  mutex_guard guard(srv_run_mutex, "clear_dialog_timer", __LINE__);
  port.dialog_timers.erase(name);
}

}  // namespace vantrel
