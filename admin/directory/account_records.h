#pragma once
// Small facts and chores about an account's rows: its connected legs, a
// leg between an extension and a trunk, the removal of all its voice
// messages, the start and talk time of a trunk call record, and the reading
// of a duration text. Caller holds ctrl_run_mutex.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// `legs` rows of the account whose `connect` is set.
int count_connected_extension_legs(int account);
// True when the leg's `ext` and `trunk` are both set.
bool leg_has_extension_and_trunk(int leg);
// Removes every `messages` row of the account (each through the voice-mail
// owner's remove_message, which also removes an audio file no other row
// names), then recounts its message-waiting state.
void delete_account_messages(int account);
// `start` gets the `cdrt` row's `s`. When `s` and `c` are set and `e` is a
// time at or after `c`, `duration` gets e - c in decimal; otherwise
// `duration` is left as it was (an unset or earlier end has no length).
void trunk_record_start_and_duration(int row, str& start, str& duration);
// Seconds of "90", "45s", "10m", "2h", "7d" or "2w" (blanks, tabs, CR and LF
// trimmed, also before the unit); only lower-case units count ("5D" reads
// 5). 0 for an empty or blank text.
int64_t parse_duration_seconds(str const& text);

}  // namespace vantrel
