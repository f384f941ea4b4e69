// Installs the SIP transport into the hook groups of the layers below it.
#include "sip/transport/install.h"

#include "config/run_mutex.h"
#include "engine_control/browser_phone.h"
#include "engine_control/dialog_events.h"
#include "server/hooks.h"
#include "sip/message/hooks.h"
#include "sip/transport/cpu_meter.h"
#include "sip/transport/datagram_queue.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/media_thread.h"
#include "sip/transport/sip_ports.h"
#include "sip/transport/sip_thread.h"

namespace vantrel {

namespace {

// The restart after a restore runs on the control half.
void reopen_sip_ports() {
  mutex_guard guard(srv_run_mutex, "reopen_sip_ports", __LINE__);
  sip_set_port();
}

uint32_t media_load() {
  int cpu = 0;
  int calls = 0;
  get_cpu_usage(cpu, calls);
  return static_cast<uint32_t>(cpu);
}

uint32_t received_figure() { return static_cast<uint32_t>(sip_packets_received()); }
uint32_t sent_figure() { return static_cast<uint32_t>(sip_packets_sent()); }

}  // namespace

void install_sip_transport_hooks() {
  sip_transport_hook.install({
      .make_call_ports = make_call_ports,
      .run_pbxsrv_sip = run_pbxsrv_sip,
      .run_pbxsrv_sip_timer = run_pbxsrv_sip_timer,
      .run_pbxsrv_rtp = run_pbxsrv_rtp,
      .start_sip_output_queues = start_sip_output_queues,
      .stop_sip_output_queues = stop_sip_output_queues,
      .sip_set_port = reopen_sip_ports,
      .media_load = media_load,
      .sip_packets_received = received_figure,
      .sip_packets_sent = sent_figure,
  });
  local_identity_hook.install({.sip_identity = sip_identity});
  // A leg the transport ends (time-out, refusal) and SIP texts signalled
  // through the control protocol reach call control as engine events.
  control_event_hook.install({.out_dialog_hangup = out_dialog_hangup,
                              .out_sip_response = out_sip_response});
}

}  // namespace vantrel
