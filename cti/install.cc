// The entries cti fills in the hook groups of the server loop, the web
// server, the page templates and the configuration loader: the SOAP
// administration dispatcher, the CSTA request handlers, the monitor table
// and the configuration documents.
#include "cti/install.h"

#include "call_control/neighbours.h"
#include "config/hooks.h"
#include "cti/config_loading.h"
#include "cti/csta_calls.h"
#include "cti/csta_events.h"
#include "cti/csta_features.h"
#include "cti/csta_frames.h"
#include "cti/csta_monitors.h"
#include "cti/csta_queries.h"
#include "cti/csta_sessions.h"
#include "cti/soap_admin.h"
#include "server/hooks.h"
#include "sip/registrar/control/neighbours.h"
#include "web/server/hooks.h"
#include "web/templates/neighbours.h"

namespace vantrel {

void install_cti_hooks() {
  web_cti_hooks hooks = web_cti_hook.installed();
  hooks.soap_admin_request = soap_admin_request;
  hooks.csta_session_valid = csta_session_valid;
  hooks.csta_error_frame = csta_invalid_session_reply;
  hooks.csta_start_application_session = csta_start_application_session;
  hooks.csta_stop_application_session = csta_stop_application_session;
  hooks.csta_reset_application_session_timer = csta_reset_application_session_timer;
  hooks.csta_get_switching_function_caps = csta_get_switching_function_caps;
  hooks.csta_get_csta_features = csta_get_csta_features;
  hooks.csta_snapshot_device = csta_snapshot_device;
  hooks.csta_get_switching_function_devices = csta_get_switching_function_devices;
  hooks.csta_monitor_start = csta_monitor_start;
  hooks.csta_monitor_stop = csta_monitor_stop;
  hooks.csta_get_mwi = csta_get_mwi;
  hooks.csta_set_mwi = csta_set_mwi;
  hooks.csta_get_dnd = csta_get_dnd;
  hooks.csta_set_dnd = csta_set_dnd;
  hooks.csta_get_forwarding = csta_get_forwarding;
  hooks.csta_set_forwarding = csta_set_forwarding;
  hooks.csta_alternate_call = csta_alternate_call;
  hooks.csta_answer_call = csta_answer_call;
  hooks.csta_clear_connection = csta_clear_connection;
  hooks.csta_consultation_call = csta_consultation_call;
  hooks.csta_deflect_call = csta_deflect_call;
  hooks.csta_hold_call = csta_hold_call;
  hooks.csta_make_call = csta_make_call;
  hooks.csta_reconnect_call = csta_reconnect_call;
  hooks.csta_retrieve_call = csta_retrieve_call;
  hooks.csta_single_step_transfer_call = csta_single_step_transfer_call;
  hooks.csta_transfer_call = csta_transfer_call;
  hooks.csta_get_agent_state = csta_get_agent_state;
  hooks.csta_get_presence_state = csta_get_presence_state;
  hooks.csta_get_logical_device_information = csta_get_logical_device_information;
  // Picking up and sending digits are not served over a connection.
  for (auto entry : {&web_cti_hooks::csta_generate_digits,
                     &web_cti_hooks::csta_directed_pickup_call,
                     &web_cti_hooks::csta_unsupported_request}) {
    hooks.*entry = csta_not_supported;
  }
  web_cti_hook.install(hooks);
  install_entry(cti_hook, &cti_hooks::declare_csta_table, &csta_setup_monitor_table);
  install_entry(
      cti_hook, &cti_hooks::csta_monitor_table,
      +[]() -> table const* { return &csta_monitor_table; });
  install_entry(call_cti_hook, &call_cti_hooks::csta_call_event, &csta_call_event);
  install_entry(registrar_cti_hook, &registrar_cti_hooks::csta_notify_settings,
                &csta_notify_settings);
  install_entry(templates_cti_hook, &templates_cti_hooks::csta_session_rows, &csta_session_rows);
  install_entry(cti_hook, &cti_hooks::on_config_available, &on_config_available);
  install_entry(config_loader_hook, &config_loader_hooks::on_config_available,
                &on_config_available);
}

}  // namespace vantrel
