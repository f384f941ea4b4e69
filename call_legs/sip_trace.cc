// The per-port SIP trace.
#include "call_legs/sip_trace.h"

#include <ctime>

#include "call_legs/call_port.h"
#include "call_legs/port_table.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/timezone.h"
#include "sip/transport/packet_trace.h"

namespace vantrel {

namespace {

constexpr int trace_limit = 65535;
constexpr char trace_cut[] = "[...]\r\n";

// The time of an entry line, converted into the zone once a second: the
// conversion cost more than the rest of an entry, and a call adds several
// entries within a second (the INVITE, its 100, the phone's INVITE, ...).
struct trace_clock {
  int64_t utc = -1;
  str zone;
  str text;
};
// Never destroyed: a connection thread may still trace while the program
// exits. Guarded by srv_run_mutex.
trace_clock& kept_trace_time() {
  static auto* kept = new trace_clock;
  return *kept;
}

str const& trace_time_now(str const& zone) {
  int64_t const utc = static_cast<int64_t>(std::time(nullptr));
  trace_clock& kept = kept_trace_time();
  if (utc != kept.utc || zone != kept.zone) {
    kept.text = sip_trace_time(utc, zone);
    kept.utc = utc;
    kept.zone = zone;
  }
  return kept.text;
}

}  // namespace

str sip_trace_time(int64_t utc, str const& zone) {
  time_date_struct t = get_localtime3(utc, zone);
  return str_format("%d/%d/%d %02d:%02d:%02d", str::arg_int(t.year), str::arg_int(t.month),
                    str::arg_int(t.day), str::arg_int(t.hour), str::arg_int(t.minute),
                    str::arg_int(t.second));
}

void add_sip_trace(call_port& port, str const& message, str const& direction, str const& peer,
                   int quiet) {
  mutex_guard guard(srv_run_mutex, "add_sip_trace", __LINE__);
  // The transport hands over a masked copy already; masking here too keeps
  // every other caller from putting an SRTP key into the notices and logs
  // the trace goes to.
  str text = mask_srtp_keys(message);
  if (ctrl_read_registry(setting::sip_log_collection) != "false") {
    if (port.sip_trace.length() <= trace_limit && !text.empty()) {
      str const when = trace_time_now(ctrl_read_registry(setting::timezone));
      port.sip_trace +=
          str_format("%s %s: %s (%d bytes)\r\n", str::arg_str(when), str::arg_str(direction),
                     str::arg_str(peer), str::arg_int(text.length()));
      port.sip_trace += text;
    } else if (port.sip_trace.rightstr(7) != trace_cut) {
      port.sip_trace += trace_cut;
    }
  }
  if (quiet) return;
  if (ctrl_read_registry(setting::log_sip_dialog) == "false" && !on_sip_watchlist(peer)) return;
  if (!log_wanted_domain(log_packet_trace, 5, port.domain_id)) return;
  log_line_domain(log_packet_trace, 5, port.domain_id,
                  str_format("SIP %s %s:", str::arg_str(direction), str::arg_str(peer)), text);
}

void add_sip_trace_by_index(int index, str const& message, str const& direction, str const& peer,
                            int quiet) {
  if (call_port* port = get_call_port(index)) add_sip_trace(*port, message, direction, peer, quiet);
}

}  // namespace vantrel
