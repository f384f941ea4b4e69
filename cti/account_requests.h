#pragma once
// The SOAP administration requests that make and remove what a tenant is
// built of: accounts of every type (CreateAccount, ModifyAccount,
// DeleteAccount and the short forms CreateExtension and CreatePaging),
// domains, trunks and dial plans with their entries. They use the same
// writers as the administration pages (account creation, the settings
// writer, the domain, trunk and dial-plan writers of admin), with a session
// of administrator type made for the one call. Each handler takes the raw
// content of its request element and returns the whole answer envelope
// (`Index` with the id made or changed, 0 on failure; `Ok` for the
// deletions); every failure also leaves one soap log line. Values of
// credential columns are never logged.
// Thread-safety: main thread, ctrl_run_mutex held; nothing blocks.

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

str soap_admin_create_account(str const& content);
str soap_admin_modify_account(str const& content);
str soap_admin_delete_account(str const& content);
str soap_admin_create_extension(str const& content);
str soap_admin_create_paging(str const& content);

str soap_admin_create_domain(str const& content);
str soap_admin_delete_domain(str const& content);
str soap_admin_create_trunk(str const& content);
// The caller's session removes the trunk's CO-line accounts.
str soap_admin_delete_trunk(session& s, str const& content);
str soap_admin_create_dialplan(str const& content);
str soap_admin_delete_dialplan(str const& content);

// Whether the plan has an entry whose `pattern` is the text, byte for
// byte; false for plan 0.
bool dial_plan_pattern_exists(int plan, str const& pattern);

}  // namespace vantrel
