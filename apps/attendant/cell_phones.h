#pragma once
// Cell phones and intercom: which callers make an extension's cell phones
// ring, which extension a calling number's cell phone belongs to, placing
// one cell-phone leg, the caller assistant a known cell phone reaches, the
// star codes that ring all cell phones of an extension or make an intercom
// call, and whether an extension can take a call now. A cell-phone leg is
// a paid trunk call and the caller assistant acts as the owner, so each
// rule here decides exactly who rings and whom the system trusts.
// Thread-safety: control half, ctrl_run_mutex held.

#include <set>

#include "foundation/str.h"

namespace vantrel {

class attendant;

// The ring-tone catalogue's melody of the type ("internal", "external",
// "intercom"); empty when the catalogue has none.
str ring_melody_of_type(char const* type);
// True when the target's cell phones take part; `cells` receives the target's
// `cells` rows and `delay` the cell delay text.
bool attendant_cell_phones_ring(attendant const& a, std::set<int>& cells, str& delay);
// True when the text matches one of the blank-separated wildcard patterns.
bool matches_any_pattern(str const& text, str const& patterns);
// Whether the extension's cell phones ring for a caller of that number now:
// `cell_never` first, then `cell_always`, then `cell_night` (the office
// hours, or a service flag by account id).
bool cell_phone_included(int extension, str const& number);
// The extension of the domain that has a cell phone with this number (with
// `seven_digits` "true" also by the last seven characters); 0 for none.
int find_cell_phone_owner(int domain, str const& number);
// Places a cell-phone leg ("alerting") for `target_account` to the number
// from the primary leg. 1 when a leg was placed, 0 when placing failed.
int attendant_call_cell_phone(attendant& a, str const& number);
// A call from a known cell phone to an auto attendant: the owner's
// star-code dialog takes it. 1 when it took the call (`cobj` is then 0).
int cell_phone_caller_assistant(attendant& a);
// The star code that rings every cell phone of the named extension.
void attendant_call_cell_phones(attendant& a, str const& extension);
// The star code that calls the named extension's phone with the intercom
// melody (it answers by itself) when it has exactly one registration.
void attendant_intercom(attendant& a, str const& extension);
// False in do-not-disturb, without a live registration, or at the line
// limit (call waiting counted).
bool extension_reachable(int extension);

}  // namespace vantrel
