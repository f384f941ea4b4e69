#include "apps/acd/web_views.h"
#include "apps/attendant/recordings.h"
#include "apps/group/paging.h"
#include "apps/voicemail/greeting_files.h"
#include "config/schema.h"
#include "foundation/log.h"
#include "web/forms/accounts.h"
#include "web/forms/internal/account_rows.h"

namespace vantrel {

namespace {

// The page's account when the session may change its files: an existing
// account in the session's domain (administrators: any); 0 otherwise.
int files_account(form_call const& call) {
  int const account = form_account(call);
  if (account < 1 || !tables::users.has_row(account)) return 0;
  if (session::is_admin(call.s.type)) return account;
  if (tables::users.get(account, "domain") == call.domain && call.domain.to_int() > 0)
    return account;
  log_line(log_webserver, 3,
           str_format("Account files: account %d is not in the session's domain",
                      str::arg_int(account)));
  return 0;
}

}  // namespace

void delete_account_wav(form_call& call) {
  int const account = files_account(call);
  str const key = parameter_value(call.request.parameters, "file");
  if (account == 0 || key.empty()) return;
  str const type = tables::users.get(account, "type");
  if (type == "extensions") delete_greeting_file(account, key);
  else if (type == "attendants") attendant_delete_recording(account, key);
  else if (type == "ivrnodes") ivrnode_delete_recording(account, key);
  else if (type == "acds") acd_delete_recording(account, key);
  else if (type == "hoots") hoot_delete_recording(account, key);
}

void delete_account_picture(form_call& call) {
  int const account = files_account(call);
  str const key = parameter_value(call.request.parameters, "file");
  if (account == 0 || key.empty() || !forms_rows::is_extension(account)) return;
  delete_greeting_file(account, key);
}

void edit_account_files(form_call& call) {
  int const account = files_account(call);
  if (account == 0 || !forms_rows::is_extension(account)) return;
  for (auto const& [name, value] : call.request.parameters) edit_greeting_files(account, name, value);
}

}  // namespace vantrel
