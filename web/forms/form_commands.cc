#include "web/forms/form_commands.h"

#include <string.h>

#include "config/settings.h"
#include "config/table.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "web/forms/accounts.h"
#include "web/forms/address_book_forms.h"
#include "web/forms/admin_page_actions.h"
#include "web/forms/admin_settings.h"
#include "web/forms/audio_uploads.h"
#include "web/forms/button_profile_forms.h"
#include "web/forms/call_actions.h"
#include "web/forms/certificate_forms.h"
#include "web/forms/dial_plan_form.h"
#include "web/forms/domain_forms.h"
#include "web/forms/exchange_sync_form.h"
#include "web/forms/file_uploads.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/location_forms.h"
#include "web/forms/pnp_forms.h"
#include "web/forms/selection_commands.h"
#include "web/forms/setup_wizard.h"
#include "web/forms/system_actions.h"
#include "web/forms/trunk_forms.h"
#include "web/server/hooks.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/templates/file_sender.h"

namespace vantrel {

namespace {

constexpr form_test B = form_test::button;
constexpr form_test V = form_test::value;

void run_save(form_call& call) {
  form_report(call, save_system_settings(call.request.parameters, call.s));
}

// "write_file": its fields named "file:" and a path would carry Base64
// files, but file fields are switched off (file_fields_enabled), so nothing
// is written and only the page is served.
void write_file_switched_off(form_call&) {}

}  // namespace

// The commands of the pages, tested in this order; the first whose field
// is there and whose right holds is the one that runs.
form_command form_commands[form_command_count] = {
    {"save", B, form_right::administrator, true, run_save},  // 1
    {"adddomain", B, form_right::administrator, true, add_domain_from_form},  // 2
    {"savetar", B, form_right::administrator, false, form_savetar},  // 3
    {"savepnp", B, form_right::administrator, true, save_pnp_parameters},  // 4
    {"syncmacs", B, form_right::administrator, true, sync_macs_with_redirect_form},  // 5
    {"importcert", B, form_right::administrator, true, importcert_command},  // 6
    {"savemoh", B, form_right::administrator, true, savemoh_command},  // 7
    {"newmoh", B, form_right::administrator, true, newmoh_command},  // 8
    {"editmoh", V, form_right::administrator, true, editmoh_command},  // 9
    {"saveaudio", B, form_right::administrator, true, saveaudio_command},  // 10
    {"restart", B, form_right::administrator, true, form_restart},  // 11
    {"shutdown", B, form_right::administrator, true, form_shutdown},  // 12
    {"pbxstop", B, form_right::administrator, true, form_pbxstop},  // 13
    {"pbxrestart", B, form_right::administrator, true, form_pbxrestart},  // 14
    {"upgradepbx", B, form_right::administrator, true, form_upgradepbx},  // 15
    {"restartsysservice", B, form_right::administrator, true, form_restartsysservice},  // 16
    {"swupdate", B, form_right::administrator, true, form_swupdate},  // 17
    {"restore", B, form_right::restore, false, form_restore},  // 18
    {"upload", B, form_right::administrator, true, upload_command},  // 19
    {"dump", B, form_right::administrator, true, form_dump},  // 20
    {"quickdump", B, form_right::administrator, true, form_quickdump},  // 21
    {"templates", B, form_right::any, true, templates_command},  // 22
    {"translation", B, form_right::any, true, translation_command},  // 23
    {"editdomainname", B, form_right::administrator, true, edit_domain_names},  // 24
    {"getconfig", B, form_right::administrator, false, form_getconfig},  // 25
    {"adddialplan", B, form_right::dial_plans, true, add_dial_plan_command},  // 26
    {"addtrunk", B, form_right::trunks, true, add_trunk_command},  // 27
    {"setrates", B, form_right::trunks, true, set_trunk_rates_command},  // 28
    {"addbutton", B, form_right::any, true, add_button_list_command},  // 29
    {"addconf", B, form_right::any, true, add_conference_command},  // 30
    {"searchadrbook", B, form_right::any, true, search_address_book_command},  // 31
    {"activesync", B, form_right::any, true, activesync_command},  // 32
    {"addadrbook", B, form_right::any, true, add_address_book_command},  // 33
    {"loadadrbook", B, form_right::any, true, load_address_book_command},  // 34
    {"deletetrunk", B, form_right::any, true, delete_trunk_command},  // 35
    {"deletewav", B, form_right::any, true, delete_account_wav},  // 36
    {"clear_wavcache", B, form_right::administrator, true, clear_wavcache_command},  // 37
    {"clear_callport", B, form_right::administrator, true, clear_callport_command},  // 38
    {"write_file", B, form_right::any, true, write_file_switched_off},  // 39
    {"deletepic", B, form_right::any, true, delete_account_picture},  // 40
    {"deletecert", B, form_right::administrator, true, deletecert_command},  // 41
    {"editaccount", B, form_right::any, true, edit_account},  // 42
    {"bulkupdate", V, form_right::any, true, bulk_update},  // 43
    {"editfiles", B, form_right::any, true, edit_account_files},  // 44
    {"addacc", B, form_right::any, true, add_accounts},  // 45
    {"editdomain", B, form_right::any, true, edit_domain_settings},  // 46
    {"wizard_submit", B, form_right::administrator, false, setup_wizard_command},  // 47
    {"savedial", B, form_right::any, true, save_dial_plan_form},  // 48
    {"savetrunk", B, form_right::any, true, save_trunk_text_form},  // 49
    {"savebutton", B, form_right::any, true, save_button_profile_form},  // 50
    {"editbutton", B, form_right::any, true, select_button_profile},  // 51
    {"addreg", B, form_right::any, true, addreg_command},  // 52
    {"sendim", B, form_right::any, true, sendim_command},  // 53
    {"clearlog", V, form_right::administrator, true, clearlog_command},  // 54
    {"clearreg", V, form_right::any, true, clearreg_command},  // 55
    {"welcome", V, form_right::any, true, welcome_command},  // 56
    {"testemail", V, form_right::administrator, true, testemail_command},  // 57
    {"checksync", V, form_right::any, true, checksync_command},  // 58
    {"trunkdel", V, form_right::any, true, trunk_delete_command},  // 59
    {"trunkreg", V, form_right::any, true, trunk_reregister_command},  // 60
    {"adrbookdel", V, form_right::any, true, adrbookdel_command},  // 61
    {"domaindel", V, form_right::administrator, true, domaindel_command},  // 62
    {"gotodomain", V, form_right::administrator, true, gotodomain_command},  // 63
    {"domainedit", V, form_right::administrator, true, domainedit_command},  // 64
    {"dialplanedit", V, form_right::dial_plans, true, edit_dial_plan_command},  // 65
    {"dialplandel", V, form_right::dial_plans, true, delete_dial_plan_command},  // 66
    {"dialentrydel", V, form_right::dial_plans, true, delete_dial_plan_entry_command},  // 67
    {"bd", V, form_right::any, true, delete_button_profile_command},  // 68
    {"send_cdr", V, form_right::any, true, send_cdr_command},  // 69
    {"sq", V, form_right::any, true, sq_command},  // 70
    {"addaccess", V, form_right::administrator, true, addaccess_command},  // 71
    {"da", V, form_right::administrator, true, da_command},  // 72
    {"bc", V, form_right::any, true, copy_button_profile_command},  // 73
    {"msgdel", V, form_right::any, true, msgdel_command},  // 74
    {"pagedel", V, form_right::any, true, pagedel_command},  // 75
    {"delete_conf", V, form_right::any, true, delete_conf_command},  // 76
    {"sched_conf", V, form_right::any, true, sched_conf_command},  // 77
    {"load_conf", V, form_right::any, true, load_conf_command},  // 78
    {"delete_call", V, form_right::any, true, delete_call_command},  // 79
    {"delete_selected", B, form_right::accounts, true, delete_selected_command},  // 80
    {"reboot_selected", B, form_right::accounts, true, reboot_selected_command},  // 81
    {"disable_selected", B, form_right::accounts, true, disable_selected_command},  // 82
    {"enable_selected", B, form_right::accounts, true, enable_selected_command},  // 83
    {"delete_trunks", B, form_right::trunks, true, delete_selected_trunks},  // 84
    {"disable_trunks", B, form_right::trunks, true, disable_selected_trunks},  // 85
    {"enable_trunks", B, form_right::trunks, true, enable_selected_trunks},  // 86
    {"delete_address", B, form_right::any, true, delete_address_command},  // 87
    {"white_list", B, form_right::any, true, white_list_command},  // 88
    {"black_list", B, form_right::any, true, black_list_command},  // 89
    {"clear_reg", B, form_right::any, true, clear_reg_command},  // 90
    {"remove_cellphone", B, form_right::any, true, remove_cellphone_command},  // 91
    {"remove_email", B, form_right::any, true, remove_email_command},  // 92
    {"remove_mac", B, form_right::any, true, remove_mac_command},  // 93
    {"delete_voicemail", B, form_right::any, true, delete_voicemail_command},  // 94
    {"delete_recording", B, form_right::accounts, true, delete_recording_command},  // 95
    {"delete_outbound", B, form_right::accounts, true, delete_outbound_command},  // 96
    {"reset_outbound", B, form_right::accounts, true, reset_outbound_command},  // 97
    {"edit_texts", B, form_right::administrator, true, edit_texts_command},  // 98
    {"delete_dialplan", B, form_right::accounts, true, delete_dialplan_command},  // 99
    {"delete_domain", B, form_right::administrator, true, delete_domain_command},  // 100
    {"domain_log_level", B, form_right::any, true, domain_log_level_command},  // 101
    {"deletemoh", B, form_right::administrator, true, deletemoh_command},  // 102
    {"deleteaudio", B, form_right::administrator, true, deleteaudio_command},  // 103
    {"deleteloc", B, form_right::accounts, true, deleteloc_command},  // 104
    {"acc_action", V, form_right::accounts, true, account_action_command},  // 105
    {"addob", B, form_right::any, true, add_outbound_command},  // 106
    {"setloc", B, form_right::any, true, set_location_command},  // 107
    {"addloc", B, form_right::any, true, add_location_command},  // 108
};

bool form_right_holds(http_request const& request, form_right right) {
  if (!session_exists(request.session_id)) return false;
  switch (right) {
    case form_right::administrator:
      return session_is_admin(request);
    case form_right::dial_plans:
      return dialplan_admin_access_allowed(request);
    case form_right::trunks:
      return trunk_admin_access_allowed(request);
    case form_right::accounts:
      return dom_admin_access_allowed(request);
    case form_right::any:
      return true;
    case form_right::restore:
      return session_is_admin(request) && !default_config_file_name.empty();
  }
  return false;
}

int select_form_command(http_request const& request) {
  if (!session_exists(request.session_id)) return -1;
  for (int i = 0; i < form_command_count; i++) {
    form_command const& c = form_commands[i];
    str const field(c.field);
    bool const given = c.test == form_test::button ? button_given(request.parameters, field)
                                                   : parameter_given(request.parameters, field);
    if (given && form_right_holds(request, c.right)) return i;
  }
  return -1;
}

void form_report(form_call& call, str const& text) {
  str& line = call.s.variables[str("result")];
  if (!line.empty()) line += " ";
  line += text;
}

int form_account(form_call const& call) {
  int own = 0;
  (void)forms_rows::whole_number(call.account, own);
  auto const field = call.request.parameters.find(str("id"));
  if (field == call.request.parameters.end()) return own;
  int named = 0;
  if (!forms_rows::whole_number(field->second, named) || named < 1) return 0;
  if (call.s.type == session::user && named != own) return 0;
  return named;
}

void post_file(http_request& request, str const& path) {
  str page = path;
  if (session_exists(request.session_id)) get_session(request).variables.erase(str("result"));
  int chosen = select_form_command(request);
  // A form sent to a page that refuses the session runs nothing: the
  // answer is the page's 403, and a refused request changes nothing.
  if (chosen >= 0 && page_refuses_session(request, path)) {
    log_line_domain(log_webserver, 2, request.domain,
                    str_format("Form command %S refused: %s is not for a %s session",
                               str::arg_cstr(form_commands[chosen].field), str::arg_str(path),
                               str::arg_str(session_type_name(get_session(request)))));
    chosen = -1;
  }
  if (chosen >= 0) {
    session& s = get_session(request);
    form_call call{request, s, session_variable(s, str("domain")),
                   session_variable(s, str("id"))};
    form_command const& command = form_commands[chosen];
    int const failures = config_write_failures();
    if (command.batched) {
      // Ended before the page is served: a kill leaves all rows of before
      // or all of after.
      row_batch batch;
      command.run(call);
    } else {
      command.run(call);
    }
    // A change that did not reach the disk (a full disk) is not shown as
    // made: the form is answered with the reason. The change stays in
    // memory and is written when it can be (a retry every 15 s, a stop).
    if (config_write_failures() != failures && !call.answered) {
      log_line(log_webserver, 2,
               str_format("Form %S: the change could not be written to disk",
                          str::arg_cstr(command.field)));
      send_error_page(request, str("500 Internal Server Error"),
                      str("The change could not be written to disk"),
                      str("It is kept and written when there is room again."));
      return;
    }
    if (call.answered) return;
    if (!call.page.empty()) page = call.page;
  }
  if (page.empty() && session_exists(request.session_id)) {
    page = session_variable(get_session(request), str("reg_link"));
  }
  call_hook(web_templates_hook, &web_templates_hooks::serve_web_file, request, page, str(), 0, 0);
  // The line belongs to this answer only.
  if (session_exists(request.session_id)) get_session(request).variables.erase(str("result"));
}

form_command_swap::form_command_swap(char const* field, form_command_function run) {
  for (int i = 0; i < form_command_count; i++) {
    if (strcmp(form_commands[i].field, field) == 0) {
      index_ = i;
      saved_ = form_commands[i].run;
      form_commands[i].run = run;
      return;
    }
  }
}

form_command_swap::~form_command_swap() {
  if (index_ >= 0) form_commands[index_].run = saved_;
}

}  // namespace vantrel
