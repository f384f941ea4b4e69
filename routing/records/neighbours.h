#pragma once
// The services of higher folders that the call records use, one hook group
// per owner (foundation/hooks.h). The owner installs its group at start-up;
// an entry left empty is skipped (a value-initialised result). Called under
// ctrl_run_mutex.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner apps/voicemail (the notices): e-mail to lists of addresses. Mail to
// an account goes straight to the e-mail queue (server's clients_hook).
struct records_mail_hooks {
  // Queues a message to the ";"-separated addresses with the given
  // Content-Type (no Content-Transfer-Encoding of the message itself).
  void (*send_email_to_list)(str const& addresses, str const& subject, str const& body,
                             str const& content_type) = nullptr;
};
extern hook_set<records_mail_hooks> records_mail_hook;

// Owner clients: the queued HTTP and TCP client. Requests return at once;
// `answer` (when given) is called later on the control timer thread under
// ctrl_run_mutex with the tag and the outcome: the HTTP status, 0 without
// an answer, or for a TCP line 200 when it was written whole. Without the
// client nothing is sent (the records' queues keep what waits).
struct records_http_hooks {
  using answer_function = void (*)(str const& tag, int code);
  // `headers`: extra header lines, each ending in CR LF.
  void (*http_client_request)(int log_domain, str const& tag, str const& scheme, str const& host,
                              str const& path, str const& method, str const& body,
                              str const& headers, answer_function answer) = nullptr;
  // Sends `text` over a TCP connection to "host:port".
  void (*plain_client_request)(int log_domain, str const& tag, str const& target,
                               str const& text, answer_function answer) = nullptr;
};
extern hook_set<records_http_hooks> records_http_hook;

// Owner admin: the texts of accounts and the record files.
struct records_admin_hooks {
  // A party of a From or To text for lists and files.
  str (*caller_display_text)(str const& value, int domain, str const& note) = nullptr;
  // Appends a CSV line to the file, the header line first when the file is
  // new or empty; 1 on success.
  int (*append_cdr_line)(str const& path, str const& line) = nullptr;
  // The word for a caller without a number in the domain's web language
  // (admin's anonymous_party_text); "anonymous" when it is empty.
  str (*anonymous_text)(int domain) = nullptr;
};
extern hook_set<records_admin_hooks> records_admin_hook;

// Owner apps/voicemail: the subscribers of an account's call list.
struct records_voicemail_hooks {
  // The account's subscribers get its updated list of recent calls.
  void (*notify_call_list)(int account) = nullptr;
};
extern hook_set<records_voicemail_hooks> records_voicemail_hook;

}  // namespace vantrel
