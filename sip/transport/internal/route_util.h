#pragma once
// Small text helpers of the route steps. No state.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

struct pending_packet;

// The words joined by single blanks: "a udp host 5060".
str route_words(str const& a, str const& b, str const& c, str const& d = str());
// 1 for "udp", "tcp" and "tls".
int is_route_transport(str const& word);
// The steps in front of the packet's other steps, in the order given.
void put_in_front(pending_packet& packet, std::vector<str> const& steps);
// A log line of the SIP category at the level, when enabled.
void route_note(int level, str const& text);

}  // namespace vantrel
