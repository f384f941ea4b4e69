#pragma once
// The first set of SOAP administration requests: refer a call, book and
// delete a conference, count registrations, log an agent into or out of a
// queue, add credit, delete a paging group or an extension, set one
// parameter of an extension, reset an extension for reuse and read the next
// row id of a table. Each handler takes the raw content of its request
// element and returns the whole answer envelope; failures are answered in
// the normal form (mostly `Ok` "false") with one soap log line.
// Thread-safety: main thread, ctrl_run_mutex held; nothing blocks.

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

str soap_admin_refer_call(str const& content);
str soap_admin_schedule_conference(str const& content);
str soap_admin_delete_conference(str const& content);
str soap_admin_count_registrations(str const& content);
str soap_admin_agent_login(str const& content);
str soap_admin_agent_logout(str const& content);
str soap_admin_add_credit(str const& content);
str soap_admin_delete_paging(str const& content);
str soap_admin_delete_extension(str const& content);
str soap_admin_set_extension_parameter(str const& content);
str soap_admin_reset_extension(str const& content);
str soap_admin_db_index(str const& content);

// The REFER that ReferCallRequest hands to call control: the engine dialog
// id of the first leg of the account named by `User` (parameter names
// matched byte for byte) and `Destination` as its target. False when the
// account or its leg is missing.
bool refer_call_input(str const& content, dialog_refer_input& input);

// The accounts the requests act on, for the access check of the
// dispatcher (0 when the request names none that exists): ReferCallRequest's
// `User`, AgentLogin's and AgentLogout's `Agent` in `Domain`, and the
// moderator that ScheduleConference's and DeleteConference's `Extension`
// names in `Domain`.
int refer_call_account(str const& content);
int agent_request_account(str const& content);
int conference_request_account(str const& content);

// An amount as typed by an outside system: an optional sign, digits, and
// optionally a point followed by digits.
bool is_decimal_amount(str const& text);

}  // namespace vantrel
