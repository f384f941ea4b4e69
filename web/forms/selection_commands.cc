#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/registrar/control/accounts.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/row_deletions.h"
#include "web/forms/selection_commands.h"
#include "web/server/dictionary.h"

namespace vantrel {

namespace {

// The page's domain when the session administers it.
bool administers_form_domain(form_call const& call) {
  int d = 0;
  return forms_rows::whole_number(call.domain, d) && session_admin_of_domain(call.s, d);
}

// A user session acts only on its own address-book entries; other sessions
// on the domain's, and only when they administer it.
bool address_book_scope(form_call const& call, int& account) {
  account = 0;
  if (call.s.type == session::user) {
    account = call.account.to_int();
    return account != 0;
  }
  return administers_form_domain(call);
}

}  // namespace

void delete_voicemail_command(form_call& call) {
  delete_own_voicemails(call.request.parameters, call.account.to_int());
}
void delete_outbound_command(form_call& call) {
  delete_own_outbounds(call.request.parameters, call.account.to_int());
}
void reset_outbound_command(form_call& call) {
  reset_own_outbounds(call.request.parameters, call.account.to_int());
}

void delete_recording_command(form_call& call) {
  int const account = call.account.to_int();
  int d = 0;
  bool const domain_access = forms_rows::whole_number(call.domain, d)
                                 ? session_admin_of_domain(call.s, d)
                                 : session::is_admin(call.s.type);
  log_line_domain(log_webserver, 7, forms_rows::domain_of(account),
                  str_format("%s@%s: initiated delete recordings for %s from the web interface",
                             str::arg_str(session_type_name(call.s)),
                             str::arg_str(session_variable(call.s, "ip")),
                             str::arg_str(get_user_address(account))));
  delete_selected_recordings(call.request.parameters, call.domain, account, domain_access);
}

void delete_address_command(form_call& call) {
  int account = 0;
  if (address_book_scope(call, account))
    delete_address_book_entries(call.request.parameters, call.domain, account);
}
void white_list_command(form_call& call) {
  int account = 0;
  if (address_book_scope(call, account))
    set_address_book_entries_type(call.request.parameters, call.domain, account, str("white"));
}
void black_list_command(form_call& call) {
  int account = 0;
  if (address_book_scope(call, account))
    set_address_book_entries_type(call.request.parameters, call.domain, account, str("black"));
}

void delete_dialplan_command(form_call& call) {
  if (administers_form_domain(call)) delete_domain_dial_plans(call.request.parameters, call.domain);
}
void delete_domain_command(form_call& call) { delete_selected_domains(call.request.parameters); }
void deletemoh_command(form_call& call) { delete_selected_mohs(call.request.parameters); }
void deleteaudio_command(form_call& call) { delete_audio_files(call.request.parameters); }
void deleteloc_command(form_call& call) { delete_locations(call.request.parameters, call.s); }

void edit_texts_command(form_call& call) {
  call.s.variables[str("editmode")] = parameter_value(call.request.parameters, str("editmode"));
  fetch_latest_translations();
}

}  // namespace vantrel
