#pragma once
// Entry points of the subsystems above the server core, one group per owner
// (the folder that provides them). Each owner fills its whole group in its
// `install_<owner>_hooks()`, which install_program_hooks
// (server/program_hooks.cc) calls before `server_main`; the server core
// calls every entry through `call_hook` (foundation/hooks.h), which falls
// back to the default: nothing at all (the step is skipped, a result reads
// as 0 or empty), or as noted a function of this layer. Installed before the worker threads start; read
// without a lock afterwards.

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/email_text.h"
#include "foundation/hooks.h"
#include "foundation/str.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

class table;

struct http_request;

// Owner sip/transport: the SIP and RTP threads, the call-leg array and the
// SIP listeners.
struct sip_transport_hooks {
  // Builds the array of call legs; runs before anything refers to a leg.
  void (*make_call_ports)() = nullptr;
  // Thread functions (never return). The SIP thread also serves the
  // resolver's query sockets.
  void (*run_pbxsrv_sip)() = nullptr;
  void (*run_pbxsrv_sip_timer)() = nullptr;
  void (*run_pbxsrv_rtp)() = nullptr;
  // SIP datagrams and connection texts sent under the engine lock leave once
  // it is let go, from start_sip_output_queues on; stop_sip_output_queues
  // sends the datagrams that still wait (graceful stop).
  void (*start_sip_output_queues)() = nullptr;
  void (*stop_sip_output_queues)() = nullptr;
  // (Re)opens the SIP listeners on the configured ports.
  void (*sip_set_port)() = nullptr;
  // Counters for SNMP: the media thread's load in percent, SIP messages
  // received and sent (low 32 bits).
  uint32_t (*media_load)() = nullptr;
  uint32_t (*sip_packets_received)() = nullptr;
  uint32_t (*sip_packets_sent)() = nullptr;
};
extern hook_set<sip_transport_hooks> sip_transport_hook;

// Owner call_legs.
struct call_legs_hooks {
  // Opens the multicast sockets of the call legs.
  void (*open_mcast_sockets)() = nullptr;
};
extern hook_set<call_legs_hooks> call_legs_hook;

// Owner engine_control: the control side of the engine protocol. The
// library lies below the server core: each entry defaults to its writer
// (tests install recorders); its counters are read directly.
struct engine_control_hooks {
  void (*post_reset)() = nullptr;
  void (*post_refresh_trunk_registration)() = nullptr;
  void (*post_replicate_domains)() = nullptr;
};
extern hook_set<engine_control_hooks> engine_control_hook;

// Owner call_control.
struct call_control_hooks {
  // Frees the CO line a leg of the previous run held and tells the line's
  // watchers. Installed: call control's release_co_line.
  void (*release_co_line)(int leg) = nullptr;
  // Counters for SNMP: calls removed unconnected and connected.
  uint32_t (*calls_unconnected)() = nullptr;
  uint32_t (*calls_connected)() = nullptr;
};
extern hook_set<call_control_hooks> call_control_hook;

// A graceful stop (SIGTERM, SIGINT): entries of two owners, each
// installing its own with install_entry: call control (calls) and
// sip/registrar (trunks). Each takes the lock it needs.
struct stop_hooks {
  // Asks the engine to end every call as its state asks (BYE for an answered
  // one, CANCEL for one that rings elsewhere, a final answer to one not yet
  // answered); the number of calls.
  int (*end_all_calls)() = nullptr;
  // The calls not ended yet (their records are written as they end).
  int (*calls_left)() = nullptr;
  // A REGISTER with expiry 0 for every registered trunk, whose refresh
  // stops; the number sent.
  int (*unregister_trunks)() = nullptr;
  // The trunks whose REGISTER with expiry 0 is not answered yet.
  int (*trunks_unregistering)() = nullptr;
};
extern hook_set<stop_hooks> stop_hook;

// Owner media/codecs.
struct codecs_hooks {
  // Builds the codec table.
  void (*register_codecs)() = nullptr;
};
extern hook_set<codecs_hooks> codecs_hook;

// Owner media/files.
struct audio_files_hooks {
  // The audio-file thread (never returns).
  void (*audio_func)() = nullptr;
};
extern hook_set<audio_files_hooks> audio_files_hook;

