#pragma once
// The engine's SIP trunks: the `trunk` record with its registration
// statistics, the table `srvtrunks` by name and the two index tables (line
// token and REGISTER Call-ID), the trunk's registration identity, the
// identification of incoming requests (`find_trunk`) and the collection of a
// trunk's addresses through the DISCOVER pseudo-request.
// Thread-safety: everything runs under srv_run_mutex (SIP and SIP timer
// threads) except srvtrunks_size, which takes the lock itself.

#include <map>
#include <set>

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "foundation/timeout.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"
#include "sip/registrar/challenge.h"
#include "sip/message/sip_message.h"

namespace vantrel {

class registration_metrics {
 public:
  int interval = 300;      // report interval in seconds
  rtimestamp sent;         // when the outstanding REGISTER left; empty when none
  rtimestamp last_report;
  str registrar;           // host of the last REGISTER's Request-URI
  int last_delay = 0;      // ms from sending to the last final response
  int last_code = 0;
  int delay_sum = 0;       // ms, successful responses since the last report
  int delay_count = 0;
  int successes = 0;
  int failures = 0;        // final responses >= 300
  int timeouts = 0;        // 408 among failures
  int auth_failures = 0;   // 401/407 among failures
};

class trunk {
 public:
  str name;
  str trunk_name;
  str line;
  str type;
  str display_name;
  str account;
  str registrar;
  str username;
  str password;
  str expires;
  str fraction;
  str minimum;
  str address;
  str direction;
  str proxy_require;
  str outbound_proxy;
  str uuid;
  std::set<str> domains;
  std::set<str> dids;
  str country_code;
  str area_code;
  int rfc_rtp = 0;
  int rtcp_xr = 0;
  int rtp_begin = 0;
  int rtp_end = 0;
  int analog = 0;
  int prack = 1;
  int dtmf = 0;
  int use_uuid = 1;
  int domain = 0;
  std::set<str> nonces;
  int nortel_firewall = 0;
  int access_failures = 0;
  registration_metrics metrics;
  int disabled = 0;
  int registered = 0;
  int unregistering = 0;  // a REGISTER with expiry 0 waits for its answer (a stop)
  str cid_update;
  challenge_state auth;  // remembered qop "auth" challenge of the REGISTER
  int reg_state = 0;  // 0 none, 3 DISCOVER sent, 4 DISCOVER timed out, 5 REGISTER sent
  str call_id;
  str from_tag;
  ip_port mapped_address;
  timeout refresh_timer;
  sip_message register_message;
  int keepalive_interval = 0;
  timeout keepalive_timer;
  int keepalive_method = 0;  // 0 none, 2 STUN binding request, 3 CR LF
  std::set<str> trusted_addresses;
  std::set<str> inbound_addresses;
  transport_type flow_transport;
  ip_port flow_address;
  str flow_socket;
  std::set<str> pending_trusted;
  std::set<str> pending_inbound;
  str stun_transaction;  // transaction id of the last STUN keep-alive

