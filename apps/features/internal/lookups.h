#pragma once
// Short names for the services the star codes reach through the hook groups
// of other owners (server/hooks.h, call_control/neighbours.h, neighbours.h),
// so that each call reads as the service it asks for. Caller holds
// ctrl_run_mutex.

#include <initializer_list>
#include <set>

#include "apps/features/presence_watchers.h"
#include "foundation/str.h"

namespace vantrel::features_internal {

// Blanks, tabs and line ends around list words.
extern str const text_blanks;

str decimal(int n);
bool one_of(str const& text, std::initializer_list<char const*> texts);
// The engine dialog of a `legs` row.
str leg_dialog(int leg);
// The account of that name in the domain (0: none).
int find_account(int domain, str const& name);
str extension_value(int account, str const& column);
int is_extension(int account);
// A setting written through the account settings writer (its side
// effects), without and with the extension-status report.
void set_setting(int account, str const& column, str const& value);
void set_setting_reported(int account, str const& column, str const& value);
void send_extension_status(int account);
// The owner of a call object, set by the watcher hub of this folder.
using ::vantrel::set_cobj_account;
int is_non_numeric_caller(str const& from);
std::set<int> domain_accounts_of_type(int domain, str const& type);
int count_extension_legs(int account);
// A line in the "app" category at the level, to the system log and the
// domain's own log.
void app_log(int level, int domain, str const& line);

}  // namespace vantrel::features_internal
