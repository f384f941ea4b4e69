#pragma once
// The SOAP administration dispatcher: runs every operation element of an
// envelope's Body in document order through the table of operations, each
// only when the session may run it, and leaves the reply of the last
// operation that ran. Element names are matched by local name without
// regard to case; namespaces are never examined.
// Thread-safety: main thread, under ctrl_run_mutex (the web server's
// request handling); keeps no state between requests.

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// Who may run a row: an administrator session alone; a session that may
// act on the account the request names; one that may watch it.
enum class soap_access { admin, act, watch };

// One row of the operation table. An administration handler returns the
// answer envelope (the reply then becomes 200 "Ok" with it); a CSTA
// handler sets status, reason and reply itself and checks the session's
// right to the device it names on its own (a refusal is its fault
// envelope), so the row's access is not applied to it. A row with neither has no
// handler yet: its element is skipped as an unknown one is. `target` names
// the account an `act` or `watch` row acts on (0: none found).
struct soap_operation {
  char const* element;
  soap_access access;
  str (*administer)(session& s, str const& content) = nullptr;
  void (*csta)(session const& s, str const& content, int& status, str& reason,
               str& reply) = nullptr;
  int (*target)(str const& content) = nullptr;
};

// The 37 rows in the order they are tested.
soap_operation const* soap_operations();
int soap_operation_count();

// Whether the session may run the row for this content.
bool soap_operation_allowed(soap_operation const& row, session const& s, str const& content);

// The dispatcher as the web server calls it: status, reason and reply
// come in as 200, empty and empty and are left as the last operation set
// them. A root element that is not Envelope gives 500 "Not Implemented".
void soap_admin_request(session& s, str const& body, int& status, str& reason, str& reply);

// The same over another operation table (tests, and the later request
// sets while they are built).
void soap_admin_dispatch(soap_operation const* rows, int count, session& s, str const& body,
                         int& status, str& reason, str& reply);

}  // namespace vantrel
