#pragma once
// The user portal's table of an account's registrations: one HTML row per
// live `registrations` row the account made (as fuser), with its event, the
// registered account, address, user agent and seconds left, and with a
// check-sync link when the page gives an action caption. Rows found expired
// are deleted on the way.
// Thread-safety: the caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// The HTML fragment; empty when the account has no row at all. Captions and
// the page address are the template's own texts and go in unescaped; every
// value from a row is HTML-escaped.
str registration_table_html(int account, str const& page, str const& address_caption,
                            str const& agent_caption, str const& time_caption,
                            str const& type_caption, str const& account_caption,
                            str const& action_caption);

}  // namespace vantrel
