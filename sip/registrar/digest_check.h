#pragma once
// Digest verification of received requests (RFC 2617, MD5, no qop) against
// the credentials call control gave the binding, call leg, publication or
// trunk, with one set of issued nonces per holder (each nonce passes one
// check; at most 257 kept, the oldest dropped first), and the
// trusted-address check before it. The functions return 1 when the request
// must go no further (answered or dropped) and 0 when it may go on.
// srv_run_mutex held by every caller.
// Every check that fails (credentials that do not pass, a refused source or
// empty password, an unknown caller) counts as a failed attempt of the
// source at the address list, except for trunks; a check that passes is a
// success there. A request without credentials, which is only challenged,
// counts as neither.

#include <set>

#include "foundation/str.h"

namespace vantrel {

class sip_message;
struct reg_in;

// The last request a holder challenged and the issue number of the nonce it
// got: a repetition of that request (the same top Via, CSeq, method and
// From tag) is challenged with the same nonce while it is held, so that its
// 401 is the first one byte for byte, as a transaction would have repeated
// it. A client that compares answers (no transaction layer, or a load
// generator) sees a repetition, not a second challenge that ends its
// exchange. Zero: none.
struct challenge_memory {
  uint64_t request = 0;
  uint64_t nonce_number = 0;
};

// Answers 401 with a fresh challenge (or with the Warning when our nonce
// came with a wrong response) unless an Authorization value passes. An
// empty expected password means no check (the callers that need a stricter
// rule apply it first). With `counted` 0 (a trunk) a failed check is not
// reported to the address list. The right answer over a nonce no longer
// held is challenged with stale=TRUE and is not a failed check. A challenge
// that is no failed check leaves at once, without a transaction (see
// sip/transport/direct_answer.h); the 401 of a failed check is kept for
// the request's repetitions. With `memory`, a repetition of the request
// challenged last gets that challenge's nonce again (see challenge_memory).
[[nodiscard]] int check_digest(sip_message const& request, std::set<str>& nonces, str const& realm,
                               str const& user, str const& password, int counted = 1,
                               challenge_memory* memory = nullptr);
// Reports the outcome of a check of the request's source to the address
// list (family SIP): a failure counts toward black-listing the address, a
// success clears its record.
void report_check(sip_message const& request, bool passed);
// One Authorization value; `known_nonce` tells whether its nonce was ours.
// With `stale` given, it is set to 1 when the nonce is not ours (any more)
// but the answer over it is right.
[[nodiscard]] int check_authorization_value(str const& value, str const& method, str const& uri,
                                            str const& realm, str const& user,
                                            str const& password, std::set<str>& nonces,
                                            int& known_nonce, int* stale = nullptr);
// 403 when the list is not empty and the source is not in it (counted as a
// failed attempt unless `counted` is 0).
[[nodiscard]] int check_trusted_address(sip_message const& request, str const& trusted,
                                        int counted = 1);
// The rule for an account's own requests with an empty password: 403, unless
// `allow_empty_passwords` is exactly "true" and the user name is not empty
// (then the request passes without Digest). 1 when it answered; sets
// `decided` when the rule applied at all.
[[nodiscard]] int check_empty_password(sip_message const& request, str const& user, int& decided);
// REGISTER and registrar SUBSCRIBE; a repeated request gets the same
// challenge (the binding's `challenged`).
[[nodiscard]] int check_register_auth(reg_in& binding, sip_message const& request);

// What a call leg knows of its caller's credentials (set by the leg's
// policy request) and its nonce set.
struct call_request_credentials {
  int incoming = 1;           // 0: the leg calls out (then an empty password means no check)
  int found = 1;              // the policy's Found
  int trunk = 0;              // the policy's Trunk
  int initial_done = 0;       // the leg has passed its initial exchange
  int challenge_other = 1;    // policy flags ChallengeOther, ChallengeCancel, ChallengeBye
  int challenge_cancel = 0;
  int challenge_bye = 0;
  str trusted;
  str realm;
  str username;
  str password;
  std::set<str>* nonces = nullptr;  // the leg's own; never null when a check runs
};
[[nodiscard]] int check_call_request_auth(call_request_credentials const& leg,
                                          sip_message const& request);
// PUBLISH and a request the dispatcher attributed to a trunk: realm is the
// Request-URI's host, no trusted-address check.
[[nodiscard]] int check_publish_auth(sip_message const& request, std::set<str>& nonces,
                                     str const& user, str const& password);
[[nodiscard]] int check_trunk_request_auth(sip_message const& request, std::set<str>& nonces,
                                           str const& user, str const& password);

// The product text of Server and User-Agent headers: app_user_agent "/5.1.1".
str registrar_user_agent();

}  // namespace vantrel
