// Digest answers to challenges: see challenge.h.
#include "sip/registrar/challenge.h"

#include "config/run_mutex.h"
#include "crypto/digest.h"
#include "foundation/format.h"
#include "sip/message/quoting.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/nonce.h"
#include "sip/registrar/ntlm_signing.h"
#include "sip/registrar/trunk.h"

namespace vantrel {

hook_set<challenge_holder_hooks> challenge_holder_hook{
    {.trunk_challenge = trunk_challenge_of_call_id}};

namespace {

// The credentials text of RFC 2617 §3.2.2 as this exchange writes it.
str credentials(str const& realm, str const& nonce, str const& user, str const& password,
                str const& method, str const& uri, str const& qop, str const& nc,
                str const& cnonce, str const& opaque) {
  str const response = digest_response(nonce, user, realm, password, method, uri, qop, nc, cnonce);
  str out = str_format("Digest realm=%s,nonce=%s,response=%s,username=%s,uri=%s",
                       str::arg_str(quote_string(realm)), str::arg_str(quote_string(nonce)),
                       str::arg_str(quote_string(response)), str::arg_str(quote_string(user)),
                       str::arg_str(quote_string(uri)));
  if (!qop.empty())
    out += str_format(",qop=%s,nc=%s,cnonce=%s",
                      str::arg_str(qop.contains(',') ? quote_string(qop) : qop), str::arg_str(nc),
                      str::arg_str(quote_string(cnonce)));
  if (!opaque.empty()) out += str_format(",opaque=%s", str::arg_str(quote_string(opaque)));
  out += ",algorithm=MD5";
  return out;
}

str nonce_count_text(int count) { return str_format("%08d", str::arg_int(count)); }

// "auth" among the comma-separated qop options (exact case), up to the
// first empty one.
bool offers_auth(str const& qop) {
  for (int i = 0;; i++) {
    str const option = qop.word(i, ',').trim(str(" \t"));
    if (option.empty()) return false;
    if (option == "auth") return true;
  }
}

str digest_answer(str const& header_name, str const& call_id, str const& parameters,
                  str const& default_realm, str const& method, str const& uri, str const& user,
                  str const& password, int leg) {
  str const nonce = get_list_parameter(parameters, str("nonce"), ',');
  str realm = get_list_parameter(parameters, str("realm"), ',');
  if (realm.empty()) realm = default_realm;
  str const opaque = get_list_parameter(parameters, str("opaque"), ',');
  str qop, nc, cnonce;
  if (offers_auth(get_list_parameter(parameters, str("qop"), ','))) {
    qop = "auth";
    nc = nonce_count_text(1);
    cnonce = make_cnonce();
    challenge_state remembered;
    remembered.qop = qop;
    remembered.nonce_count = 1;
    remembered.realm = realm;
    remembered.nonce = nonce;
    remembered.user = user;
    remembered.password = password;
    remembered.opaque = opaque;
    remembered.header_name = header_name;
    if (leg >= 0 && leg < 512) {
      challenge_state* state = call_hook(challenge_holder_hook, &challenge_holder_hooks::leg_challenge, leg);
      if (state) *state = remembered;
    }
    if (method == "REGISTER") {
      srv_run_mutex.must_own("answer_challenge_header", __LINE__);
      challenge_state* state =
          call_hook(challenge_holder_hook, &challenge_holder_hooks::trunk_challenge, call_id);
      if (state) *state = remembered;
    }
  }
  return credentials(realm, nonce, user, password, method, uri, qop, nc, cnonce, opaque);
}

str reuse(challenge_state& state, str const& method, str const& uri) {
  if (state.qop.empty()) return str();
  state.nonce_count++;
  return credentials(state.realm, state.nonce, state.user, state.password, method, uri, state.qop,
                     nonce_count_text(state.nonce_count), make_cnonce(), state.opaque);
}

std::vector<str> header_values(sip_message const& response, char const* name) {
  std::vector<str> out;
  for (auto const& h : response.find_other_headers(str(name), str())) out.push_back(h.value);
  return out;
}

}  // namespace

str answer_challenge_header(str const& header_name, str const& call_id,
                            std::vector<str> const& challenges, str const& default_realm,
                            str const& method, str const& uri, str const& user,
                            str const& password, int leg) {
  for (str const& value : challenges) {
    str const trimmed = value.trim_left(str(" \t"));
    str const scheme = trimmed.word(0, ' ');
    if (scheme.equal_nocase("NTLM")) {
      str answer;
      if (ntlm_answer_challenge(call_id, trimmed.words_from(1, ' '), user, password, answer))
        return answer;
      continue;  // no client uses the Call-ID
    }
    if (!scheme.equal_nocase("Digest")) continue;
    return digest_answer(header_name, call_id, trimmed.words_from(1, ' '), default_realm, method,
                         uri, user, password, leg);
  }
  return str();
}

int answer_challenge(sip_message& copy, std::vector<str> const& www, std::vector<str> const& proxy,
                     str const& user, str const& password, int leg) {
  str const realm = copy.from.addr_spec().get_host();
  str const uri = copy.uri.serialize();
  str answer = answer_challenge_header(str("Authorization"), copy.call_id, www, realm, copy.method,
                                       uri, user, password, leg);
  if (!answer.empty()) {
    copy.add_other_header(str("Authorization"), answer);
    return 1;
  }
  answer = answer_challenge_header(str("Proxy-Authorization"), copy.call_id, proxy, realm,
                                   copy.method, uri, user, password, leg);
  if (answer.empty()) return 0;
  copy.add_other_header(str("Proxy-Authorization"), answer);
  return 1;
}

int answer_response_challenge(sip_message const& response, sip_message& copy, str const& user,
                              str const& password, int leg) {
  return answer_challenge(copy, header_values(response, "WWW-Authenticate"),
                          header_values(response, "Proxy-Authenticate"), user, password, leg);
}

str leg_authorization(int leg, str const& method, str const& uri) {
  challenge_state* state = call_hook(challenge_holder_hook, &challenge_holder_hooks::leg_challenge, leg);
  return state ? reuse(*state, method, uri) : str();
}

str trunk_authorization(challenge_state& state, str const& uri) {
  return reuse(state, str("REGISTER"), uri);
}

}  // namespace vantrel
