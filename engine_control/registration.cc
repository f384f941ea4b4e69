// The registration messages: bodies, writers and readers.
#include "engine_control/registration.h"

#include "config/run_mutex.h"
#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "engine_control/register_policy_cache.h"
#include "engine_control/security.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

template <class entry>
bool present(entry registration_control_hooks::*e) {
  return hook_present(registration_control_hook, e);
}

void no_handler(char const* message) {
  log_line(log_soap, 7, str_format("SOAP: No handler for %S", str::arg_cstr(message)));
}

}  // namespace

hook_set<registration_control_hooks> registration_control_hook;
hook_set<registration_engine_hooks> registration_engine_hook;
hook_set<engine_binding_hooks> engine_binding_hook;

// ---- writers -----------------------------------------------------------------------

void out_get_register_policy(str const& call_id, str const& transport, str const& from,
                             str const& to) {
  // A policy call control gave for these addresses and that still holds
  // answers at once, without the round trip through the control half.
  if (answer_register_policy(call_id, from, to)) return;
  soap_writer("GetRegisterPolicy")
      .text("Call-ID", call_id)
      .text("From", from)
      .text("To", to)
      .text("Transport", transport)
      .post_event();
}

void out_register_request(str const& transport, str const& from, str const& to,
                          str const& call_id, unsigned cseq, str const& expires,
                          str const& contact, str const& event, str const& parameters,
                          str const& instance, str const& www, str const& user_agent,
                          str const& supported, str const& proxy_require, str const& body) {
  soap_writer("RegisterRequest")
      .text("Transport", transport)
      .text("Event", event)
      .text("From", from)
      .text("To", to)
      .text("Call-ID", call_id)
      .text_if("Parameters", parameters)
      .unsigned_number("CSeq", cseq)
      .text("Expires", expires)
      .text("Contact", contact)
      .text_if("Instance", instance)
      .text_if("WWW", www)
      .text_if("UserAgent", user_agent)
      .text_if("Supported", supported)
      .text_if("ProxyRequire", proxy_require)
      // The body element carries the envelope's prefix; readers match the
      // local name.
      .text_if("env:Body", body)
      .post_event();
}

void out_rru(str const& call_id, unsigned cseq, str const& expires, str const& body) {
  soap_writer("RRU")
      .text("Call-ID", call_id)
      .unsigned_number("CSeq", cseq)
      .text("Expires", expires)
      .text_if("Body", body)
      .post_event();
}

void out_register_expires(str const& call_id) {
  soap_writer("RegisterExpires").text("Call-ID", call_id).post_event();
}

void post_set_register_policy(int found, int domain, get_register_policy_input const& input,
                              str const& trusted, str const& realm, str const& username,
                              str const& password) {
  soap_writer w("SetRegisterPolicy");
  w.text("CallID", input.call_id).flag("Found", found);
  if (found) {
    w.text("Trusted", trusted)
        .text("Realm", realm)
        .text("Username", username)
        .text("Password", password)
        .number("Domain", domain);
  }
  w.post_request();
}

void post_register_response(str const& call_id, unsigned cseq, int code, str const& explanation,
                            int expires) {
  soap_writer("RegisterResponse")
      .text("CallID", call_id)
      .unsigned_number("CSeq", cseq)
      .number("Code", code)
      .text("Explanation", explanation)
      .number("Expires", expires)
      .post_request();
}

// ---- engine-side readers -------------------------------------------------------------

void SetRegisterPolicy(str const& content) {
  soap_fields const f(content);
  // Each value is made in its place in the record.
  set_register_policy_input const in{.call_id = f.text("CallID"),
                                     .found = f.flag_exact("Found"),
                                     .trusted = f.text("Trusted"),
                                     .realm = f.text("Realm"),
                                     .username = f.text("Username"),
                                     .password = f.text("Password"),
                                     .domain = f.integer("Domain", 0)};
  if (!call_hook(registration_engine_hook, &registration_engine_hooks::set_register_policy, in)) {
    log_line(log_sip, 4, "SetRegisterPolicy: Call-ID not found");
  }
}

void soap_register_response(str const& content) {
  soap_fields const f(content);
  register_response_input const in{.call_id = f.text("CallID"),
                                   .cseq = f.unsigned_number("CSeq", 0),
                                   .code = f.integer("Code", 200),
                                   .explanation = f.text("Explanation"),
                                   .expires = f.integer("Expires", 0)};
  srv_run_mutex.must_own("soap_register_response", __LINE__);
  if (!call_hook(registration_engine_hook, &registration_engine_hooks::register_response, in)) {
    log_line(log_soap, 7,
             str_format("RegisterResponse: Can't find Call-ID %s", str::arg_str(in.call_id)));
  }
}

// SetPassword acts on a binding too, so its reader lives beside the others.
void soap_set_password(str const& content) {
  soap_fields const f(content);
  call_hook(registration_engine_hook, &registration_engine_hooks::set_password, f.text("ID"),
            f.text("Password"));
}

// ---- control-side readers ------------------------------------------------------------

void soap_get_register_policy(str const& content) {
  soap_fields const f(content);
  get_register_policy_input const in{.call_id = f.text("Call-ID"),
                                     .from = f.text("From"),
                                     .to = f.text("To"),
                                     .transport = f.text("Transport")};
  if (!present(&registration_control_hooks::register_policy_request)) {
    return no_handler("GetRegisterPolicy");
  }
  call_hook(registration_control_hook, &registration_control_hooks::register_policy_request, in);
}

void soap_register_request(str const& content) {
  soap_fields const f(content);
  registration_request_input const in{.call_id = f.text("Call-ID"),
                                      .cseq = f.unsigned_number("CSeq", 0),
                                      .from = f.text("From"),
                                      .to = f.text("To"),
                                      .transport = f.text("Transport"),
                                      .expires = f.text("Expires"),
                                      .contact = f.text("Contact"),
                                      .event = f.text("Event"),
                                      .instance = f.text("Instance"),
                                      .www = f.text("WWW"),
                                      .user_agent = f.text("UserAgent"),
                                      .supported = f.text("Supported"),
                                      .proxy_require = f.text("ProxyRequire"),
                                      .body = f.text("Body")};
  if (!present(&registration_control_hooks::registration_request)) {
    return no_handler("RegisterRequest");
  }
  call_hook(registration_control_hook, &registration_control_hooks::registration_request, in);
}

void soap_rru(str const& content) {
  soap_fields const f(content);
  if (!present(&registration_control_hooks::registration_request_update)) {
    return no_handler("RRU");
  }
  call_hook(registration_control_hook, &registration_control_hooks::registration_request_update,
            f.text("Call-ID"), f.unsigned_number("CSeq", 0), f.text("Expires"), f.text("Body"));
}

void soap_register_expires(str const& content) {
  soap_fields const f(content);
  if (!present(&registration_control_hooks::registration_expired)) {
    return no_handler("RegisterExpires");
  }
  call_hook(registration_control_hook, &registration_control_hooks::registration_expired,
            f.text("Call-ID"));
}

}  // namespace vantrel
