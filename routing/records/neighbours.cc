// The hook groups of the call records, made with their stand-ins.
#include "routing/records/neighbours.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/records/internal/standins.h"

namespace vantrel {

hook_set<records_mail_hooks> records_mail_hook({
    .send_email_to_user = records_standin_send_email_to_user,
});
hook_set<records_voicemail_hooks> records_voicemail_hook({
    .notify_call_list = records_standin_notify_call_list,
});

void records_standin_send_email_to_user(int account, str const& /*body*/,
                                        std::vector<namepair> const& headers) {
  str subject;
  for (namepair const& h : headers) {
    if (h.name.equal_nocase("Subject")) subject = h.value;
  }
  log_line(log_email, 6,
           str_format("No mail queue: e-mail \"%s\" to account %d not sent", str::arg_str(subject),
                      str::arg_int(account)));
}

void records_standin_notify_call_list(int account) {
  log_line(log_general, 6,
           str_format("No call-list notices: account %d not told", str::arg_int(account)));
}

void records_standin_deliver_call_record(call_record const& /*record*/) {}

}  // namespace vantrel
