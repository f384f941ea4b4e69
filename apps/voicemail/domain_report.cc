// The domain status e-mail.

#include "apps/voicemail/domain_report.h"

#include "apps/voicemail/email_list.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

// The report's lines of account types, in their order.
struct type_line {
  char const* label;
  char const* type;
};
constexpr type_line type_lines[] = {
    {"Extensions", "extensions"}, {"Attendants", "attendants"},   {"Conferences", "conferences"},
    {"Park Orbits", "orbits"},    {"HuntGroups", "hunts"},        {"ACDs", "acds"},
    {"CallingCards", "callingcards"}, {"Paging", "hoots"},        {"ServiceFlags", "srvflags"},
    {"IVRnodes", "ivrnodes"},     {"COlines", "colines"}};

bool enabled(int account) {
  return call_hook(accounts_hook, &accounts_hooks::is_account_disabled, account) == 0;
}

// "YYYY/MM/DD" of the domain's local date of `utc` (format_date gives
// "YYYY MM DD hh:mm:ss W").
str report_date(int domain, int64_t utc) {
  str const date = format_date(utc, get_domain_timezone(domain));
  return date.leftstr(4) + "/" + date.midstr(5, 2) + "/" + date.midstr(8, 2);
}

str domain_text(int domain) {
  str const name = get_domain_name(domain);
  str const display = tables::domains.get(domain, "display");
  if (display.empty()) return name;
  return str_format("%s (%s)", str::arg_str(display), str::arg_str(name));
}

}  // namespace

str domain_report_text(int domain, str const& subject, str const& date) {
  int total = 0;
  int registrations = 0;
  int counts[std::size(type_lines)] = {};
  for (int account : tables::users.search(str("domain"), decimal_text(domain), 1 << 30, 0, false)) {
    if (!enabled(account)) continue;
    ++total;
    str const type = tables::users.get(account, "type");
    for (size_t i = 0; i < std::size(type_lines); ++i) {
      if (type == type_lines[i].type) ++counts[i];
    }
    if (type == "extensions") {
      registrations += static_cast<int>(get_user_registrations(account, str()).size());
    }
  }
  str text = str_format("%s on %s\n\n", str::arg_str(subject), str::arg_str(date));
  text += str_format("Domain Name: %s\r\n\r\n", str::arg_str(domain_text(domain)));
  text += str_format("Total: %d\r\n\r\n", str::arg_int(total));
  for (size_t i = 0; i < std::size(type_lines); ++i) {
    bool const last = i + 1 == std::size(type_lines);
    text += str_format(last ? "%S: %d\r\n\r\n" : "%S: %d\r\n", str::arg_cstr(type_lines[i].label),
                       str::arg_int(counts[i]));
  }
  text += str_format("Registrations: %d\r\n", str::arg_int(registrations));
  return text;
}

void email_domain_report(int domain, str const& recipients) {
  int64_t const utc = static_cast<int64_t>(call_time_now().ms() / 1000) - 43200;
  str const date = report_date(domain, utc);
  str const subject = str_format("Status of %s", str::arg_str(domain_text(domain)));
  str const attachment = domain_report_text(domain, subject, date);
  str const message = str_format(
      "Please find the attached text file for the accounts & registration status on %s",
      str::arg_str(date));
  for (str const& entry : split_list(recipients, ';')) {
    str display;
    str address;
    // Only entries that parse and hold an address ("x@y") are served.
    if (!parse_email_address(entry.trim(str(" \t\r\n")), display, address) ||
        !is_email_address(address)) {
      continue;
    }
    str const to = format_email_address(display, address);
    call_log(log_email, 6, domain, str_format("Sending CDR email to %s", str::arg_str(to)));
    send_text_email(to, subject, message, attachment);
  }
}

}  // namespace vantrel
