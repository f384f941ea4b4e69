#include "web/forms/selection_commands.h"

#include "apps/group/booked_conference.h"
#include "apps/group/click_to_dial.h"
#include "apps/group/conference.h"
#include "apps/group/conference_mail.h"
#include "apps/voicemail/messages.h"
#include "apps/voicemail/mwi.h"
#include "apps/voicemail/notices.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "foundation/wildcard.h"
#include "server/access_rows.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/neighbours.h"
#include "sip/registrar/control/registration_store.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/neighbours.h"
#include "web/forms/row_deletions.h"
#include "web/server/dictionary.h"
#include "web/server/responses.h"
#include "web/server/text_helpers.h"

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

// The page's account when its `users` row is in the page's domain (text).
int account_in_form_domain(form_call const& call) {
  int const account = call.account.to_int();
  if (account == 0 || !tables::users.has_row(account)) return 0;
  return tables::users.get(account, "domain") == call.domain ? account : 0;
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
void adrbookdel_command(form_call& call) {
  int account = 0;
  if (address_book_scope(call, account)) {
    deletion_fields const one{{str("adrbook"), parameter_value(call.request.parameters,
                                                               str("adrbookdel"))}};
    delete_address_book_entries(one, call.domain, account);
  }
  admin_action_done();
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

void clearreg_command(form_call& call) {
  int const account = account_in_form_domain(call);
  if (account != 0) delete_user_registrations(account);
  admin_action_done();
}

// Only a registration of the account itself: another phone of the domain
// is never rebooted through a forged row id.
void checksync_command(form_call& call) {
  int const account = account_in_form_domain(call);
  int const row = parameter_value(call.request.parameters, str("checksync")).to_int();
  if (account == 0 || row == 0 || !tables::registrations.has_row(row)) return;
  if (tables::registrations.get(row, "tuser").to_int() != account) return;
  call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::send_account_notify, account, row,
            str("check-sync;reboot=true"), str(), str());
}

void msgdel_command(form_call& call) {
  int const account = call.account.to_int();
  int const message = parameter_value(call.request.parameters, str("msgdel")).to_int();
  if (account == 0 || !tables::messages.has_row(message) ||
      tables::messages.get(message, "user").to_int() != account) {
    form_report(call, str("No message deleted: it is not one of this mailbox (any more)."));
    return;
  }
  remove_message(message);
  update_mwi_state(account);
  form_report(call, str("Message deleted."));
}

void sendim_command(form_call& call) {
  std::vector<str> patterns;
  for (str const& p : split_list(parameter_value(call.request.parameters, str("im_dest")), ' ')) {
    if (!p.empty()) patterns.push_back(p);
  }
  str const text = parameter_value(call.request.parameters, str("im_msg"));
  int const sender = call.account.to_int();
  int count = 0;
  if (!patterns.empty() && !call.domain.empty()) {
    for (int account : tables::users.search("domain", call.domain, table_max_row_id, 0, false)) {
      if (account == sender || !forms_rows::is_extension(account)) continue;
      if (call_hook(accounts_hook, &accounts_hooks::is_account_disabled, account) != 0) continue;
      str const name = get_user_name(account);
      bool matched = false;
      for (str const& p : patterns) matched = matched || wildcard_match(name, p) != 0;
      if (!matched) continue;
      count += send_instant_message(sender, account, 0, text, str("text/plain"),
                                    str("IM") + random_string(8));
    }
  }
  call.s.variables[str("im_delivered")] = forms_rows::decimal(count);
}

void welcome_command(form_call& call) {
  int const account = account_in_form_domain(call);
  if (account != 0) email_welcome(account);
}

void send_cdr_command(form_call& call) {
  int domain = 0;
  if (!forms_rows::whole_number(call.domain, domain) || !tables::domains.has_row(domain)) return;
  str const recipients = tables::domains.get(domain, "email_cdr");
  if (recipients.empty()) return;
  call_hook(voicemail_hook, &voicemail_hooks::email_call_history, domain, recipients,
            tables::domains.get(domain, "cdr_as_att"));
}

void sq_command(form_call& call) {
  int const account = call.account.to_int();
  str const queue = parameter_value(call.request.parameters, str("sq"));
  if (!forms_rows::is_extension(account)) return;
  str const listed = tables::extensions.get(forms_rows::type_row(account), "showacd");
  bool found = false;
  for (str const& word : split_list(listed, ' ')) found = found || (!word.empty() && word == queue);
  if (!found) return;
  int const row =
      call_hook(accounts_hook, &accounts_hooks::find_account, get_user_domain(account), queue);
  if (row != 0) call.s.variables[str("queue")] = forms_rows::decimal(row);
}

namespace {

// The schedule of the field when the page's account is its moderator; else 0.
int moderated_schedule(form_call const& call, char const* field) {
  int const account = call.account.to_int();
  int const schedule = parameter_value(call.request.parameters, str(field)).to_int();
  if (account == 0 || !tables::schedules.has_row(schedule)) return 0;
  return tables::schedules.get(schedule, "moderator") == forms_rows::decimal(account) ? schedule
                                                                                      : 0;
}

}  // namespace

void delete_conf_command(form_call& call) {
  int const account = call.account.to_int();
  if (account == 0) return;
  int const schedule = moderated_schedule(call, "delete_conf");
  if (schedule == 0) {
    log_line_domain(log_app, 2, forms_rows::domain_of(account),
                    str("Cannot delete conference because ID does not match moderator ID"));
    return;
  }
  (void)delete_scheduled_conference(schedule);
}

void sched_conf_command(form_call& call) {
  int const schedule = moderated_schedule(call, "sched_conf");
  if (schedule == 0) return;
  str const calendar = conference_calendar_text(schedule);
  if (calendar.empty()) return;
  send_ok_response(call.request, calendar, str("text/calendar;charset=\"utf-8\""), str(), 1);
  call.answered = true;
}

void load_conf_command(form_call& call) {
  int const schedule = moderated_schedule(call, "load_conf");
  if (schedule == 0) return;
  str const mpin = tables::schedules.get(schedule, "mpin");
  if (mpin.empty()) return;
  if (send_large_file(call.request, conference_recording_path(mpin), str("audio/wav")) != 0) {
    call.answered = true;
  }
}

void domain_log_level_command(form_call& call) {
  int domain = 0;
  if (forms_rows::whole_number(call.domain, domain) && session_admin_of_domain(call.s, domain)) {
    call_hook(forms_admin_hook, &forms_admin_hooks::save_domain_log_levels, domain,
              call.request.parameters);
  }
  admin_action_done();
}

void da_command(form_call& call) {
  drop_access_row(parameter_value(call.request.parameters, str("da")).to_int());
  for (str const& id : split_list(parameter_value(call.request.parameters, str("entries")), ' '))
    drop_access_row(id.to_int());
}

void add_manual_registration(session const& s, str const& contact, str const& event) {
  int const domain = session_variable(s, str("domain")).to_int();
  if (!tables::domains.has_row(domain)) {
    log_line_domain(log_webserver, 1, domain,
                    str_format("Add Registration: Domain %d does not exist", str::arg_int(domain)));
    return;
  }
  int const account = session_variable(s, str("id")).to_int();
  if (forms_rows::domain_of(account) != domain) {
    log_line_domain(log_webserver, 1, domain,
                    str_format("Add Registration: User %d is not in domain %d",
                               str::arg_int(account), str::arg_int(domain)));
    return;
  }
  str const name = get_user_name(account);
  // Only extensions have an `euse`; the other types take registrations.
  str const use = forms_rows::is_extension(account)
                      ? tables::extensions.get(forms_rows::type_row(account), "euse")
                      : str();
  if (use == "noreg" || use == "none" || use == "mailbox") return;
  table& t = tables::registrations;
  int const row = t.create_row(false);
  str const account_text = forms_rows::decimal(account);
  t.set(row, "domain", forms_rows::decimal(domain));
  t.set(row, "from", name);
  t.set(row, "to", name);
  t.set(row, "fuser", account_text);
  t.set(row, "tuser", account_text);
  t.set(row, "contact", contact);
  t.set(row, "event", event.to_lower());
  t.write_row(row, true);
  if (auto const sample = hook_function(statistics_hook, &statistics_hooks::stat_set_max)) {
    sample(static_cast<int64_t>(atimestamp::now().get_time()), t.size(), t.count("event", str()));
  }
}

void addreg_command(form_call& call) {
  str const contact = parameter_value(call.request.parameters, str("contact"));
  str const scheme = contact.find(":") >= 0 ? contact.leftstr(contact.find(":")) : contact;
  if (!contact.empty()) {
    add_manual_registration(call.s, contact,
                            scheme == "http" || scheme == "https" ? str("dialog") : str());
  }
  admin_action_done();
}

}  // namespace vantrel
