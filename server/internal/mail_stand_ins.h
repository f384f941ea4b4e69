#pragma once
// The stand-ins of the mailers that the usage statistics and the midnight
// jobs call (voicemail_hook, server/hooks.h): until the mail client and the
// voice-mail subsystem install their own, each writes one log line (e-mail
// category, level 4) saying what would have been sent. Any thread.

#include "foundation/str.h"

namespace vantrel::server_internal {

void basic_send_performance_email(str const& recipients, str const& performance, str const& calls,
                                  str const& registrations, str const& mos, str const& traffic);
void basic_email_call_history(int domain, str const& recipients, str const& as_attachment);
void basic_send_account_cdr_email(int domain, int account, str const& recipients, int flag,
                                  str const& as_attachment);

}  // namespace vantrel::server_internal
