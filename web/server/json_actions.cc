// The JSON action interface: parsing, rights and the dispatch table.
#include "web/server/json_actions.h"

#include "foundation/json.h"
#include "web/server/dictionary_actions.h"
#include "web/server/hooks.h"
#include "web/server/sessions.h"

namespace vantrel {

namespace {

// What a session may ask of the lists.
struct json_rights {
  session const& s;
  int rights;             // 0 from a trusted address, else 4
  int connection_domain;  // the connection's own domain

  int own_domain() const {
    auto const it = s.variables.find(str("domain"));
    return it == s.variables.end() ? 0 : it->second.to_int();
  }
  // Administrator types see every domain; a domain administrator its own.
  bool may_see(int domain) const { return session_admin_of_domain(s, domain); }
  bool administrator() const { return session::is_admin(s.type); }
  // An administrator's session; or a script from a trusted address that
  // has no session of a lower type.
  bool may_create_domain() const {
    return administrator() || (session::is_admin(rights) && s.type == session::login);
  }
  // A list filtered by the boolean member "domain": the session's own domain
  // when true; every domain (administrators only) when false.
  bool domain_filter(json const& request) const {
    return request.get_bool(str("domain")) ? may_see(own_domain()) : administrator();
  }
  bool recordings(json const& request) const {
    if (may_see(own_domain())) return true;
    int const extension = request.get_number(str("extension"));
    auto const id = s.variables.find(str("id"));
    return extension != 0 && id != s.variables.end() && id->second.to_int() == extension;
  }
};

template <class entry>
void run_list(entry web_templates_hooks::*handler, bool allowed, str const& id,
              json const& request, int& code, str& text, str& reply) {
  // A refused list is answered as an empty one: 200 "Ok", no body.
  if (allowed) call_hook(web_templates_hook, handler, id, request, code, text, reply);
}

template <class entry>
void run_counted(entry web_templates_hooks::*handler, bool allowed, int count, str const& id,
                 json const& request, int& code, str& text, str& reply) {
  if (allowed) call_hook(web_templates_hook, handler, id, request, code, text, reply, count);
}

}  // namespace

void handle_json_action(http_request const& connection, int rights, str const& body, int& code,
                        str& text, str& reply) {
  json const request(body);
  str const& id = connection.session_id;
  if (request.get_type() != json::type_object || !request.has_string(str("action"))) {
    code = 404;
    text = "Not Found";
    return;
  }
  str const& action = request.get_member_string(str("action"));
  json_rights const may{get_session(id), rights, connection.domain};
  if (action == "create-domain" && may.may_create_domain()) {
    call_hook(web_forms_hook, &web_forms_hooks::json_create_domain, id, request, code, text,
              reply);
  } else if (action == "dict-load") {
    json_dict_load(id, request, code, text, reply);
  } else if (action == "dict-save") {
    json_dict_save(id, request, code, text, reply);
  } else if (action == "count-recordings" || action == "load-recordings") {
    run_counted(&web_templates_hooks::json_recordings, may.recordings(request),
                action == "count-recordings" ? 1 : 0, id, request, code, text, reply);
  } else if (action == "count-cdr-summary" || action == "load-cdr-summary") {
    run_counted(&web_templates_hooks::json_cdr_summary, may.domain_filter(request),
                action == "count-cdr-summary" ? 1 : 0, id, request, code, text, reply);
  } else if (action == "load-trunks") {
    run_list(&web_templates_hooks::json_load_trunks, may.may_see(may.own_domain()), id, request,
             code, text, reply);
  } else if (action == "list-trunks") {
    run_list(&web_templates_hooks::json_list_trunks,
             may.administrator() || may.may_see(may.connection_domain), id, request, code, text,
             reply);
  } else if (action == "load-domains") {
    run_list(&web_templates_hooks::json_load_domains, may.administrator(), id, request, code,
             text, reply);
  } else if (action == "load-mohs") {
    run_list(&web_templates_hooks::json_load_mohs, may.domain_filter(request), id, request, code,
             text, reply);
  } else {
    code = 404;
    text = "Not Found";
  }
}

}  // namespace vantrel
