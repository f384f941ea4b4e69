#pragma once
// Plug-and-play and discovery subscriptions: a booting phone's ua-profile
// SUBSCRIBE is answered with a NOTIFY that tells it where to fetch its
// provisioning files (from the catalogue entry matching its vendor, model
// and version); an x-brix-discover SUBSCRIBE is answered with the server's
// address and TFTP URL. srv_run_mutex held; no state is kept.

#include <map>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "net/ip_port.h"

namespace vantrel {

class sip_message;

// One entry of the plug-and-play catalogue (patterns are regular
// expressions; `url` holds {name} variables).
struct pnp_entry {
  str vendor;
  str model;
  str version;
  str url;
  str content_type;
};

// What the answers use of phone provisioning (owner: provisioning). The
// defaults: no catalogue (every subscription is answered 404), no
// substitution (an empty text), no TFTP port (0).
struct pnp_provisioning_hooks {
  // The catalogue in entry-name order.
  void (*pnp_catalogue)(std::vector<pnp_entry>& out) = nullptr;
  str (*expand_map_variables)(str const& text, std::map<str, str> const& values) = nullptr;
  // The local port of the first TFTP socket; 0 when none.
  int (*tftp_port)() = nullptr;
};
extern hook_set<pnp_provisioning_hooks> pnp_provisioning_hook;

void answer_ua_profile_subscribe(sip_message const& request, str const& event,
                                 ip_port const& source);
void answer_discover_subscribe(sip_message const& request, ip_port const& source);

// Percent-encoding of URL arguments: everything but letters, digits, "_",
// ".", "-" and ";" as %XX, a blank as "+".
str url_encode_argument(str const& text);

}  // namespace vantrel
