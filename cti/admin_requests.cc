// The first set of SOAP administration requests.
#include "cti/admin_requests.h"

#include "admin/accounts/account_removal.h"
#include "admin/accounts/account_settings.h"
#include "admin/directory/account_directory.h"
#include "admin/directory/account_types.h"
#include "admin/neighbours.h"
#include "apps/acd/agent_login.h"
#include "apps/group/booked_conference.h"
#include "apps/voicemail/extension_state.h"
#include "apps/voicemail/mwi.h"
#include "call_control/transfer.h"
#include "config/schema.h"
#include "cti/internal/answers.h"
#include "cti/internal/parameters.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/rates.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

using cti_internal::answer;
using cti_internal::decimal;
using cti_internal::log_invalid;
using cti_internal::named_domain;
using cti_internal::parameters;
using cti_internal::soap_log;

str ok_answer(char const* response, bool ok) {
  soap_writer w(response);
  w.text("Ok", soap_bool(ok));
  return answer(w);
}

// The enabled account of the name in the domain, no number fallback.
int account_in(int domain, str const& name) {
  return domain == 0 ? 0 : find_account(domain, name, false, false);
}

// The moderator that the `user_alias` name stands for in the domain (byte
// for byte; the account's disabled state is not consulted); 0 when none.
int alias_account(int domain, str const& name) {
  int const alias = tables::user_alias.find2("domain", decimal(domain), "name", name);
  return alias == 0 ? 0 : tables::user_alias.get(alias, "user").to_int();
}

// Writes a column of a row at once, with the change notice.
void write_now(table& t, int row, char const* column, str const& value) {
  t.set(row, column, value, true, true);
}

str agent_request(str const& content, bool login) {
  char const* const response = login ? "AgentLoginResponse" : "AgentLogoutResponse";
  parameters const p(content);
  str const agent_name = p.get("Agent");
  str const domain_name = p.get("Domain");
  str const queue_name = p.get("Acd");
  if (agent_name.empty() || domain_name.empty() || queue_name.empty()) {
    log_invalid(content);
    return ok_answer(response, false);
  }
  int const domain = named_domain(domain_name);
  if (domain == 0) return ok_answer(response, false);
  int const agent = account_in(domain, agent_name);
  if (agent == 0) {
    soap_log(str_format("User (%s) not found", str::arg_str(agent_name)));
    return ok_answer(response, false);
  }
  int const queue = account_in(domain, queue_name);
  if (queue == 0 || tables::users.get(queue, "type") != "acds") {
    soap_log(str_format("ACD (%s) not found", str::arg_str(queue_name)));
    return ok_answer(response, false);
  }
  int const done = login ? acd_login_agent(agent, queue) : acd_logout_agent(agent, queue);
  return ok_answer(response, done != 0);
}

// DeletePaging and DeleteExtension: `first` names the account, `type` is
// the account type it must have.
str delete_request(str const& content, char const* first, char const* type, char const* response) {
  str name;
  str domain;
  bool name_seen = false;
  bool domain_seen = false;
  parameters const p(content);
  for (auto const& [key, text] : p.items()) {
    if (key.equal_nocase(first)) {
      name = text;
      name_seen = true;
    } else if (key.equal_nocase("domain")) {
      domain = text;
      domain_seen = true;
    }
    if (name_seen && domain_seen) break;
  }
  if (!name_seen || !domain_seen) {
    log_invalid(content);
    return ok_answer(response, false);
  }
  int const account = find_account_by_address(name + "@" + domain, false);
  if (account == 0 || tables::users.get(account, "type") != type) {
    soap_log(str("User does not exist"), name);
    return ok_answer(response, false);
  }
  delete_account(account);
  return ok_answer(response, true);
}

// "dial_plan" and "location": the row of that name in the account's domain
// becomes the account's column; the answer carries no `Ok`.
void set_named_row(int account, table& rows, char const* column, str const& value,
                   char const* what) {
  int const domain = get_user_domain(account);
  int const row = rows.find2("name", value, "domain", decimal(domain));
  if (row == 0) {
    log_line(log_soap, 4,
             str_format("SetExtensionParameterRequest: %s %s not found in domain %s",
                        str::arg_str(str(what)), str::arg_str(value),
                        str::arg_str(get_domain_name(domain))));
    return;
  }
  write_now(tables::users, account, column, decimal(row));
}

// NOTIFY of the event, without a body, to every registration of the account.
void notify_registrations(int account, str const& event) {
  for (int row : get_user_registrations(account, str())) {
    send_account_notify(account, row, event, str(), str());
  }
}

}  // namespace

