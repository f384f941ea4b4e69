#pragma once
// The dictionary texts and web languages the page producers of admin/ use,
// through the hook groups that reach the web server's dictionary and the
// domains' languages. Caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel::admin_internal {

// The dictionary text of the item on the page (empty page: the common
// texts) in the language; empty when the dictionary has none.
str translate_text(str const& page, str const& item, str const& language);
// The domain's `lang_web`, else the system's web language.
str domain_language(int domain);
// The setting `language_web`, else "en".
str system_language();

}  // namespace vantrel::admin_internal