// Owner routing/records: the call-quality (MOS) graph of the day.
struct records_hooks {
  // The BMP picture of a graph (0, 0, 0: the system's graph of the day).
  str (*mos_graph_image)(int trunk, int extension, int mark_now) = nullptr;
  // Starts the system graph afresh (after the daily report).
  void (*clear_system_mos_graph)() = nullptr;
};
extern hook_set<records_hooks> records_hook;

// Owner routing/outbound.
struct routing_hooks {
  // Releases the CO lines whose time stamp is too old.
  void (*check_free_colines)() = nullptr;
};
extern hook_set<routing_hooks> routing_hook;

// Owner apps/voicemail: voice mail and notifications.
struct voicemail_hooks {
  // domain (-1: the whole system), event setting index, subject, text,
  // attachment.
  void (*send_event_notification)(int domain, int event, str const& subject, str const& text,
                                  str const& attachment) = nullptr;
  // No default: the path is empty without the owner.
  str (*personal_greeting_file)(int account, str const& name) = nullptr;
  // The daily performance e-mail with its five BMP pictures (performance,
  // calls, registrations, MOS, traffic). No default: nothing is sent.
  void (*send_performance_email)(str const& recipients, str const& performance, str const& calls,
                                 str const& registrations, str const& mos,
                                 str const& traffic) = nullptr;
  // The midnight mails: a domain's call history (recipients, the domain's
  // cdr_as_att), its status report, an account's call records (flag 0 at
  // the account's cdr_time, 1 at midnight), and the extension-status notice
  // after a nightly reset. No defaults: nothing is sent without the
  // owner.
  void (*email_call_history)(int domain, str const& recipients, str const& as_attachment) = nullptr;
  void (*send_domain_report_email)(int domain, str const& recipient) = nullptr;
  void (*send_account_cdr_email)(int domain, int account, str const& recipients, int flag,
                                 str const& as_attachment) = nullptr;
  void (*send_extension_status)(int account, int flag) = nullptr;
};
extern hook_set<voicemail_hooks> voicemail_hook;

// Owner apps/group: group call features.
struct group_features_hooks {
  void (*conference_schedule_tick)() = nullptr;
};
extern hook_set<group_features_hooks> group_features_hook;

// Owner apps/features: phone features.
struct phone_features_hooks {
  void (*schedule_wakeup_calls)() = nullptr;
  // Updates the time-controlled service flags; seconds to the next
  // wall-clock multiple of 15 (1..15). Without it the timer re-arms with 15.
  int (*service_flag_tick)() = nullptr;
  void (*start_scheduled_calls)() = nullptr;
};
extern hook_set<phone_features_hooks> phone_features_hook;

// Owner web/server: the HTTP server and its store of built-in files.
struct web_hooks {
  // Makes the store of built-in files available to `get_file`.
  void (*register_builtin_files)() = nullptr;
  // A web file at system level: the override row, the file on disk, else
  // the built-in one; empty when there is none (then also logged).
  str (*get_file)(str const& name) = nullptr;
  void (*load_dictionary)(str const& name, str const& text) = nullptr;
  // A number as typed (digits, a leading "+" and the separators - ( )
  // blank / .) in the domain's global form; any other text unchanged.
  // Without the owner the result is empty.
  str (*clean_phone_number)(int domain, str const& number) = nullptr;
  // Runs the connection's protocol on bytes just received. Without it
  // received bytes are dropped.
  void (*on_input)(http_request& request, str const& data) = nullptr;
  // (Re)arms the idle time-out: at accept, before received bytes are
  // handled, and whenever queued output or a streamed file moved. Without
  // it connections do not time out.
  void (*arm_idle_timeout)(http_request& request) = nullptr;
  // Up to 30,000 bytes of `stream_file`; empty at its end, which closes it.
  str (*next_file_chunk)(http_request& request) = nullptr;
  // HTTP requests handled so far (low 32 bits), for the traffic graph.
  uint32_t (*http_request_count)() = nullptr;
  // At start, with the settings and dictionary loaded, before the ports
  // serve: the web server's own preparations (the first log-in of an
  // administrator without a password). Without it nothing is prepared.
  void (*before_serving)() = nullptr;
};
extern hook_set<web_hooks> web_hook;
// A web file through the hook (the shorthand every caller uses).
str server_get_file(str const& name);