bool is_decimal_amount(str const& text) {
  int i = 0;
  int const n = text.length();
  if (i < n && (text[i] == '-' || text[i] == '+')) i++;
  int const whole = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') i++;
  if (i == whole) return false;
  if (i < n && text[i] == '.') {
    int const fraction = ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') i++;
    if (i == fraction) return false;
  }
  return i == n;
}

int refer_call_account(str const& content) {
  return find_account_by_address(parameters(content).get_exact("User"), false);
}

int agent_request_account(str const& content) {
  parameters const p(content);
  return account_in(find_domain(p.get("Domain")), p.get("Agent"));
}

int conference_request_account(str const& content) {
  parameters const p(content);
  int const domain = find_domain(p.get("Domain"));
  return domain == 0 ? 0 : alias_account(domain, p.get("Extension"));
}

bool refer_call_input(str const& content, dialog_refer_input& input) {
  parameters const p(content);
  int const account = find_account_by_address(p.get_exact("User"), false);
  if (account == 0) return false;
  int const leg = tables::legs.find("ext", decimal(account));
  if (leg == 0) return false;
  input = dialog_refer_input{};
  input.call_id = tables::legs.get(leg, "id");
  input.refer_to = p.get_exact("Destination");
  return true;
}

str soap_admin_refer_call(str const& content) {
  dialog_refer_input input;
  if (refer_call_input(content, input)) handle_dialog_refer(input);
  soap_writer w("ReferCallResponse");
  return answer(w);
}

str soap_admin_schedule_conference(str const& content) {
  parameters const p(content);
  str const extension = p.get("Extension");
  str const domain_name = p.get("Domain");
  str const room = p.get("Room");
  str const start = p.get("StartTime");
  str const end = p.get("EndTime");
  str const participants = p.get("Participants");
  int index = 0;
  if (extension.empty() || domain_name.empty() || room.empty() || start.empty() || end.empty() ||
      participants.empty()) {
    log_invalid(content);
  } else if (int const domain = find_domain(domain_name); domain == 0) {
    soap_log(str_format("Wrong domain %s", str::arg_str(domain_name)));
  } else if (int const moderator = alias_account(domain, extension); moderator == 0) {
    soap_log(str_format("Schedule Conf: Could not find %s@%s", str::arg_str(extension),
                        str::arg_str(domain_name)));
  } else {
    index = create_scheduled_conference(
        decimal(moderator), room, p.get("Date"), start, end, p.get("Name"), participants,
        p.get("Record"), str("no_mod"), str("no_change"), p.get("Initiate"));
  }
  soap_writer w("ScheduleConferenceResponse");
  w.number("Index", index);
  return answer(w);
}

str soap_admin_delete_conference(str const& content) {
  parameters const p(content);
  int const id = p.get("Id").to_int();
  str const extension = p.get("Extension");
  str const domain_name = p.get("Domain");
  if (id == 0 || extension.empty() || domain_name.empty()) {
    soap_log(str("Invalid SOAP message or wrong schedule id"), content);
  } else if (int const domain = find_domain(domain_name); domain == 0) {
    soap_log(str_format("Wrong domain %s", str::arg_str(domain_name)));
  } else if (int const moderator = alias_account(domain, extension); moderator == 0) {
    soap_log(str_format("Schedule Conf: Could not find %s@%s", str::arg_str(extension),
                        str::arg_str(domain_name)));
  } else if (!tables::schedules.has_row(id)) {
    soap_log(str_format("Schedule Conf: Could not find %d at domain %s", str::arg_int(id),
                        str::arg_str(domain_name)));
  } else if (tables::schedules.get(id, "moderator").to_int() == moderator) {
    delete_scheduled_conference(id);
  }
  soap_writer w("DeleteConferenceResponse");
  w.number("Index", id);
  return answer(w);
}

str soap_admin_count_registrations(str const& content) {
  parameters const p(content);
  str const user = p.get("User");
  str const domain_name = p.get("Domain");
  soap_writer w("CountRegistrationsResponse");
  if (domain_name.empty()) {
    w.number("Result", tables::registrations.count("event", str()));
    return answer(w);
  }
  int const domain = find_domain(domain_name);
  if (domain == 0) return answer(w);
  if (user.empty()) {
    w.number("Result", tables::registrations.count("domain", decimal(domain), "event", str()));
    return answer(w);
  }
  int const account = account_in(domain, user);
  if (account != 0) {
    w.number("Result", tables::registrations.count("fuser", decimal(account), "event", str()));
  }
  return answer(w);
}

