// The figures the SNMP agent answers: table counts, the subsystems'
// counters, memory and uptime.
#include <algorithm>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/snmp.h"
#include "server/startup.h"

namespace vantrel {

uint32_t (*snmp_counter_reader[snmp_id_limit + 1])() = {};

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
      value = snmp_counter_reader[id] ? snmp_counter_reader[id]() : 0;
      return 1;
  }
}

}  // namespace vantrel
