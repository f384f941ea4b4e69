#pragma once
// The extension-state document of an account: its voice messages, its call
// list and the accounts of its domain that it may watch, as the XML
// document `extension-information` or as the JSON object with the action
// "domain-state". Every value goes through the writer of its format.
// Thread-safety: control half, ctrl_run_mutex held.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

inline constexpr char const* extension_information_namespace =
    "http://vantrel.invalid/xml/extension-information";

// The sections are written in the order messages, calls, accounts.
str extension_state_document(int account, bool messages, bool calls, bool accounts, bool json);
// The seconds of a call record from its connect and end times (integer
// parts); empty unless both are present.
str call_record_duration(str const& connected, str const& ended);
// "xml-message-summary": the messages section to every subscriber (0), the
// full document to a new subscriber (its row).
void notify_xml_message_summary(int account, int subscription);
// "xml-message-summary" with the calls section alone, after a call record.
void notify_call_list(int account);

}  // namespace vantrel
