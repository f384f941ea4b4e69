#pragma once
// Answers to 401 and 407 challenges of requests the engine sent: HTTP
// Digest (RFC 2617, MD5, with or without qop "auth"). A challenge with
// qop "auth" is remembered by the call leg (and by the trunk for its
// REGISTER), so that later requests carry credentials from the start with
// a rising nonce count. NTLM challenges to a Lync-type client's requests
// are answered through ntlm_signing.h. srv_run_mutex held by every caller.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

class sip_message;

// The remembered challenge of a call leg or a trunk.
struct challenge_state {
  str qop;  // empty: nothing to reuse
  int nonce_count = 0;
  str realm;
  str nonce;
  str user;
  str password;
  str opaque;
  str header_name;  // "Authorization" or "Proxy-Authorization"
};

// Where the challenge states live (call legs and trunks sit above or
// beside this folder): each owner installs its entry; null results mean no
// such holder.
struct challenge_holder_hooks {
  // The leg's state (0..511).
  challenge_state* (*leg_challenge)(int leg) = nullptr;
  // The state of the trunk whose REGISTER uses the Call-ID.
  challenge_state* (*trunk_challenge)(str const& call_id) = nullptr;
};
extern hook_set<challenge_holder_hooks> challenge_holder_hook;

// Adds an Authorization (else a Proxy-Authorization) answering the
// challenges to `copy`; 1 when it added one.
int answer_challenge(sip_message& copy, std::vector<str> const& www, std::vector<str> const& proxy,
                     str const& user, str const& password, int leg);
// The credentials answering the first usable challenge value; empty when
// none could be answered.
str answer_challenge_header(str const& header_name, str const& call_id,
                            std::vector<str> const& challenges, str const& default_realm,
                            str const& method, str const& uri, str const& user,
                            str const& password, int leg);
// Credentials from a remembered qop "auth" challenge with the next nonce
// count; empty when nothing is remembered.
str leg_authorization(int leg, str const& method, str const& uri);
str trunk_authorization(challenge_state& state, str const& uri);

// The registrar's entry for the transport's registrar hook.
int answer_response_challenge(sip_message const& response, sip_message& copy, str const& user,
                              str const& password, int leg);

}  // namespace vantrel
