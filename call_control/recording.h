#pragma once
// Recording of calls and client matter codes. Tape recordings (automatic,
// named by the setting `record_location`) and recordings on demand (a new
// message of the extension, switched by DTMF codes, the phone or the web);
// the client matter code of a call and its place in the tape file names.
// Every value that goes into a file name is made path-safe first.
// Thread-safety: everything runs under ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// Switches the recording on demand of a dialog "on" or "off" (a new message
// of the leg's account; "adhoc" in the leg's `rm` while it runs). Any other
// state only stores `rm` and pushes the call state. No owner check: callers
// check the right to the leg.
void handle_dialog_rec(str const& dialog, str const& state);

// "$a/bi_recording.wav" when the domain announces recordings, else empty.
str recording_announcement(int domain);

// Starts a tape recording of the leg for the account ("o" or "i" as
// direction mark, `extra` for "$x"); 1 when started, 0 when tape recording
// is off or the leg already records into that file.
int start_call_recording(int call, int leg, int account, str const& mark, str const& extra);

// Adds the file (and the account) to the leg's `rec` (`recu`); 0 when the
// leg already lists the file.
int add_leg_recording(int leg, int account, str const& file);

// The file name of a tape recording by the template (codes "$a", "$o"/"$m",
// "$r", "$i", "$u", "$n", "$x", "$d", "$t", "$c", "$l", "$$"). Every value
// put in place of a code is path-safe (record_name_value); the template
// itself is used as written.
str expand_record_location(str const& location, int domain, int account, str const& mark,
                           str const& caller, str const& callee, str const& zone,
                           str const& cmc, str const& dialog, str const& extra);

// A value made safe as (part of) one path segment: "/", "\", blanks and
// control characters become "_", and "." or ".." becomes "_".
str record_name_value(str const& value);

// Fills an empty text with the local date and time of now in the zone
// ("YYYY MM DD hh:mm:ss W"); a text already set stays.
void local_time_text(str& text, str const& zone);

// Stores the call's client matter code and renames every tape recording of
// its legs that still carries the placeholder "%cmc%" (one
// ChangeRecordFilename each).
void set_call_cmc(int call, str const& code);

// A new client matter code by the pattern ("R<n>": n random digits
// not yet in the domain's address book, "A<n>": the domain's counter plus
// one, at least n digits), set on the call; empty pattern: nothing.
str generate_call_cmc(int call, int domain, str const& spec);

}  // namespace vantrel
