#pragma once
// The services above the web server that its dispatcher and connection
// input hand requests to, one hook group per owner folder: REST (admin),
// SOAP administration and CSTA (cti), LDAP (clients), HTTP provisioning
// (provisioning), pages, JSON lists and AJAX answers (web/templates), form
// posts and domain creation (web/forms). Each owner installs its group
// whole in its install function; the groups have no defaults, so an entry
// nobody installed does nothing (the answer stays as preset, a text reads
// empty). Installed before the threads start, read without a lock
// afterwards; every entry is called on the main thread with ctrl_run_mutex
// held.

#include <map>

#include "foundation/hooks.h"
#include "foundation/json.h"
#include "foundation/str.h"
#include "server/web_connection.h"
#include "web/server/sessions.h"

namespace vantrel {

// Owner admin.
struct web_admin_hooks {
  // Answers a request whose folder is "rest" (exactly one answer).
  void (*handle_rest_request)(http_request& connection, str const& method, str const& file,
                              str const& body) = nullptr;
};
extern hook_set<web_admin_hooks> web_admin_hook;

// One CSTA request frame as its handler gets it, and its answer.
struct csta_call {
  str header;        // the frame's first 8 bytes; bytes 4..7 the invoke id
  str xml;           // the XML text of the frame (bytes 8 .. length - 1)
  str body;          // the raw content of its root element
  int status = 200;  // for SOAP transports; the TCP transport ignores it
  str error_text;
  str reply;      // one complete frame, or empty: nothing is sent
  str side_text;  // frames sent right after the reply (the device list
                  // that follows the answer to GetSwitchingFunctionDevices)
  str* session_id = nullptr;  // the connection's CTI session id
  int connection_id = 0;
};

// Owner cti. The CSTA handlers are named after the request they answer.
// Without an owner no session is valid, nothing is answered and the
// refused requests get no error frame.
struct web_cti_hooks {
  // A SOAP administration request (or CSTA wrapped in SOAP) with the
  // session's rights; leaves the status, its text and the reply body
  // (soap_admin_request of cti). Without an owner the answer stays as
  // preset: 200, no reason, no body.
  void (*soap_admin_request)(session& s, str const& body, int& code, str& text,
                             str& reply) = nullptr;
  // Whether the CTI session id names a live session (logs the request
  // when not).
  int (*csta_session_valid)(str const& id, str const& request_name) = nullptr;
  // The error answer framed with the invoke id of the header.
  str (*csta_error_frame)(str const& header, str const& error) = nullptr;
  void (*csta_start_application_session)(csta_call& call) = nullptr;
  void (*csta_stop_application_session)(csta_call& call) = nullptr;
  void (*csta_reset_application_session_timer)(csta_call& call) = nullptr;
  void (*csta_get_switching_function_caps)(csta_call& call) = nullptr;
  void (*csta_get_logical_device_information)(csta_call& call) = nullptr;
  void (*csta_get_csta_features)(csta_call& call) = nullptr;
  void (*csta_snapshot_device)(csta_call& call) = nullptr;
  void (*csta_get_switching_function_devices)(csta_call& call) = nullptr;
  void (*csta_monitor_start)(csta_call& call) = nullptr;
  void (*csta_monitor_stop)(csta_call& call) = nullptr;
  void (*csta_alternate_call)(csta_call& call) = nullptr;
  void (*csta_answer_call)(csta_call& call) = nullptr;
  void (*csta_clear_connection)(csta_call& call) = nullptr;
  void (*csta_consultation_call)(csta_call& call) = nullptr;
  void (*csta_deflect_call)(csta_call& call) = nullptr;
  void (*csta_generate_digits)(csta_call& call) = nullptr;
  void (*csta_hold_call)(csta_call& call) = nullptr;
  void (*csta_make_call)(csta_call& call) = nullptr;
  void (*csta_reconnect_call)(csta_call& call) = nullptr;
  void (*csta_retrieve_call)(csta_call& call) = nullptr;
  void (*csta_single_step_transfer_call)(csta_call& call) = nullptr;
  void (*csta_transfer_call)(csta_call& call) = nullptr;
  void (*csta_get_mwi)(csta_call& call) = nullptr;
  void (*csta_set_mwi)(csta_call& call) = nullptr;
  void (*csta_get_dnd)(csta_call& call) = nullptr;
  void (*csta_set_dnd)(csta_call& call) = nullptr;
  void (*csta_get_forwarding)(csta_call& call) = nullptr;
  void (*csta_set_forwarding)(csta_call& call) = nullptr;
  void (*csta_directed_pickup_call)(csta_call& call) = nullptr;
  void (*csta_get_agent_state)(csta_call& call) = nullptr;
  void (*csta_get_presence_state)(csta_call& call) = nullptr;
  void (*csta_unsupported_request)(csta_call& call) = nullptr;
};
extern hook_set<web_cti_hooks> web_cti_hook;

// One call that a user notes in a CRM from the web ("add-to-crm"), with
// the extension's CRM credentials.
struct crm_call_note {
  str key;  // "domain:account": the CRM client object kept for the user
  str domain;
  str account;
  str username;
  str password;
  str address;  // of the CRM
  str subject;
  str description;
  str direction;  // "Inbound" or "Outbound"
  str start;      // the call's `dt`
  str extra;
  int number = 0;
};

// Owner clients.
struct web_clients_hooks {
  // Cuts and answers the LDAP messages of the connection's input (the LDAP
  // server of clients; no default).
  void (*ldap_input)(http_request& connection) = nullptr;
  // Files the call in the CRM as a new Calls record (the CRM client of
  // clients, which keeps one object per key; no default: without it nothing
  // is filed).
  void (*crm_login)(crm_call_note const& note) = nullptr;
};
extern hook_set<web_clients_hooks> web_clients_hook;

// Owner provisioning. The file-name patterns and user-agent words it reads
// from the phone catalogue go into provisioning_name_patterns and
// tftp_user_agent_words (dispatcher.h).
struct web_provisioning_hooks {
  // Answers a request for a provisioning file: `file` is the path after
  // "prov/" or "provisioning/"; `parameters` hold the request's fields and
  // "body", "resource", "host" and "user-agent". Without the owner the
  // request gets no answer.
  void (*http_provisioning_request)(http_request& connection, str const& file,
                                    str const& request,
                                    std::map<str, str> const& parameters) = nullptr;
  // The web languages: the system's (setting language_web, else "en"), a
  // domain's (its `lang_web`, else the system's) and an account's (its
  // extension's `lang_web`, else its domain's). Installed by provisioning.
  str (*system_web_language)() = nullptr;
  str (*domain_web_language)(int domain) = nullptr;
  str (*account_web_language)(int account) = nullptr;
};
extern hook_set<web_provisioning_hooks> web_provisioning_hook;

// Owner web/templates: the page server, the JSON lists and the AJAX
// answers. A JSON list handler gets the session id of the request, the
// parsed request and the answer's code, text and reply (preset 200, "Ok",
// empty); the dispatcher has checked the session's rights before. Without
// an owner the lists answer as refused (200 "Ok", empty) and the AJAX
// producers leave their answer empty.
struct web_templates_hooks {
  // Answers a page or file by name, with its 404, 403 and 304 answers.
  // Without an owner nothing is answered.
  void (*serve_web_file)(http_request& connection, str const& name, str const& if_modified_since,
                         int domain, int account) = nullptr;
  // Ends a successful log-in of the system administrator (kind 0) or of a
  // global administrator (kind 1): reports the success to the address
  // list, gives the session its type and its "lang" (the language given,
  // else the system's) and "langsel"; the session's "reg_link". Without an
  // owner the session keeps its type: nobody logs in as an administrator.
  str (*admin_login_finish)(http_request& connection, session& s, str const& language,
                            int kind) = nullptr;
  void (*json_load_domains)(str const& session_id, json const& request, int& code, str& text,
                            str& reply) = nullptr;
  void (*json_list_trunks)(str const& session_id, json const& request, int& code, str& text,
                           str& reply) = nullptr;
  void (*json_load_trunks)(str const& session_id, json const& request, int& code, str& text,
                           str& reply) = nullptr;
  void (*json_load_mohs)(str const& session_id, json const& request, int& code, str& text,
                         str& reply) = nullptr;
  void (*json_cdr_summary)(str const& session_id, json const& request, int& code, str& text,
                           str& reply, int count) = nullptr;
  void (*json_recordings)(str const& session_id, json const& request, int& code, str& text,
                          str& reply, int count) = nullptr;
  void (*ajax_verify_agents)(str& answer, str const& accounts, str const& domain) = nullptr;
  void (*ajax_verify_extension)(str& answer, str const& extension, str const& domain) = nullptr;
  void (*ajax_verify_service_flag)(str& answer, str const& flag, str const& domain) = nullptr;
  void (*ajax_extension_list)(str& answer, str const& value, str const& domain) = nullptr;
  void (*ajax_autoattendant_list)(str& answer, str const& value, str const& domain) = nullptr;
  void (*ajax_conference_list)(str& answer, str const& value, str const& domain) = nullptr;
  void (*ajax_serviceflag_list)(str& answer, str const& value, str const& domain) = nullptr;
  void (*ajax_ivr_list)(str& answer, str const& value, str const& domain) = nullptr;
  void (*ajax_speed_codes)(str& answer, str const& value, str const& domain) = nullptr;
  void (*ajax_adrbook)(str& answer, str const& value, str const& domain,
                       str const& account) = nullptr;
  void (*ajax_accounts)(str& answer, str const& value, str const& domain,
                        str const& account) = nullptr;
  void (*ajax_acd_agents)(str& answer, int queue, session& s) = nullptr;
  void (*ajax_acd_calls)(str& answer, int queue, session& s, str const& f, str const& c,
                         str const& r, str const& w) = nullptr;
  void (*ajax_get_user_id)(str& answer, str const& domain, str const& user) = nullptr;
  void (*ajax_get_user_type)(str& answer, str const& domain, str const& user) = nullptr;
  void (*ajax_dialplan_test)(str& answer, int domain, str const& dialplan,
                             str const& input) = nullptr;
  void (*ajax_load_template)(str& answer, int domain, int user, str const& page, int use_default,
                             session const& s, int remove) = nullptr;
  void (*ajax_load_translation)(str& answer, str const& page, int use_default, str const& lang,
                                int session_type) = nullptr;
};
extern hook_set<web_templates_hooks> web_templates_hook;

// Owner web/forms.
struct web_forms_hooks {
  // Runs the form command of a POST (or of a GET with parameters) for the
  // connection's session and answers it.
  void (*post_file)(http_request& connection, str const& path) = nullptr;
  // Splits a multipart/form-data body into the connection's parameters and
  // runs post_file.
  void (*parse_multipart)(http_request& connection, str const& path, str const& body,
                          str const& boundary) = nullptr;
  // The JSON action "create-domain" (rights checked by the dispatcher).
  // Without an owner it answers as a refused list does.
  void (*json_create_domain)(str const& session_id, json const& request, int& code, str& text,
                             str& reply) = nullptr;
};
extern hook_set<web_forms_hooks> web_forms_hook;

}  // namespace vantrel