// Owner admin: domains, accounts and trunks as data. No entry has a
// default: admin installs every one (without it lookups read 0 or empty and
// the writers do nothing). The entries carry no session: admin works as the
// system's administrator in the domain concerned.
struct accounts_hooks {
  void (*init_trunks)() = nullptr;
  void (*set_account_setting)(int account, str const& column, str const& value) = nullptr;
  void (*delete_account)(int account) = nullptr;
  void (*remove_account_alias)(int alias) = nullptr;
  // Deletes the registration's `regidx` rows, then its row and file.
  void (*delete_registration)(int row) = nullptr;
  // Creates a new domain with its defaults (the default domain at start-up);
  // its id, or 0 when a name is invalid or taken.
  int (*save_domain)(str const& primary, str const& aliases) = nullptr;
  // Brings the domain's stored numbers into its global form.
  void (*reformat_domain_numbers)(int domain, int with_trunks) = nullptr;
  // Applies a domain's log-level text to its own log.
  void (*parse_log_levels)(int domain, str const& text) = nullptr;
  // Removes the files named in `wipers` (those of the context "record"
  // stay), then empties the table.
  void (*remove_temporary_files)() = nullptr;
  // Notes the file for removal under the context (the `wipers` row of that
  // name, else a new one of the domain); the row is written at once.
  void (*add_wiper)(int domain, str const& context, str const& file) = nullptr;
  // Removes every file noted under the context and its row.
  void (*wipe_context_files)(str const& context) = nullptr;
  // The lookups below serve every control-side layer (the registrar's control
  // side, routing, applications).
  // The domain of a host name: the `domain_alias` row of the lower-cased
  // name, else the domain holding "localhost"; 0 when there is neither.
  int (*find_domain)(str const& name) = nullptr;
  // The account of that name in the domain; disabled accounts are not found.
  int (*find_account)(int domain, str const& name) = nullptr;
  // A From or To value: the domain of its URI host (find_domain) and the
  // account of its URI user there, in the domain's global number form; 1
  // when an account was found. `domain` is set even then.
  int (*find_account_by_header)(str const& text, int& account, int& domain) = nullptr;
  // Deletes every `registrations` row whose column holds the value, each
  // through delete_registration.
  void (*delete_registrations_where)(str const& column, str const& value) = nullptr;
  // A column of the account's `extensions` row; empty for other accounts.
  str (*get_extension_value)(int account, str const& column) = nullptr;
  int (*is_account_disabled)(int account) = nullptr;
  int (*is_extension)(int account) = nullptr;
};
extern hook_set<accounts_hooks> accounts_hook;

// Owner cti: CTI and the SOAP administration interface.
struct cti_hooks {
  void (*declare_csta_table)() = nullptr;
  // The CSTA monitor table, for the memory report; without an owner the
  // report shows an empty table.
  table const* (*csta_monitor_table)() = nullptr;
  // Loads the configuration commands of a fetched answer.
  void (*on_config_available)(str const& key, int status, str const& body) = nullptr;
};
extern hook_set<cti_hooks> cti_hook;

// Owner provisioning: phone provisioning.
struct provisioning_hooks {
  void (*load_pnp_vendors)(str const& text) = nullptr;
  void (*load_pnp_ringtones)(str const& text) = nullptr;
  void (*load_pnp_dialplans)(str const& text) = nullptr;
  // A global number as the domain's users read it; other texts unchanged.
  str (*format_number_for_display)(int domain, str const& number) = nullptr;
  // TFTP: a datagram of a listening socket whose source the access list
  // admits; the sockets of the running transfers (in port order) for the
  // loop's poll; a datagram of one of them, by the transfer's local port.
  void (*tftp_request)(udp& socket, str const& data, ip_port const& source) = nullptr;
  void (*tftp_transfer_sockets)(std::vector<udp>& sockets) = nullptr;
  void (*tftp_transfer_packet)(int port, str const& data, ip_port const& source) = nullptr;
  // Number forms: the global form ("+", country code, national number) by a
  // country and an area code or by a domain's own, and back to the dialling
  // form of a domain; texts that are no such number unchanged. Without the
  // owner every number form (and the display form above) is empty.
  str (*to_global_number)(str const& country_code, str const& area_code,
                          str const& number) = nullptr;
  str (*global_number_of_domain)(int domain, str const& number) = nullptr;
  str (*global_to_dialable)(int domain, str const& number) = nullptr;
  // The phone maker's redirection service (provisioning/redirect_client.h):
  // an account's MAC list registered (1) or withdrawn (0), the MACs of an
  // account about to be deleted withdrawn, every known MAC registered
  // again. Callers hold ctrl_run_mutex; without the owner nothing is sent.
  void (*prov_redirect_account_macs)(int account, str const& macs, int register_them) = nullptr;
  void (*prov_redirect_delete_account)(int account) = nullptr;
  void (*prov_redirect_sync_all)() = nullptr;
};
extern hook_set<provisioning_hooks> provisioning_hook;

