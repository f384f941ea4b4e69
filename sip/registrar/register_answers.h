#pragma once
// What the registrar sends to a device that holds a binding: the 200 OK to
// its REGISTER (or binding SUBSCRIBE), the answer call control decided, and
// NOTIFY, MESSAGE and other requests along the binding's route set, socket
// and flow, with the account's credentials for the device's challenges.
// srv_run_mutex held.

#include <cstdint>
#include <map>

#include "foundation/str.h"

namespace vantrel {

class sip_message;
struct reg_in;
struct register_response_input;

void send_register_ok(reg_in& binding, sip_message const& request, str const& require);
// RegisterResponse for a parked REGISTER of the binding.
void register_response(reg_in& binding, unsigned cseq, int code, str const& reason, int expires);
// The engine hook of RegisterResponse: 0 when no binding has the Call-ID.
int register_response_for(register_response_input const& input);
void send_registration_notify(reg_in& binding, str const& package, str const& type,
                              str const& body);
void send_request_to_registration(reg_in& binding, str const& method, str const& to,
                                  str const& from, str const& call_id, str const& type,
                                  str const& body, std::map<str, str> const& headers);
// Routes a prepared request along the binding and sends it.
void send_to_registration(reg_in& binding, sip_message& request);
// 200 "Ok" to a request.
void answer_ok(sip_message const& request);

// The hook forms by Call-ID (SendNotify, SendMessage): 0 when no binding.
int notify_registration(str const& call_id, str const& event, str const& type, str const& body);
int send_binding_request(str const& id, str const& method, str const& to, str const& from,
                         str const& call_id, str const& type, str const& body,
                         std::map<str, str> const& headers);

// The Date value of a 200 sent in the second `unix_seconds` (UTC); the text
// of the last second asked for is kept, so a busy registrar writes it once
// a second.
str register_date_text(int64_t unix_seconds);

// The local Contact of requests and subscription answers: address, port
// and transport placeholders that the send path fills.
str registrar_local_contact();

}  // namespace vantrel
