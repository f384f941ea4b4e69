// The notices after a message, as log lines until they are built.

#include "apps/voicemail/notices.h"

#include "call_control/calls.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

void note_pending(char const* what, int account, int value) {
  call_log(log_app, 7, get_user_domain(account),
           str_format("Mailbox: %s for account %d (%d) not sent yet", str::arg_str(str(what)),
                      str::arg_int(account), str::arg_int(value)));
}

}  // namespace

void call_cell_phones_mwi(int account) { note_pending("cell-phone message-waiting call", account, 0); }

void email_voicemail(int message) {
  call_log(log_app, 7, 0,
           str_format("Mailbox: voice-mail e-mail of message %d not sent yet", str::arg_int(message)));
}

void email_missed_call(int account, int call) { note_pending("missed-call e-mail", account, call); }

void email_mailbox_full(int account, int call, int count) {
  (void)call;
  note_pending("mailbox-full e-mail", account, count);
}

}  // namespace vantrel
