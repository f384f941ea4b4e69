// "host:port" texts: see host_port.h.
#include "sip/transport/internal/host_port.h"

#include "foundation/address.h"

namespace vantrel {

void split_host_port(str const& text, str& host, str& port) {
  host.clear();
  port.clear();
  if (!text.empty() && text[0] == '[') {
    int const close = text.find(str("]"));
    if (close < 0) {
      host = text.midstr(1);
      return;
    }
    host = text.midstr(1, close - 1);
    if (close + 1 < text.length() && text[close + 1] == ':') port = text.midstr(close + 2);
    return;
  }
  int const colon = text.find(str(":"));
  // More than one colon without brackets: a bare IPv6 address, no port.
  if (colon < 0 || text.midstr(colon + 1).contains(':')) {
    host = text;
    return;
  }
  host = text.leftstr(colon);
  port = text.midstr(colon + 1);
}

str step_address(str const& binary_address) { return ip_adr_to_str(binary_address, 1); }

int decimal_value(str const& text, int& value) {
  if (text.empty() || text.length() > 9) return 0;
  int v = 0;
  for (int i = 0; i < text.length(); i++) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
  }
  value = v;
  return 1;
}

}  // namespace vantrel
