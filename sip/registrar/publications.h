#pragma once
// Publications: PUBLISH requests held until call control supplies the
// publisher's credentials (SendPassword), then checked with Digest and
// answered 200 with SIP-ETag and Expires; each expires on its own timer.
// Nothing takes PUBLISH in yet (the dispatcher answers it 501), so only the
// store, the completion and the expiry exist. srv_run_mutex held.

#include <map>
#include <set>

#include "foundation/str.h"
#include "foundation/timeout.h"
#include "sip/message/sip_message.h"

namespace vantrel {

struct publisher {
  str index;        // key in the store; argument of the expiry callback
  str entity_tag;   // answered in SIP-ETag
  timeout expiry;
  std::set<str> nonces;
  str username;
  str password;
  sip_message request;  // the PUBLISH being answered
};

std::map<str, publisher>& publishers();
// SendPassword: stores the credentials, checks the held request, answers.
void publisher_send_password(str const& index, str const& username, str const& password);
void publisher_answer(publisher& p, sip_message const& request);
void publisher_arm_expiry(publisher& p, int seconds);
void publisher_expired(str const& index);
int publisher_count();

// The engine readers of SendPassword and SendRefer.
void soap_send_password(str const& content);
void soap_send_refer(str const& content);

}  // namespace vantrel
