#pragma once
// The "as-feature-event" NOTIFYs of an extension: its do-not-disturb state
// and its three forwarding settings as CSTA DoNotDisturbEvent and
// ForwardingEvent documents, one part per flag, several parts as one
// multipart/mixed body. Every value goes through the XML writer.
// Thread-safety: control half, ctrl_run_mutex held.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

// The parts' content type.
inline constexpr char const* feature_event_type = "application/x-as-feature-event+xml";

// One document per set flag, in the order dnd, immediate, busy, no answer.
// Empty for an account that is not an extension.
std::vector<str> feature_event_parts(int account, int dnd, int cfa, int cfb, int cfn);
// Sends the parts to the subscription `row`, or (0) to every live
// "as-feature-event" subscription of the account. Nothing when no flag is set.
void notify_feature_event(int account, int dnd, int cfa, int cfb, int cfn, int row);

}  // namespace vantrel