str soap_admin_agent_login(str const& content) { return agent_request(content, true); }

str soap_admin_agent_logout(str const& content) { return agent_request(content, false); }

str soap_admin_add_credit(str const& content) {
  char const* const response = "AddCreditResponse";
  parameters const p(content);
  str const extension = p.get("Extension");
  str const domain_name = p.get("Domain");
  str const amount = p.get("Amount");
  // The decimal helpers read a sign as part of the number's text, so a
  // typed "-5.50" would be added as 5.50: the sign chooses the operation.
  if (domain_name.empty() || !is_decimal_amount(amount)) {
    log_invalid(content);
    return ok_answer(response, false);
  }
  int const domain = named_domain(domain_name);
  if (domain == 0) return ok_answer(response, false);
  table* holder = &tables::domains;
  int row = domain;
  if (!extension.empty()) {
    holder = &tables::users;
    row = account_in(domain, extension);
    if (row == 0) {
      soap_log(str_format("User (%s) not found", str::arg_str(extension)));
      return ok_answer(response, false);
    }
  }
  str const old = holder->get(row, "credit");
  str const magnitude = amount[0] == '-' || amount[0] == '+' ? amount.midstr(1) : amount;
  str const balance = amount[0] == '-' ? subtract_decimal_amounts(old, magnitude)
                                       : add_decimal_amounts(old, magnitude);
  write_now(*holder, row, "credit", balance);
  soap_writer w(response);
  w.text("Ok", soap_bool(1)).text("CreditBalance", balance);
  return answer(w);
}

str soap_admin_delete_paging(str const& content) {
  return delete_request(content, "Name", "hoots", "DeletePagingResponse");
}

str soap_admin_delete_extension(str const& content) {
  return delete_request(content, "Extension", "extensions", "DeleteExtensionResponse");
}

str soap_admin_set_extension_parameter(str const& content) {
  char const* const response = "SetExtensionParameterResponse";
  parameters const p(content);
  str const parameter = p.get("Parameter");
  str const value = p.get("Value");
  int const account = find_account_by_address(p.get("Extension"), false);
  if (account == 0 || !is_extension(account)) return ok_answer(response, false);
  if (parameter == "dial_plan" || parameter == "location") {
    if (parameter == "dial_plan") {
      set_named_row(account, tables::dial_plan, "dial_plan", value, "Dial plan");
    } else {
      set_named_row(account, tables::locations, "location", value, "Location");
    }
    soap_writer w(response);
    return answer(w);
  }
  if (parameter == "check-sync;reboot=true" || parameter == "check-sync;reboot=false") {
    int const domain = get_user_domain(account);
    if (tables::users.get(account, "domain") == decimal(domain)) {
      notify_registrations(account, parameter);
    }
  } else if (parameter == "add-credit") {
    write_now(tables::users, account, "credit",
              add_decimal_amounts(tables::users.get(account, "credit"), value));
  } else if (tables::extensions.has_column(parameter)) {
    set_account_setting(account, parameter, value);
  } else if (tables::users.has_column(parameter)) {
    tables::users.set(account, parameter, value, true, true);
  } else {
    soap_log(str_format("Unknown parameter %s", str::arg_str(parameter)));
    return ok_answer(response, false);
  }
  return ok_answer(response, true);
}

str soap_admin_reset_extension(str const& content) {
  char const* const response = "SetExtensionParameterResponse";
  parameters const p(content);
  bool keep = true;
  for (auto const& [key, text] : p.items()) {
    if (key.equal_nocase("KeepPassword")) keep = text.equal_nocase("true") != 0;
  }
  int const account = find_account_by_address(p.get("Extension"), false);
  if (account == 0 || tables::users.get(account, "type") != "extensions") {
    return ok_answer(response, false);
  }
  set_account_setting(account, str("vm_indicator"), str("0/0 (0/0)"));
  notify_message_summary(account, 0);
  notify_xml_message_summary(account, 0);
  send_account_notify(account, 0, str("check-sync;reboot=true"), str(), str());
  reset_extension(account, keep);
  return ok_answer(response, true);
}

str soap_admin_db_index(str const& content) {
  str const name = parameters(content).get("Table");
  soap_writer w("DBIndexResponse");
  if (table_by_name_quiet(name)) w.number("Index", table_by_name(name).get_index());
  return answer(w);
}

}  // namespace vantrel
