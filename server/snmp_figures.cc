// The figures the SNMP agent answers: table counts, the subsystems'
// counters, memory and uptime.
#include <algorithm>

#include "config/schema.h"
#include "foundation/format.h"
#include "engine_control/security.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "server/snmp.h"
#include "server/startup.h"

namespace vantrel {

namespace {

// The counters kept by other subsystems, through their owners' hooks; an
// absent owner counts 0.
uint32_t subsystem_counter(int id) {
  switch (id) {
    case snmp_calls_unconnected:
      return call_hook(call_control_hook, &call_control_hooks::calls_unconnected);
    case snmp_calls_connected:
      return call_hook(call_control_hook, &call_control_hooks::calls_connected);
    case snmp_media_load:
      return call_hook(sip_transport_hook, &sip_transport_hooks::media_load);
    case snmp_emails_sent:
      return call_hook(clients_hook, &clients_hooks::emails_sent);
    case snmp_emails_failed:
      return call_hook(clients_hook, &clients_hooks::emails_failed);
    case snmp_email_last_failed:
      return call_hook(clients_hook, &clients_hooks::email_last_failed);
    case snmp_sip_received:
      return call_hook(sip_transport_hook, &sip_transport_hooks::sip_packets_received);
    case snmp_sip_sent:
      return call_hook(sip_transport_hook, &sip_transport_hooks::sip_packets_sent);
    case snmp_rtp_timeouts:
      return static_cast<uint32_t>(rtp_timeout_count.load());
    case snmp_call_timeouts:
      return static_cast<uint32_t>(call_timeout_count.load());
    default:
      return 0;
  }
}

}  // namespace

int snmp_read_figure(int id, int trunk, uint32_t& value) {
  auto count = [](table const& t) { return static_cast<uint32_t>(t.size()); };
  str const trunk_id = str_format("%d", str::arg_int(trunk));
  switch (id) {
    case snmp_calls:
      value = count(tables::cobjs);
      return 1;
    case snmp_registrations:
      value = count(tables::registrations);
      return 1;
    case snmp_messages:
      value = count(tables::messages);
      return 1;
    case snmp_memory:
      value = str_get_stats().allocated_size;
      return 1;
    case snmp_legs:
      value = count(tables::legs);
      return 1;
    case snmp_uptime: {
      int64_t const ns = rtimestamp::now().ns() - start_time.ns();
      value = start_time.empty() || ns < 0 ? 0 : static_cast<uint32_t>(ns / 1000000000);
      return 1;
    }
    case snmp_idle_registrations:
      value = static_cast<uint32_t>(tables::registrations.count("event", str()));
      return 1;
    case snmp_trunk_legs:
    case snmp_trunk_status:
      if (!tables::trunks.has_row(trunk)) {
        if (log_enabled(log_snmp, 8)) {
          log_add_message(log_snmp, 8, 0,
                          str_format("SNMP: Invalid trunk %d for SNMP id %d", str::arg_int(trunk),
                                     str::arg_int(id)));
        }
        return 0;
      }
      if (id == snmp_trunk_legs) {
        value = static_cast<uint32_t>(tables::legs.count("trunk", trunk_id));
        return 1;
      }
      if (tables::trunks.get(trunk, "type") != "register") {
        if (log_enabled(log_snmp, 8)) {
          log_add_message(log_snmp, 8, 0,
                          str_format("SNMP: Invalid trunk type for SNMP id %d", str::arg_int(trunk)));
        }
        return 0;
      }
      value = static_cast<uint32_t>(std::max(0, tables::trunks.get(trunk, "status").to_int()));
      return 1;
    default:
      value = subsystem_counter(id);
      return 1;
  }
}

}  // namespace vantrel
