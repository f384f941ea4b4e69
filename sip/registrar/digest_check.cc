// Digest verification of requests: see digest_check.h.
#include "sip/registrar/digest_check.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "config/settings.h"
#include "config/setting_ids.h"
#include "crypto/digest.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "sip/message/quoting.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/nonce.h"
#include "sip/transport/direct_answer.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

// A nonce set never holds more than this many before a new one is added.
constexpr size_t max_kept_nonces = 256;

// A challenge's nonce: 16 hex digits of an issue counter, then 16 random
// ones. The counter makes a set's first nonce its oldest, so a full set
// drops the nonce that has waited longest, never one just sent.
str issue_nonce(uint64_t& number) {
  static uint64_t issued = 0;  // srv_run_mutex held
  number = ++issued;
  return make_counted_nonce(number);
}

// What makes a request the repetition of another: its top Via (with the
// branch), CSeq, method and From tag. Never 0.
uint64_t repetition_key(sip_message const& request) {
  str key = request.vias.empty() ? str() : request.vias.front();
  key += '\n';
  key += str(static_cast<int>(request.cseq), 0);
  key += ' ';
  key += request.method;
  key += '\n';
  key += request.from.tag();
  uint64_t const hash = std::hash<str>()(key);
  return hash != 0 ? hash : 1;
}

// The nonce the remembered challenge of this request got, while it is still
// held and the newest (a later challenge or its use ends that); empty
// otherwise.
str repeated_nonce(std::set<str> const& nonces, challenge_memory const& memory, uint64_t key) {
  if (memory.request != key || nonces.empty()) return str();
  str const& newest = *nonces.rbegin();
  return counted_nonce_number(newest) == memory.nonce_number ? newest : str();
}

// A refusal of a failed check: counted against the source (not for trunks).
void send_refusal(sip_message const& request, int code, str const& reason, int counted = 1) {
  if (counted) report_check(request, false);
  sip_message response(code, reason, request);
  response.add_other_header(str("User-Agent"), registrar_user_agent());
  response.socket = request.socket;
  send_packet(std::move(response));
}

}  // namespace

str registrar_user_agent() { return ctrl_read_registry(setting::app_user_agent) + "/5.1.1"; }

void report_check(sip_message const& request, bool passed) {
  authentication_result(rtimestamp::now(), request.address.adr, passed, 1, str("sip"),
                        passed ? str() : request.text);
}

int check_authorization_value(str const& value, str const& method, str const& uri,
                              str const& realm, str const& user, str const& password,
                              std::set<str>& nonces, int& known_nonce, int* stale) {
  // The scheme word is not compared: what follows decides.
  int cut = 0;
  while (cut < value.length() && value[cut] != ' ' && value[cut] != '\t' && value[cut] != '\r' &&
         value[cut] != '\n')
    cut++;
  str const fields = value.midstr(cut);
  // The fields used, read in one walk of the value.
  static constexpr std::string_view names[] = {"response", "nonce", "username", "uri"};
  str read[4];
  get_list_parameters(fields, names, read, 4, ',');
  str const& response = read[0];
  str const& nonce = read[1];
  str const& username = read[2];
  str& digest_uri = read[3];
  if (digest_uri.empty()) digest_uri = uri;
  if (!username.empty() && username != user) return 0;
  known_nonce = nonces.count(nonce) ? 1 : 0;
  if (!known_nonce && (stale == nullptr || nonce.empty() || response.empty())) return 0;
  // The device's realm, qop, nc and cnonce are not used: the expected
  // answer is made from our own values only.
  str const expected =
      digest_response(nonce, user, realm, password, method, digest_uri, str(), str(), str());
  if (!known_nonce) {
    // The right answer over a nonce we no longer hold (it served already,
    // or a full set dropped it): a repeat that came late or a slow phone,
    // not a guess. RFC 2617 §3.2.1: challenged again with stale=TRUE.
    if (expected == response) *stale = 1;
    return 0;
  }
  if (expected != response) return 0;
  nonces.erase(nonce);
  return 1;
}

