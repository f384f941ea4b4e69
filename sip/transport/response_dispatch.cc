// Response dispatch: see response_dispatch.h.
#include "sip/transport/response_dispatch.h"

#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"
#include "sip/transport/internal/leg_log.h"

namespace vantrel {

namespace {

void end_leg(int leg, str const& line, int domain) {
  if (leg_log_enabled(log_sip, 5, domain)) leg_log_line(log_sip, 5, domain, line, str());
  str const reason = call_hook(call_leg_hook, &call_leg_hooks::disconnect_reason, leg);
  str const report = call_hook(call_leg_hook, &call_leg_hooks::quality_report, leg);
  call_hook(control_event_hook, &control_event_hooks::out_dialog_hangup, leg, reason, report);
  call_hook(call_leg_hook, &call_leg_hooks::erase_call_port, leg);
}

}  // namespace

void travel_backward(sip_message& response) {
  if (response.vias.empty() || response.code == 100) return;
  if (response.cseq_method == "REGISTER") {
    srv_run_mutex.must_own("travel_backward", __LINE__);
    str const trunk =
        call_hook(registrar_hook, &registrar_hooks::find_from_index, response.call_id);
    if (!trunk.empty()) {
      call_hook(registrar_hook, &registrar_hooks::trunk_register_response, trunk, response);
      return;
    }
    call_hook(registrar_hook, &registrar_hooks::lync_register_responses, response);
  }
  if (response.cseq_method == "SERVICE")
    call_hook(registrar_hook, &registrar_hooks::lync_service_responses, response);

  int const leg = response.port_index;
  if (leg < 0 || leg >= 512) return;
  response.domain = call_hook(call_leg_hook, &call_leg_hooks::leg_domain, leg);
  call_hook(call_leg_hook, &call_leg_hooks::handle_call_port_response, leg, response);
  if (response.cseq_method == "INVITE" && response.code >= 300 &&
      !call_hook(call_leg_hook, &call_leg_hooks::connected, leg)) {
    end_leg(leg,
            str_format("INVITE Response %d %s: Terminate %s", str::arg_int(response.code),
                       str::arg_str(response.reason), str::arg_str(response.call_id)),
            response.domain);
  } else if (response.cseq_method == "BYE" && response.code >= 200) {
    call_hook(call_leg_hook, &call_leg_hooks::measure_disconnect_delay, leg);
    end_leg(leg, str_format("BYE Response: Terminate %s", str::arg_str(response.call_id)),
            response.domain);
  }
}

}  // namespace vantrel
