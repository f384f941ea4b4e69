// The hook groups of the call records.
#include "routing/records/neighbours.h"

namespace vantrel {

// apps/voicemail installs the list mail; without it no record is mailed.
hook_set<records_mail_hooks> records_mail_hook;
hook_set<records_http_hooks> records_http_hook;
// admin installs the party texts and the file writer; without them parties
// are empty and no record file is written.
hook_set<records_admin_hooks> records_admin_hook;
hook_set<records_voicemail_hooks> records_voicemail_hook;

}  // namespace vantrel
