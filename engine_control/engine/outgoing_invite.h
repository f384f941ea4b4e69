#pragma once
// The headers that the INVITE of a leg opened by StartDialog carries beside
// the dialog's own (From, To, Call-ID, CSeq, Via, route): option tags, the
// methods it allows, the caller's picture, the related call, the diversion,
// the identity headers and the trunk's extra header. The legs add them when
// the state code 100 sends the INVITE.
// Thread-safety: plain function over a leg's values.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

struct outgoing_invite_values {
  str trunk;      // the leg's trunk; empty for none
  int accept_redirect = 0;
  str diversion;
  str related;    // SIP Call-ID of the related call
  str picture;
  str ppi, pai, rpi, privacy, pcv;
  str user_header;  // "Name: value"
};

// Name and value of each header, in the order they are added. Diversion only
// without a trunk or with AcceptRedirect; In-Reply-To only with a related
// call; the user header is split at its first ":".
std::vector<namepair> outgoing_invite_headers(outgoing_invite_values const& v);

}  // namespace vantrel