  // Writes a log line to the trunk category and, when the trunk belongs to
  // a tenant domain, to that domain's log.
  void log(int level, str const& message) const;
};

using trunk_table = std::map<str, trunk>;
using trunk_index = std::map<str, str>;

// The tables (guarded by srv_run_mutex).
trunk_table& srvtrunks();
trunk_index& trunk_lines();
trunk_index& trunk_call_ids();

// Number of records; takes srv_run_mutex itself.
int srvtrunks_size();
// The record that the index names under `key`, else srvtrunks().end().
trunk_table::iterator find_from_index(trunk_index& index, str const& key);
void index_trunk(trunk const& t, trunk_index& index, str const& key);
// Call-ID, From tag and line token, once per record (no-op with a Call-ID).
void init_trunk_identity(trunk& t);
void set_trunk_line(trunk& t, str const& token);
// 1 and sets reg_state; 0 when the name has no record.
int set_trunk_reg_state(str const& name, int value);
// Counter of outgoing INVITEs given up without a response; nothing for "lo"
// or a name without a record.
void increase_service_access_fail_count(str const& name);
void reset_service_access_fail_count(str const& name);
int get_service_access_fail_count(str const& name);
// Removes a record with its index entries and CSeq counter (no de-registration).
void delete_trunk(str const& name);
// Every trunk removed as delete_trunk does (Reset).
void remove_all_trunks();

// The line token of a trunk name: the first 8 hex digits of HMAC-MD5 over
// the name, keyed with this installation's secret. The secret is 16 random
// bytes kept in the file "trunk.key" of the working folder (mode 0600),
// made at first use; it is never part of the settings.
str trunk_line_token(str const& name);
// Forgets the loaded secret so that the next token reads the file again
// (a restart, for tests).
void trunk_forget_key();

// Identification of a request that belongs to no dialog: the trunk's name
// or the empty text.
str find_trunk(sip_message const& request);
// Starts the collection of the trunk's addresses (DISCOVER) or activates
// them at once when nothing needs resolving.
void send_trunk_discover(trunk& t);
// Calls back from the router while a DISCOVER is resolved.
void add_to_trusted(str const& name, transport_type const& transport, ip_port const& address);
void add_to_inbound(str const& name, str const& text);
// Activates the collected sets and registers a registering trunk; 0 when
// the name has no record.
int finish_trusted_address(str const& name);

// Registration: refuses a disabled trunk with a log line, else gives it
// its identity and collects its addresses (which then registers it).
void start_trunk_registration(trunk& t);
// The refresh timer's callback and RefreshTrunkRegistration's step: sends
// the REGISTER again on a pinned flow, else collects the addresses again.
void refresh_procedure(str const& name);

// Builds the REGISTER from the trunk's fields and sends it (a disabled
// trunk is refused with a log line).
void send_trunk_register(trunk& t);
// The same by name (the end of the address collection); nothing for a
// name without a record.
void send_trunk_register_named(str const& name);
// A stop of the process: every registered trunk sends its REGISTER with
// expiry 0 (RFC 3261 §10.2.2) and refreshes no more; the number sent. The
// final answer (after a challenge, which the transaction layer answers)
// ends the trunk's registration. Both take srv_run_mutex.
int unregister_trunks();
// The trunks whose REGISTER with expiry 0 has no final answer yet.
int trunks_unregistering();
// A response to the trunk's REGISTER (provisional ones are ignored):
// sequence check, flow, firewall option, next nonce, failure retry or
// refresh timer and keep-alive, TrunkStatus.
void handle_trunk_register_response(trunk& t, sip_message const& response);
// The registrar hook's entries: the same by name, the trunk of a REGISTER
// Call-ID, the remembered challenge of that trunk.
void trunk_register_response_named(str const& name, sip_message& response);
str trunk_name_of_call_id(str const& call_id);
challenge_state* trunk_challenge_of_call_id(str const& call_id);

// The registration time a 2xx grants (seconds; 0 for none): the single
// Contact's expires (else the Expires header), the Contact carrying our
// line token, else the smallest non-zero expires of all Contacts.
int trunk_granted_time(sip_message const& response, str const& line);
// Seconds until the refresh: twice the keep-alive interval when the
// refresh doubles as keep-alive, then the fraction (1/256) of the granted
// time raised to the minimum, or half when there is no fraction; never
// below 1 second.
int trunk_refresh_delay(int granted, str const& fraction, str const& minimum, int keepalive_interval,
                        int keepalive_method);

// Keep-alive: the firewall option of a REGISTER response; the choice of
// kind and interval after a 2xx (arms the timer when none is pending); the
// timer's callback; the payload of a kind for a transport.
void check_nortel_firewall(trunk& t, sip_message const& response);
void choose_keep_alive(trunk& t);
void send_keep_alive(str const& name);
str keep_alive_payload(trunk& t);

// Registration metrics: a REGISTER left for `host`; a final response with
// its granted time (the report text that is due, else empty); the text of
// a full or interim report.
void metrics_request_sent(registration_metrics& m, str const& host);
str metrics_on_response(registration_metrics& m, int code, int granted);
str metrics_report(registration_metrics const& m, int full);

// Host and port of "host", "host:port", "[v6]" or "[v6]:port" (port empty
// when absent).
str trunk_hostport_host(str const& text);
str trunk_hostport_port(str const& text);

// What the trunks need of the transport and the layers above.
// install_sip_registrar_hooks installs the transport's counters and
// senders; they have no defaults (without them nothing is sent). The
// status notice and the registration by name default to this folder's own
// functions.
struct trunk_hooks {
  // Transaction layer (owner sip/transport): dialog CSeq counters and
  // sending a request through the router.
  void (*new_dialog_cseq)(str const& call_id, str const& tag) = nullptr;
  void (*delete_dialog_cseq)(str const& call_id, str const& tag) = nullptr;
  void (*send_packet)(sip_message& request) = nullptr;
  // The number the dialog's next request gets; 0 without a counter.
  int (*current_dialog_cseq)(str const& method, str const& call_id, str const& tag) = nullptr;
  // A keep-alive on the pinned flow.
  void (*send_on_interface)(str const& socket, ip_port const& destination, str const& text,
                            transport_type const& transport) = nullptr;
  // TrunkStatus to call control. Default: out_trunk_status.
  void (*trunk_status)(str const& name, str const& message, str const& minor,
                       str const& report) = nullptr;
  // Registration of a trunk by name (owner: trunk registration).
  void (*send_trunk_register)(str const& name) = nullptr;
};
extern hook_set<trunk_hooks> trunk_hook;

}  // namespace vantrel
