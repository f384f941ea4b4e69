#pragma once
// The services of higher folders that the call records use, one hook group
// per owner (foundation/hooks.h). Each entry defaults to a stand-in of this
// folder (`records_standin_*`) that writes one log line; the owner installs
// its group at start-up. Called under ctrl_run_mutex.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner clients: the e-mail queue.
struct records_mail_hooks {
  // Queues a message to the account's own e-mail address; the headers in
  // order (one of each name). Refuses account 0 and accounts without an
  // address with its own log line.
  void (*send_email_to_user)(int account, str const& body, std::vector<namepair> const& headers) =
      nullptr;
};
extern hook_set<records_mail_hooks> records_mail_hook;

// Owner apps/voicemail: the subscribers of an account's call list.
struct records_voicemail_hooks {
  // The account's subscribers get its updated list of recent calls.
  void (*notify_call_list)(int account) = nullptr;
};
extern hook_set<records_voicemail_hooks> records_voicemail_hook;

}  // namespace vantrel
