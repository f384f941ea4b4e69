#pragma once
// The six registration messages between the registrar's bindings (engine)
// and the accounts and registration rows (control half): GetRegisterPolicy,
// SetRegisterPolicy, RegisterRequest, RegisterResponse, RRU and
// RegisterExpires. Writers take plain values; readers decode into the records
// below and call the handlers that the registrar installs (engine side) and
// that its control side installs (control half).
// Thread-safety: engine writers run under srv_run_mutex (or on any engine
// thread), engine readers on the SIP timer thread under srv_run_mutex;
// control writers and readers under ctrl_run_mutex. Handlers are installed
// before threads start.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// ---- decoded events (control half) -------------------------------------------------

struct get_register_policy_input {
  str call_id;
  str from;
  str to;
  str transport;
};

struct registration_request_input {
  str call_id;
  unsigned cseq = 0;
  str from;
  str to;
  str transport;
  str expires;
  str contact;
  str event;
  str instance;
  str www;
  str user_agent;
  str supported;
  str proxy_require;
  str body;
};

// ---- decoded requests (engine) -----------------------------------------------------

struct set_register_policy_input {
  str call_id;
  int found = 0;  // "Found" is exactly "true"
  str trusted;
  str realm;
  str username;
  str password;
  int domain = 0;
};

struct register_response_input {
  str call_id;
  unsigned cseq = 0;
  int code = 200;  // a response without Code counts as 200
  str explanation;
  int expires = 0;
};

// ---- handlers ----------------------------------------------------------------------

// Owner sip/registrar/control. An entry left null drops the event with a
// log line.
struct registration_control_hooks {
  // Answers with post_set_register_policy.
  void (*register_policy_request)(get_register_policy_input const& input) = nullptr;
  // Decides and answers with post_register_response.
  void (*registration_request)(registration_request_input const& input) = nullptr;
  void (*registration_request_update)(str const& call_id, unsigned cseq, str const& expires,
                                      str const& body) = nullptr;
  void (*registration_expired)(str const& call_id) = nullptr;
};
extern hook_set<registration_control_hooks> registration_control_hook;

// Owner sip/registrar. Each returns 0 when no binding has the Call-ID (the
// reader then writes its log line), else 1. An entry left null counts as no
// binding.
struct registration_engine_hooks {
  // Stores the policy and replays the requests that waited for it.
  int (*set_register_policy)(set_register_policy_input const& input) = nullptr;
  // Answers the waiting REGISTER of that CSeq.
  int (*register_response)(register_response_input const& input) = nullptr;
  // New password of the binding whose Call-ID is `id`; its next request
  // authenticates again.
  int (*set_password)(str const& id, str const& password) = nullptr;
};
extern hook_set<registration_engine_hooks> registration_engine_hook;

// Owner sip/registrar: NOTIFY to a registration binding (SendNotify); 0 when
// no binding has the Call-ID. Default: no bindings.
struct engine_binding_hooks {
  int (*notify_registration)(str const& call_id, str const& event, str const& type,
                             str const& body) = nullptr;
};
extern hook_set<engine_binding_hooks> engine_binding_hook;

// ---- engine-side writers -----------------------------------------------------------

void out_get_register_policy(str const& call_id, str const& transport, str const& from,
                             str const& to);
void out_register_request(str const& transport, str const& from, str const& to,
                          str const& call_id, unsigned cseq, str const& expires,
                          str const& contact, str const& event, str const& parameters,
                          str const& instance, str const& www, str const& user_agent,
                          str const& supported, str const& proxy_require, str const& body);
void out_rru(str const& call_id, unsigned cseq, str const& expires, str const& body);
void out_register_expires(str const& call_id);

// ---- control-side writers ----------------------------------------------------------

void post_set_register_policy(int found, int domain, get_register_policy_input const& input,
                              str const& trusted, str const& realm, str const& username,
                              str const& password);
void post_register_response(str const& call_id, unsigned cseq, int code, str const& explanation,
                            int expires);

// ---- readers (in the dispatch tables) ------------------------------------------------

// Engine side.
void SetRegisterPolicy(str const& content);  // NOLINT: the message's own name
void soap_register_response(str const& content);
// Control side.
void soap_get_register_policy(str const& content);
void soap_register_request(str const& content);
void soap_rru(str const& content);
void soap_register_expires(str const& content);

}  // namespace vantrel
