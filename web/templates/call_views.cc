// The mailbox, call and queue views of the domain and user pages: the
// administration's producers (templates_admin_hook) and the agent groups'
// live views, picked by the page's account and domain.
#include <vector>

#include "apps/acd/statistics.h"
#include "apps/acd/web_views.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "web/server/dictionary.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/neighbours.h"

namespace vantrel {

namespace {

int call_view_number(ssi_call const& call, char const* name) { return call.variable(name).to_int(); }

// The page's account when it names a `users` row, else 0.
int existing_account(ssi_call const& call) {
  int const account = call_view_number(call, "id");
  return account > 0 && tables::users.has_row(account) ? account : 0;
}

str account_type(int account) { return tables::users.get(account, "type"); }

int cdr_list_count() { return call_hook(templates_admin_hook, &templates_admin_hooks::cdr_list_limit); }

}  // namespace

ssi_result ssi_json_messages(ssi_call& call) {
  std::vector<str> pieces;
  call_hook(templates_admin_hook, &templates_admin_hooks::messages_json,
            call_view_number(call, "id"), pieces);
  for (str const& piece : pieces) call.append(piece);
  return ssi_result::done;
}

ssi_result ssi_mailbox(ssi_call& call) {
  int const account = existing_account(call);
  if (account != 0)
    call.append(
        call_hook(templates_admin_hook, &templates_admin_hooks::mailbox_rows, account, call.file));
  return ssi_result::done;
}

ssi_result ssi_pac_mailbox(ssi_call& call) {
  int const account = call_view_number(call, "id");
  if (account != 0)
    call.append(call_hook(templates_admin_hook, &templates_admin_hooks::portal_mailbox_rows,
                          account, call.file));
  return ssi_result::done;
}

ssi_result ssi_mailbox_legend(ssi_call& call) {
  int const account = existing_account(call);
  if (account != 0)
    call.append(call_hook(templates_admin_hook, &templates_admin_hooks::mailbox_legend, account));
  return ssi_result::done;
}

ssi_result ssi_recorded_hoots(ssi_call& call) {
  int const account = existing_account(call);
  if (account != 0)
    call.append(call_hook(templates_admin_hook, &templates_admin_hooks::hoot_recording_rows,
                          account, call.file));
  return ssi_result::done;
}

ssi_result ssi_missed(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::ext_call_log,
                        call_view_number(call, "id"), true));
  return ssi_result::done;
}

ssi_result ssi_allcalls(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::ext_call_log,
                        call_view_number(call, "id"), false));
  return ssi_result::done;
}

ssi_result ssi_call_list(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::active_call_rows, call.s,
                        !call.arg(1).empty(), call.file, call_view_number(call, "domain")));
  return ssi_result::done;
}

ssi_result ssi_call_history(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::trunk_call_history_rows,
                        call.s, !call.arg(1).empty(), call_view_number(call, "domain"),
                        cdr_list_count()));
  return ssi_result::done;
}

ssi_result ssi_queue_list(ssi_call& call) {
  int const account = call_view_number(call, "id");
  str const type = account > 0 ? account_type(account) : str();
  int const group = type == "extensions" ? call_view_number(call, "queue")
                    : type == "acds"     ? account
                                         : 0;
  if (group == 0) return ssi_result::done;
  str labels[3];
  for (int n = 0; n < 3; n++)
    labels[n] = translate_for_session(call.request.session_id, call.file, call.arg(n + 1));
  call.append(acd_live_calls_rows(call_view_number(call, "domain"), group, labels[0], labels[1],
                                  labels[2]));
  return ssi_result::done;
}

ssi_result ssi_queue_history(ssi_call& call) {
  int const account = call_view_number(call, "id");
  if (account != 0) call.append(acd_recordings_page(account, cdr_list_count()));
  return ssi_result::done;
}

ssi_result ssi_queue_agents(ssi_call& call) {
  int const account = call_view_number(call, "id");
  if (account > 0 && account_type(account) == "acds")
    acd_statistics(account, call.s.variables, 0, 0, str());
  return ssi_result::done;
}

ssi_result ssi_conf_status(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::conference_schedule_rows,
                        call_view_number(call, "domain"), call_view_number(call, "id")));
  return ssi_result::done;
}

}  // namespace vantrel
