#pragma once
// The system settings form of the administrators and the lists of
// administrators (system-wide and per domain).
// Main thread, with ctrl_run_mutex held.

#include <map>
#include <vector>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// Writes every field that names a global setting (case-insensitive),
// visiting the fields in name order; each write runs the setting's side
// effect, and pbx.xml is written once at the end. Special fields:
// - pw_user (a non-empty value) and pw_pass only from the system
//   administrator (type 0): pw_pass is stored as its MD5 digest when the
//   password policy accepts it, with a log line and a syslog notice; an
//   empty pw_pass keeps the stored password;
// - provpass, email_pass, presence_auth_token and ip_snmp_community are
//   write-only: an empty value keeps the stored one;
// - random (the key of the encrypted columns) is never written here.
// With a field "save_admin" from the system administrator, the system
// administrators are replaced by the list of the form (save_admins).
// What happened, for the page's result line.
str save_system_settings(std::map<str, str> const& fields, session const& s);
// One field of that form by the rules above, without saving pbx.xml (the
// set-up wizard's settings too); false when the name is no setting.
bool write_form_setting(str const& name, str const& value, session const& s);
// The administrator password of the form field pw_pass, by the rules of
// save_system_settings; false when the policy refused it.
bool change_admin_password(str const& password, session const& s);

// Replaces the `admins` rows of the domain (0: the system administrators)
// by the list admin_name<n>, admin_pass<n>, admin_email<n>, admin_phone<n>
// for n = 0, 1, ... up to the first missing admin_name<n>. An empty name
// skips its entry; an empty password keeps the stored one of that name
// (else an earlier entry's); an entry that still has no password is not
// created, with a log line. The names of the entries not created.
std::vector<str> save_admins(std::map<str, str> const& fields, int domain);
// The report of save_admins for the page's result line ("Administrator x
// not saved: it has no password."); empty when every entry was saved.
str admins_not_saved_text(std::vector<str> const& names);

}  // namespace vantrel
