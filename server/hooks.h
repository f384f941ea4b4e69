#pragma once
// Entry points of the subsystems above the server core that start-up, the
// server loop and the periodic jobs call. Each owner installs its functions
// in `server_hook` before `server_main` runs (the program's main does that);
// a null entry means the subsystem is absent and its step is skipped, or the
// server core's own minimal behaviour runs where one is named below. Set
// before the worker threads start; read afterwards without a lock.

#include "foundation/str.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

struct server_hooks {
  // ---- start-up ----------------------------------------------------------
  void (*make_call_ports)() = nullptr;
  // Makes the store of built-in files available to `get_file`.
  void (*register_builtin_files)() = nullptr;
  // A web file: the per-domain or on-disk override, else the built-in one.
  // Null: the file under `web_directory` on disk, else the server core's
  // own built-in files ("timezones.xml").
  str (*get_file)(str const& name) = nullptr;
  void (*register_codecs)() = nullptr;
  void (*load_pnp_vendors)(str const& text) = nullptr;
  void (*load_pnp_ringtones)(str const& text) = nullptr;
  void (*load_pnp_dialplans)(str const& text) = nullptr;
  void (*schedule_wakeup_calls)() = nullptr;
  void (*load_dictionary)(str const& name, str const& text) = nullptr;
  void (*open_mcast_sockets)() = nullptr;

  // ---- worker threads (each never returns) --------------------------------
  void (*run_pbxsrv_rtp)() = nullptr;
  // Null: the resolver's own socket service runs in its place.
  void (*run_pbxsrv_sip)() = nullptr;
  void (*run_pbxsrv_sip_timer)() = nullptr;
  void (*run_email_client)() = nullptr;
  void (*run_web_client)() = nullptr;
  void (*run_midnight_events)() = nullptr;
  void (*audio_func)() = nullptr;

  // ---- server loop ----------------------------------------------------------
  void (*declare_csta_table)() = nullptr;
  void (*init_trunks)() = nullptr;
  // domain (-1: the whole system), event setting index, subject, text,
  // attachment.
  void (*send_event_notification)(int domain, int event, str const& subject, str const& text,
                                  str const& attachment) = nullptr;
  void (*post_replicate_domains)() = nullptr;
  void (*init_statistics)() = nullptr;
  void (*tftp_request)(udp& socket, str const& data, ip_port const& source) = nullptr;

  // ---- keep-alive job ---------------------------------------------------------
  // Seconds to the next wall-clock multiple of 15 (1..15). Null: computed
  // here.
  int (*service_flag_tick)() = nullptr;
  // Statistics samples: graph name ("" system-wide), time, two values.
  void (*stat_set_max_named)(str const& name, int64_t time, int a, int b) = nullptr;
  void (*stat_set_max)(int64_t time, int a, int b) = nullptr;
  void (*start_scheduled_calls)() = nullptr;
  void (*check_free_colines)() = nullptr;
  void (*post_refresh_trunk_registration)() = nullptr;
  void (*conference_schedule_tick)() = nullptr;
  void (*activesync_timer_sync)(int seconds) = nullptr;

  // ---- configuration load and restart ---------------------------------------
  void (*remove_temporary_files)() = nullptr;
  void (*reformat_domain_numbers)(int domain, int with_trunks) = nullptr;
  void (*parse_log_levels)(int domain, str const& text) = nullptr;
  // Null: the alias row is deleted, and its account when it was the last.
  void (*remove_account_alias)(int alias) = nullptr;
  str (*format_number_for_display)(int domain, str const& number) = nullptr;
  // Null: the column is written, with the macs and cells rows for mac and
  // cell_dis.
  void (*set_account_setting)(int account, str const& column, str const& value) = nullptr;
  str (*personal_greeting_file)(int account, str const& name) = nullptr;
  // Null: the account's typed row, its aliases and its users row go.
  void (*delete_account)(int account) = nullptr;
  // Null: the registrations row and its regidx rows go.
  void (*delete_registration)(int row) = nullptr;
  void (*release_co_line)(int leg) = nullptr;
  void (*post_reset)() = nullptr;
  void (*sip_set_port)() = nullptr;
  // Restores the default configuration archive (which ends in
  // system_restart).
  void (*restore_default_config)() = nullptr;
  // Null: a domains row with the name (and no aliases).
  int (*save_domain)(str const& primary, str const& aliases) = nullptr;
  // Queues a GET; the callback later runs on the main thread.
  void (*http_client_get_url)(int domain, str const& key, str const& url,
                              void (*callback)(str const& key, int status,
                                               str const& body)) = nullptr;
  void (*on_config_available)(str const& key, int status, str const& body) = nullptr;
  // Null: the number without - ( ) blank / and '.'.
  str (*clean_phone_number)(int domain, str const& number) = nullptr;
};

extern server_hooks server_hook;

// A web file through the hook, or from disk and the core's built-in files.
str server_get_file(str const& name);

}  // namespace vantrel
