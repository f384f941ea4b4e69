#pragma once
// Call phases and the call record: how long a caller waited in applications
// ("dw"), how long destinations rang ("dr"), how long the parties talked
// ("dt") and were on hold; the end of the last phase writes one `cdri` row.
// Calls that involve an extension with a CRM address are reported to the
// CRM when talking begins and when the record is written.
// Thread-safety: ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// Closes the running phase (adding its time to its total) and starts
// `phase`; the empty phase ends the measurement: a running hold is added to
// `dh`, a queue call moves to its next stage and the record is written.
// Setting the running phase again changes nothing.
void set_call_phase(int call, str const& phase);
// The `cdri` row of the call (final CRM notice first, old rows purged after).
void write_call_record(int call);
// Reports the call to the CRM of each party that has one: the placing
// extension (the owner `iu`, else the extension of the primary leg when
// talking began) as "Outbound" with the number from `to`, and the taking
// extension `ia` as "Inbound" with the number from `from`.
void crm_call_notice(int call, str const& domain, str const& iu, str const& ia, str const& from,
                     str const& to, str const& duration, str const& cmc, int final);
// One CRM request with the extension's CRM credentials; nothing for an
// empty account.
void crm_notify_call(str const& account, str const& number, str const& domain,
                     str const& direction, str const& duration, str const& cmc, int final);
// The user part of a name-addr, SIP URI or "user@host" text.
str crm_number_of_address(str const& address);

}  // namespace vantrel
