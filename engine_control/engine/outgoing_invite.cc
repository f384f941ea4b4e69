// Headers of an outgoing leg's INVITE.
#include "engine_control/engine/outgoing_invite.h"

namespace vantrel {

std::vector<namepair> outgoing_invite_headers(outgoing_invite_values const& v) {
  std::vector<namepair> h;
  h.emplace_back("Supported", "100rel, replaces, norefersub");
  h.emplace_back("Allow-Events", "refer");
  h.emplace_back("Allow", "INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE");
  h.emplace_back("Accept", "application/sdp");
  if (!v.diversion.empty() && (v.trunk.empty() || v.accept_redirect)) {
    h.emplace_back("Diversion", v.diversion);
  }
  if (!v.related.empty()) h.emplace_back("In-Reply-To", v.related);
  if (!v.picture.empty()) h.emplace_back("Call-Info", str("<") + v.picture + ">;purpose=icon");
  if (!v.ppi.empty()) h.emplace_back("P-Preferred-Identity", v.ppi);
  if (!v.pai.empty()) h.emplace_back("P-Asserted-Identity", v.pai);
  if (!v.rpi.empty()) h.emplace_back("Remote-Party-ID", v.rpi);
  if (!v.privacy.empty()) h.emplace_back("Privacy", v.privacy);
  if (!v.pcv.empty()) h.emplace_back("P-Charging-Vector", v.pcv);
  int const colon = v.user_header.find(":");
  if (colon > 0) {
    h.emplace_back(v.user_header.leftstr(colon).trim(" \t"),
                   v.user_header.midstr(colon + 1).trim(" \t"));
  }
  return h;
}

}  // namespace vantrel
