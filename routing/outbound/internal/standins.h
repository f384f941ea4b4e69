#pragma once
// Stand-ins for the services of other subsystems (see neighbours.h): each
// does the least that outbound routing needs over the tables, or records
// its call where the real service acts elsewhere. They run under
// ctrl_run_mutex; the records are read by tests under the same lock.

#include <set>
#include <vector>

#include "routing/outbound/neighbours.h"

namespace vantrel {

// ---- account lookups and caller numbers ----
str outbound_standin_get_user_name(int account);
str outbound_standin_get_domain_name(int domain);
int outbound_standin_get_user_domain(int account);
str outbound_standin_get_user_address(int account);
str outbound_standin_get_user_uri(int account, int alias);
str outbound_standin_get_display_name(int account);
str outbound_standin_get_user_from_header(int account, str const& given);
str outbound_standin_get_user_ani(int account);
str outbound_standin_get_trunk_ani(int account, int trunk, int emergency, str const& presented);
int outbound_standin_get_cfr_account(int account);
std::set<int> outbound_standin_get_user_registrations(int account, str const& event);

// ---- web language ----
str outbound_standin_domain_web_language(int domain);

// ---- agent queues, phone features ----
void outbound_standin_notify_account_watchers(int account);

// ---- call control ----
int outbound_standin_create_leg(int inbound, str const& dialog_id, str const& call_id,
                                str const& from, str const& to, int call, int trunk, int secure);
std::set<int> outbound_standin_call_registrations(std::set<int> const& registrations, int call,
                                                  int leg, str const& from, str const& to,
                                                  int account, int extension);
void outbound_standin_route_call_to_account(int account, int dial_plan, int call,
                                            sip_uri const& destination, str const& text1,
                                            str const& text2);
int outbound_standin_account_has_free_line(int account, int mode1, int mode2);
int outbound_standin_dial_plan_of_account(int account);
int outbound_standin_is_emergency_number(int domain, str const& number);
str outbound_standin_random_call_id();
void outbound_standin_seize_co_line(int line, int leg);

// ---- engine requests ----
void outbound_standin_post_start_dialog(start_dialog_values const& values);
void outbound_standin_post_set_dialog_timeout(str const& dialog_id, str const& expires_ms,
                                              str const& arg1, str const& arg2);

// ---- transport ----
str outbound_standin_get_hostport_host(str const& text);
str outbound_standin_get_hostport_port(str const& text);

// What the recording stand-ins were asked to do, oldest first.
struct outbound_standin_records {
  std::vector<start_dialog_values> start_dialogs;
  // dialog id, expires, arg1, arg2 of each SetDialogTimeout.
  std::vector<std::vector<str>> dialog_timeouts;
  // call, leg, from, to, account, extension of each ringing.
  std::vector<std::vector<str>> registration_calls;
  // account, dial plan, call, destination, text1, text2 of each hand-over.
  std::vector<std::vector<str>> account_routings;
  std::vector<int> watcher_notices;
};
extern outbound_standin_records outbound_standin_record;
void clear_outbound_standin_records();

}  // namespace vantrel
