// ModifyConference.
#include "cti/conference_requests.h"

#include <string>

#include "admin/directory/account_directory.h"
#include "apps/group/booked_conference.h"
#include "apps/group/conference_mail.h"
#include "apps/group/neighbours.h"
#include "config/schema.h"
#include "cti/internal/answers.h"
#include "cti/internal/parameters.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "server/timezone.h"

namespace vantrel {

namespace {

using cti_internal::soap_log;

str seconds_text(int64_t n) { return str(std::to_string(n).c_str()); }

// An optional minus sign and digits, with blanks or tabs around.
bool is_whole_number(str const& text) {
  str const t = text.trim(str(" \t"));
  int i = t.length() > 0 && t[0] == '-' ? 1 : 0;
  if (i == t.length()) return false;
  for (; i < t.length(); i++) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

// The new time of `text`, the old one when the text is empty; false when
// a given text gives no valid moment.
bool new_time(str const& zone, str const& date, str const& text, int64_t old, int64_t& out) {
  out = old;
  if (text.empty()) return true;
  out = parse_conference_time(zone, date, text);
  return out != 0;
}

// The moderator's account of the request, after the checks and log lines
// of a request that names none (0).
int requester(str const& content, cti_internal::parameters const& p, int id, int& domain) {
  str const domain_name = p.get("Domain");
  str const extension = p.get("Extension");
  domain = 0;
  if (id == 0 || domain_name.empty() || extension.empty()) {
    soap_log(str("Invalid SOAP message or wrong schedule id"),
             cti_internal::loggable_content(content));
    return 0;
  }
  domain = find_domain(domain_name);
  if (domain == 0) {
    soap_log(str_format("Wrong domain %s", str::arg_str(domain_name)));
    return 0;
  }
  int const alias = tables::user_alias.find2("domain", str(domain, 0), "name", extension);
  if (alias == 0) {
    soap_log(str_format("Schedule Conf: Could not find %s@%s", str::arg_str(extension),
                        str::arg_str(domain_name)));
    return 0;
  }
  int const account = tables::user_alias.get(alias, "user").to_int();
  if (account == 0) {
    soap_log(str_format("Schedule Conf: Could not find extension %s in domain %s",
                        str::arg_str(extension), str::arg_str(domain_name)));
    return 0;
  }
  if (!tables::schedules.exists(id)) {
    soap_log(str_format("Schedule Conf: Could not find id %d in domain %s", str::arg_int(id),
                        str::arg_str(domain_name)));
    return 0;
  }
  return account;
}

void modify(cti_internal::parameters const& p, int id, int account, int domain) {
  table& t = tables::schedules;
  // Another account's request changes nothing, without a line.
  if (t.get(id, "moderator").to_int() != account) return;
  int64_t const old_start = static_cast<int64_t>(t.get(id, "start").to_unsigned());
  int64_t const old_end = static_cast<int64_t>(t.get(id, "end").to_unsigned());
  str const zone = get_user_timezone(account);
  str const date = p.get("Date");
  int64_t start = 0;
  int64_t end = 0;
  // A time that does not parse would move the call-outs to 1970, where
  // they run at once: the whole request is refused instead.
  if (!new_time(zone, date, p.get("StartTime"), old_start, start) ||
      !new_time(zone, date, p.get("EndTime"), old_end, end)) {
    soap_log(str("Setup conference: Time specification not okay"));
    return;
  }
  bool const moved = start != old_start || end != old_end;
  bool const calling = t.get(id, "initiate_call") == "true";
  str const initiate = p.get("Initiate");
  int const moderator = t.get(id, "moderator").to_int();
  str const row = str(id, 0);
  bool removed = false;
  if (calling && (moved || initiate == "false")) {
    call_hook(group_app_features_hook, &group_app_features_hooks::remove_wakeup_elements,
              moderator, str("conf_join"), id);
    removed = true;
  }
  str participants = p.get("Participants");
  bool const schedule =
      (initiate == "true" && (!calling || removed)) || (initiate.empty() && removed);
  if (schedule) {
    if (participants.empty()) participants = t.get(id, "emails");
    for (str const& entry : split_list(participants, ';')) {
      if (!is_whole_number(entry)) continue;
      str const number = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                                   domain, entry.trim(str(" \t")));
      call_hook(group_app_features_hook, &group_app_features_hooks::add_wakeup_element,
                start * 1000, moderator, str("conf_join"), number, row);
    }
  }
  if (str const name = p.get("Name"); !name.empty()) t.set(id, "name", name, true, true);
  if (str const room = p.get("Room"); !room.empty()) {
    int const room_account = find_account(domain, room, false, false);
    if (room_account != 0) t.set(id, "id", str(room_account, 0), true, true);
  }
  if (moved) {
    t.set(id, "start", seconds_text(start), true, true);
    t.set(id, "end", seconds_text(end), true, true);
  }
  if (str const record = p.get("Record"); !record.empty()) t.set(id, "record", record, true, true);
  if (!initiate.empty()) t.set(id, "initiate_call", initiate, true, true);
  if (!participants.empty()) {
    t.set(id, "emails", participants, true, true);
    send_conference_invitations(id);
  }
}

}  // namespace

str soap_admin_modify_conference(str const& content) {
  cti_internal::parameters const p(content);
  int const id = p.get("Id").to_int();
  int domain = 0;
  int const account = requester(content, p, id, domain);
  if (account != 0) modify(p, id, account, domain);
  soap_writer w("ModifyConferenceResponse");
  w.number("Index", id);
  return soap_envelope(w.finish());
}

}  // namespace vantrel
