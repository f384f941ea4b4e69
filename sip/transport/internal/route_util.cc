// Small text helpers of the route steps.
#include "sip/transport/internal/route_util.h"

#include "foundation/log.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

str route_words(str const& a, str const& b, str const& c, str const& d) {
  str out = a + " " + b + " " + c;
  if (!d.empty()) out += str(" ") + d;
  return out;
}

int is_route_transport(str const& word) { return word == "udp" || word == "tcp" || word == "tls"; }

void put_in_front(pending_packet& packet, std::vector<str> const& steps) {
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) packet.route_steps.push_front(*it);
}

void route_note(int level, str const& text) {
  if (log_enabled(log_sip, level)) log_line(log_sip, level, text);
}

}  // namespace vantrel