int check_digest(sip_message const& request, std::set<str>& nonces, str const& realm,
                 str const& user, str const& password, int counted, challenge_memory* memory) {
  if (password.empty()) return 0;
  str const uri = request.uri.serialize();
  int known_nonce = 0;
  int stale = 0;
  bool offered = false;
  for (header const& h : request.find_other_headers(str("Authorization"), str())) {
    offered = true;
    if (check_authorization_value(h.value, request.method, uri, realm, user, password, nonces,
                                  known_nonce, &stale)) {
      report_check(request, true);
      return 0;
    }
  }
  // Credentials that do not pass (a wrong password, another user name, a
  // nonce we did not issue answered without the password) are a failed
  // attempt; the first request, which brings none, is only challenged, and
  // so is the right answer over a stale nonce.
  bool const failed = offered && counted && !stale;
  if (failed) report_check(request, false);
  sip_message response(401, str("Authentication Required"), request);
  response.add_other_header(str("User-Agent"), registrar_user_agent());
  if (known_nonce) {
    response.add_other_header(str("Warning"),
                              str_format("399 %s Password does not match", str::arg_str(realm)));
  } else {
    uint64_t const key = memory ? repetition_key(request) : 0;
    str nonce = memory ? repeated_nonce(nonces, *memory, key) : str();
    if (nonce.empty()) {
      while (nonces.size() > max_kept_nonces) nonces.erase(nonces.begin());
      uint64_t number = 0;
      nonce = issue_nonce(number);
      nonces.insert(nonce);
      if (memory) *memory = challenge_memory{key, number};
    }
    response.add_other_header(
        str("WWW-Authenticate"),
        str_format("Digest realm=%s,nonce=\"%s\",domain=%s,algorithm=MD5%S",
                   str::arg_str(quote_string(realm)), str::arg_str(nonce),
                   str::arg_str(quote_string(uri)), str::arg_cstr(stale ? ",stale=TRUE" : "")));
  }
  response.socket = request.socket;
  // A challenge that counts as no failure leaves at once, without a
  // transaction: a repetition of its request is challenged afresh (a
  // stateless challenge, RFC 3261 §8.2.7). The answer to a failed check is
  // kept, so that a repetition of it is not counted again.
  if (failed || !send_answer_at_once(response)) send_packet(std::move(response));
  return 1;
}

int check_trusted_address(sip_message const& request, str const& trusted, int counted) {
  str const list = trim_lws(trusted);
  if (list.empty() || ip_in_list(request.address.adr, list)) return 0;
  send_refusal(request, 403, str("Forbidden"), counted);
  return 1;
}

int check_empty_password(sip_message const& request, str const& user, int& decided) {
  decided = 1;
  // An account without password is open only when the administrator said
  // so, and never for a sender without an account name (foreign or unknown
  // From).
  if (ctrl_read_registry(setting::allow_empty_passwords) == "true" && !user.empty()) return 0;
  send_refusal(request, 403, str("Forbidden"));
  return 1;
}

int check_register_auth(reg_in& binding, sip_message const& request) {
  if (request.authenticated) return 0;
  if (check_trusted_address(request, binding.texts.get(binding_text::trusted))) return 1;
  str const username = binding.texts.get(binding_text::username);
  if (binding.texts.empty(binding_text::password)) {
    int decided = 0;
    return check_empty_password(request, username, decided);
  }
  return check_digest(request, binding.nonces, binding.texts.get(binding_text::realm), username,
                      binding.texts.get(binding_text::password), 1, &binding.challenged);
}

int check_call_request_auth(call_request_credentials const& leg, sip_message const& request) {
  if (request.authenticated) return 0;
  if (!leg.challenge_other && leg.initial_done) return 0;
  if (request.method == "ACK") return 0;
  if (request.method == "CANCEL" && !leg.challenge_cancel) return 0;
  if (request.method == "BYE" && !leg.challenge_bye) return 0;
  if (leg.incoming) {
    if (!leg.found) {
      send_refusal(request, 403, str("Forbidden"));
      return 1;
    }
    // A trunk or the loopback caller without credentials is not checked.
    if (leg.trunk && leg.password.empty()) return 0;
  }
  // A trunk's requests never count toward black-listing its address.
  int const counted = leg.trunk ? 0 : 1;
  if (check_trusted_address(request, leg.trusted, counted)) return 1;
  if (leg.password.empty()) {
    if (!leg.incoming) return 0;
    int decided = 0;
    return check_empty_password(request, leg.username, decided);
  }
  if (!leg.nonces) {
    send_refusal(request, 403, str("Forbidden"), counted);
    return 1;
  }
  return check_digest(request, *leg.nonces, leg.realm, leg.username, leg.password, counted);
}

int check_publish_auth(sip_message const& request, std::set<str>& nonces, str const& user,
                       str const& password) {
  if (request.authenticated) return 0;
  return check_digest(request, nonces, request.uri.get_host(), user, password);
}

int check_trunk_request_auth(sip_message const& request, std::set<str>& nonces, str const& user,
                             str const& password) {
  if (request.authenticated) return 0;
  return check_digest(request, nonces, request.uri.get_host(), user, password, 0);
}

}  // namespace vantrel
