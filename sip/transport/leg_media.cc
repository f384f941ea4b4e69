// The media part of a call leg.
#include "sip/transport/leg_media.h"

#include "foundation/log.h"

namespace vantrel {

namespace {
constexpr int64_t latch_quiet_ns = 100 * 1000000LL;
}

void leg_media::clear() { *this = leg_media(); }

void learn_transparent_destination(leg_transparent_port& port, ip_port const& source,
                                   rtimestamp now) {
  if (source != port.destination &&
      (port.last_receive.empty() || rtimestamp_diff_ns(now, port.last_receive) >= latch_quiet_ns)) {
    log_line(log_media, 5, str("Passthrough: Changing destination"));
    port.destination = source;
  }
  port.last_receive = now;
}

}  // namespace vantrel
