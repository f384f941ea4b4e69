// Publications and the SendPassword and SendRefer readers: see
// publications.h.
#include "sip/registrar/publications.h"

#include "config/run_mutex.h"
#include "engine_control/fields.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/digest_check.h"
#include "sip/registrar/register_answers.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

std::map<str, publisher>& publishers() {
  static auto* store = new std::map<str, publisher>;
  return *store;
}

int publisher_count() { return static_cast<int>(publishers().size()); }

void publisher_arm_expiry(publisher& p, int seconds) {
  p.expiry.callback(sip_timeout_queue, static_cast<int64_t>(seconds) * 1000000000LL,
                    callback_argument(publisher_expired, p.index));
}

void publisher_expired(str const& index) { publishers().erase(index); }

void publisher_answer(publisher& p, sip_message const& request) {
  if (!request.expires.empty()) publisher_arm_expiry(p, request.expires.to_int());
  sip_message response(200, str("Ok"), request);
  response.add_other_header(str("SIP-ETag"), p.entity_tag);
  response.expires = str(p.expiry.seconds_left(), 0);
  response.socket = request.socket;
  send_packet(response);
}

void publisher_send_password(str const& index, str const& username, str const& password) {
  auto it = publishers().find(index);
  // A password for a publication that does not exist answers nothing.
  if (it == publishers().end()) {
    log_line(log_sip, 5, str_format("SendPassword: publication %s not found", str::arg_str(index)));
    return;
  }
  publisher& p = it->second;
  p.username = username;
  p.password = password;
  if (check_publish_auth(p.request, p.nonces, p.username, p.password)) return;
  publisher_answer(p, p.request);
}

void soap_send_password(str const& content) {
  soap_fields const f(content);
  publisher_send_password(f.text("Index"), f.text("Username"), f.text("Password"));
}

void soap_send_refer(str const& content) {
  soap_fields const f(content);
  str const call_id = f.text("CallID");
  auto it = reg_ins().find(call_id);
  if (it == reg_ins().end()) {
    log_line(log_general, 8, str_format("Send Refer: Did not find call-id %s", str::arg_str(call_id)));
    return;
  }
  reg_in& binding = it->second;
  from_to_spec from = binding_to(binding);
  str const from_text = f.text("From");
  if (!from_text.empty()) from = from_to_spec(from_text);
  str const to_text = f.text("To");
  from_to_spec const to = to_text.empty() ? binding_from(binding) : from_to_spec(to_text);
  str refer_call_id = f.text("ReferCallID");
  if (refer_call_id.empty()) refer_call_id = random_string(12) + "@pbx";
  sip_message request(str("REFER"), from, to, refer_call_id, str("REFER"));
  if (request.from.tag().empty()) request.from.set_tag(random_string(8));
  request.contacts.insert(request.contacts.begin(), from_to_spec(registrar_local_contact()));
  request.add_other_header(str("Refer-To"), f.text("ReferTo"));
  str const referred_by = f.text("ReferredBy");
  if (!referred_by.empty()) request.add_other_header(str("Referred-By"), referred_by);
  send_to_registration(binding, request);
}

}  // namespace vantrel