// A queued HTTP request's answer, on the control timer thread under
// ctrl_run_mutex: the caller's context, the host and path as queued, the
// status code (0 when no status line came), the de-chunked body and the
// header lines. The arguments live only during the call.
using webclient_callback = void (*)(str const& context, str const& host, str const& path,
                                    int code, str const& body,
                                    std::vector<namepair> const& headers);

// Owner clients: the external service clients.
struct clients_hooks {
  // Thread functions (never return).
  void (*run_email_client)() = nullptr;
  void (*run_web_client)() = nullptr;
  // The HTTP client's queue (clients/http_client.h); callers hold
  // ctrl_run_mutex. A queued request gets exactly one callback (which may be
  // null: then nothing is called); a refused one (empty host, full queue,
  // an address that does not split) only a log line. Without the client
  // nothing is queued. `scheme` is "https" (exactly) or plain HTTP;
  // `headers` are extra lines, each ending in CR LF.
  void (*http_client_request)(int domain, str const& context, str const& scheme,
                              str const& host, str const& path, str const& method,
                              str const& body, str const& headers,
                              webclient_callback callback) = nullptr;
  // Writes `text` whole over a TCP connection to "host:port"; the callback
  // gets 200, or 0 when the connection or the write failed.
  void (*plain_client_request)(int domain, str const& context, str const& host, str const& text,
                               webclient_callback callback) = nullptr;
  // Queues a GET of an "http://" or "https://" URL; the callback gets the
  // key, the status (0 without an answer) and the body.
  void (*http_client_get_url)(int domain, str const& key, str const& url,
                              void (*callback)(str const& key, int status,
                                               str const& body)) = nullptr;
  // Requests waiting for the worker, and answers waiting for delivery.
  int (*web_requests_size)() = nullptr;
  int (*web_responses_size)() = nullptr;
  void (*activesync_timer_sync)(int seconds) = nullptr;
  // Counters for SNMP: e-mails sent and given up, 1 when the last failed.
  uint32_t (*emails_sent)() = nullptr;
  uint32_t (*emails_failed)() = nullptr;
  uint32_t (*email_last_failed)() = nullptr;
  // E-mail (clients/email_spool.h, clients/email_templates.h); callers hold
  // ctrl_run_mutex. Without the client nothing is sent (0).
  int (*send_email)(int domain, str const& from, str const& to, str const& user,
                    str const& password, str const& body, email_headers const& headers) = nullptr;
  int (*send_email_to_address)(int domain, str const& to, str const& body,
                               email_headers const& headers) = nullptr;
  int (*send_email_to_user)(int account, str const& body, email_headers const& headers) = nullptr;
  void (*set_email_source)(int domain, std::map<str, str>& variables) = nullptr;
  str (*render_email_template)(str const& text, std::map<str, str>& variables, str const& page,
                               email_headers& headers) = nullptr;
};
extern hook_set<clients_hooks> clients_hook;

// Owner server (statistics.h): the usage statistics. Installed by
// install_server_hooks; tests of the server loop install counters.
struct statistics_hooks {
  void (*init_statistics)() = nullptr;
  // Samples: graph name ("" system-wide), time, two values.
  void (*stat_set_max_named)(str const& name, int64_t time, int a, int b) = nullptr;
  void (*stat_set_max)(int64_t time, int a, int b) = nullptr;
};
extern hook_set<statistics_hooks> statistics_hook;

// Owner server (midnight.h): the midnight jobs. Installed by
// install_server_hooks, so that tests that start threads start no
// midnight thread.
struct midnight_hooks {
  // The midnight-events thread (never returns).
  void (*run_midnight_events)() = nullptr;
};
extern hook_set<midnight_hooks> midnight_hook;

// Owner config (config/backup.h): the default configuration. The group
// lies below us, so its default is config's own restore_default_config; it
// stays a group so that tests of the first start can count restores.
struct backup_hooks {
  // Restores the default configuration archive (which ends in
  // system_restart); 1 when it was found and applied.
  int (*restore_default_config)() = nullptr;
};
extern hook_set<backup_hooks> backup_hook;

}  // namespace vantrel
