#pragma once
// The documents that leave for presence and busy-lamp subscribers: the
// PIDF presence document, the dialog-info document and its dialog
// elements, and the first NOTIFYs of list subscriptions (a resource list
// for "presence", a multipart of dialog-info documents for "dialog"). Every
// value from a table or a caller goes through the XML escaper: display
// names and Call-IDs come from outside callers.
// Thread-safety: control half, ctrl_run_mutex held.

#include <map>
#include <vector>

#include "apps/features/presence_records.h"
#include "foundation/str.h"

namespace vantrel {

inline constexpr char const* pidf_content_type = "application/pidf+xml";
inline constexpr char const* dialog_info_content_type = "application/dialog-info+xml";

// The PIDF document of the account: basic status always "open", the
// account's calls in the note (" (DND)" for an extension in do-not-disturb).
str pidf_document(int account, std::vector<blf_state> const& records);
// The note of the PIDF document, trimmed, not yet escaped.
str pidf_note(int account, std::vector<blf_state> const& records);
str dialog_info_document(int version, str const& entity, str const& elements);
// The elements of every record, concatenated.
str dialog_elements(std::vector<blf_state> const& records);
// The element of one record: "on" confirmed, "hold" and "park" confirmed
// without media rendering, "pickup" early, anything else nothing.
str blf_dialog_element(blf_state const& record);
str dialog_element(int held, str const& dialog_id, str const& direction, str const& from,
                   str const& to, str const& from_display, str const& to_display, int leg);
str dialog_identity(str const& uri, str const& display, int held);

// The members of a list subscription: extensions of the subscriber's
// domain other than itself whose names match a pattern of the subscriber's
// extension column and that may be watched by it; by name.
void find_list_members(int domain, int subscriber, std::map<str, int>& members,
                       str const& column);
void add_list_index_row(int member, int subscription, str const& package);
// The first NOTIFY of a presence list and of a dialog list; each rebuilds
// the subscription's `regidx` rows.
void send_presence_list_notify(int subscriber, int subscription);
void send_dialog_list_notify(int subscriber, int subscription);

}  // namespace vantrel
