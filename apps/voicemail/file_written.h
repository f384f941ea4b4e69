#pragma once
// The engine's report that it finished writing a file (FileWritten): the
// message rows naming the file become available and get what waited for the
// file (the voice-mail or fax e-mail, their duration, a paging recording's
// turn); a finished comment is joined in front of its message; a recording
// ordered for a domain is reported to the collector and noticed by e-mail.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// One FileWritten event: the engine's message text (a fax's page count) and
// the file's path. Every row that names the file is completed, copies
// included; the collector hears of the file once.
void handle_file_written(str const& message, str const& file);
// Queues the MailboxFile POST to `soap_mailbox_file` when it is set;
// `purpose` is "mailbox" or "record".
void post_mailbox_file(int domain, str const& call_id, str const& file, str const& purpose);

}  // namespace vantrel
