// The memory and object report.
#include "server/meminfo.h"

#include "config/schema.h"
#include "crypto/tls.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timeout.h"
#include "net/interfaces.h"
#include "engine_control/queues.h"
#include "net/address_list.h"
#include "server/hooks.h"

namespace vantrel {

char const* const meminfo_labels[meminfo_count_lines] = {
    "call_port_index", "sip_connections",  "ip_adr_cache",      "reg_ins",
    "ipadr2regs",      "confmixs",         "sip_connection_objects", "pending_packets",
    "srvtrunks",       "log_entries",      "dialog_cseqs",      "srv_queue",
    "publishers",      "moh_rtps",         "tls_sessions",      "ringtone_entries",
    "pnp_entries",     "pnp_prefix",       "pnp_user_agent",    "ctrl_queue",
    "sessions",        "web_requests",     "web_responses",     "current_ajax_acd_agents",
    "current_ajax_acd_calls", "authentication_failures", "authentication_list",
    "sip_thread_queue", "rtp_thread_queue", "http_thread_queue", "callback_objects",
    "timeout_objects",
};

namespace {

int count_log_entries() {
  mutex_guard guard(log_mutex, "get_meminfo", __LINE__);
  return log_entries_size();
}

int count_tls_sessions() {
  mutex_guard guard(tls_sessions_mutex, "get_meminfo", __LINE__);
  return sessions_size();
}

}  // namespace

int (*meminfo_counter[meminfo_count_lines])() = {
    nullptr, nullptr, ip_adr_cache_size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    count_log_entries, nullptr, pbxsrv_queue_size, nullptr, nullptr, count_tls_sessions, nullptr,
    nullptr, nullptr, nullptr, control_queue_size, nullptr,
    [] { return call_hook(clients_hook, &clients_hooks::web_requests_size); },
    [] { return call_hook(clients_hook, &clients_hooks::web_responses_size); }, nullptr, nullptr,
    authentication_failures_size, authentication_list_size, [] { return sip_timeout_queue.size(); }, [] { return rtp_timeout_queue.size(); },
    [] { return ctrl_timeout_queue.size(); }, [] { return callback_objects.load(); },
    [] { return timeout_objects.load(); },
};

str table_statistics(table const& t) { return t.memory_info(); }

str get_meminfo() {
  str out;
  for (int i = 0; i < meminfo_count_lines; i++) {
    int const value = meminfo_counter[i] ? meminfo_counter[i]() : 0;
    out += str_format("%S: %d\r\n", str::arg_cstr(meminfo_labels[i]), str::arg_int(value));
  }
  struct labelled {
    char const* label;
    char const* table_name;
  };
  static labelled const lines[] = {
      {"domains", "domains"},       {"domain_alias", "domain_alias"}, {"users", "users"},
      {"user_alias", "user_alias"}, {"extensions", "extensions"},     {"attendants", "attendants"},
      {"auto_callbacks", "autocallback"}, {"callingcards", "callingcards"}, {"hunts", "hunts"},
      {"hoots", "hoots"},           {"srvflags", "srvflags"},         {"ivrnodes", "ivrnodes"},
      {"acds", "acds"},             {"conferences", "conferences"},   {"schedules", "schedules"},
      {"wipers", "wipers"},         {"registrations", "registrations"}, {"regidx", "regidx"},
      {"dial_plan", "dial_plan"},   {"dial_plan_entry", "dial_plan_entry"}, {"calls", "cobjs"},
      {"legs", "legs"},             {"trunk_cdr", "cdrt"},            {"ext_cdr", "cdre"},
      {"ivr_cdr", "cdri"},          {"messages", "messages"},         {"adrbook", "adrbook"},
      {"trunks", "trunks"},         {"colines", "colines"},           {"lamps", "lamps"},
      {"mohs", "mohs"},             {"button_lists", "button_lists"}, {"buttons", "buttons"},
      {"pnp_parms", "pnp_parms"},
  };
  for (labelled const& l : lines) {
    out += str_format("%S: %s\r\n", str::arg_cstr(l.label),
                      str::arg_str(table_statistics(table_by_name(l.table_name))));
  }
  // The CSTA monitor table belongs to the CTI code.
  table const* monitors = call_hook(cti_hook, &cti_hooks::csta_monitor_table);
  out += str_format("csta_sessions: %s\r\n",
                    str::arg_str(table_statistics(monitors ? *monitors : tables::fallback)));
  return out;
}

}  // namespace vantrel
