// Mailer stand-ins: a log line instead of the e-mail.
#include "server/internal/mail_stand_ins.h"

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel::server_internal {

namespace {

void not_sent(str const& what) {
  log_line(log_email, 4, str_format("E-mail: no mail client; %s not sent", str::arg_str(what)));
}

}  // namespace

void basic_send_performance_email(str const& recipients, str const&, str const&, str const&,
                                  str const&, str const&) {
  not_sent(str_format("performance report to %s", str::arg_str(recipients)));
}

void basic_email_call_history(int domain, str const& recipients, str const&) {
  not_sent(str_format("call history of domain %d to %s", str::arg_int(domain),
                      str::arg_str(recipients)));
}

void basic_send_account_cdr_email(int, int account, str const& recipients, int, str const&) {
  not_sent(str_format("call records of account %d to %s", str::arg_int(account),
                      str::arg_str(recipients)));
}

}  // namespace vantrel::server_internal
