#pragma once
// The language of pages, mails and phone files: the account's own choice,
// else its domain's, else the system's (setting language_web), else "en";
// and the system's language of audio prompts. Table reads: call under
// ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// Setting language_web, or "en" when it is empty.
str system_web_language();
// Setting language_audio, or "en" when it is empty.
str system_audio_language();
// The domain's `lang_web`, else system_web_language(). Domain 0 and a
// domain without a row give the system's language.
str domain_web_language(int domain);
// The account's extension `lang_web`, else domain_web_language() of the
// account's domain. Account 0 gives the system's language.
str account_web_language(int account);

}  // namespace vantrel
