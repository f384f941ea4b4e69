// The AJAX branch of the dispatcher.
#include "web/server/ajax.h"

#include "foundation/text_helpers.h"
#include "web/server/hooks.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"

namespace vantrel {

namespace {

using ajax_list = void (*web_templates_hooks::*)(str&, str const&, str const&);

str parameter(std::map<str, str> const& parameters, char const* name) {
  auto const it = parameters.find(str(name));
  return it == parameters.end() ? str() : it->second;
}

str page_variable(session const& s, char const* name) {
  auto const it = s.variables.find(str(name));
  return it == s.variables.end() ? str() : it->second;
}

void send_xml(http_request& connection, str const& answer) {
  send_status_response(connection, 200, str("Ok"), str("text/xml"), answer);
}

// "search_suggest": the first of these parameters that is not empty picks
// the list.
str search_suggest(std::map<str, str> const& p, str const& domain, str const& account) {
  static struct {
    char const* name;
    ajax_list producer;
  } const lists[] = {{"extension", &web_templates_hooks::ajax_extension_list},
                     {"autoattendant", &web_templates_hooks::ajax_autoattendant_list},
                     {"conference", &web_templates_hooks::ajax_conference_list},
                     {"serviceflag", &web_templates_hooks::ajax_serviceflag_list},
                     {"ivr", &web_templates_hooks::ajax_ivr_list},
                     {"speed", &web_templates_hooks::ajax_speed_codes}};
  str answer;
  for (auto const& l : lists) {
    str const value = parameter(p, l.name);
    if (value.empty()) continue;
    call_hook(web_templates_hook, l.producer, answer, value, domain);
    return answer;
  }
  if (str const value = parameter(p, "adrbook"); !value.empty()) {
    call_hook(web_templates_hook, &web_templates_hooks::ajax_adrbook, answer, value, domain,
              account);
  } else if (str const value2 = parameter(p, "accounts"); !value2.empty()) {
    call_hook(web_templates_hook, &web_templates_hooks::ajax_accounts, answer, value2, domain,
              account);
  }
  return answer;
}

bool is_csta_command(str const& command) {
  return command == "MakeCall" || command == "ClearCall" || command == "DirectedPickup";
}

}  // namespace

std::map<str, str> parse_ajax_parameters(str const& uri) {
  std::map<str, str> out;
  int const question = uri.find("?");
  if (question < 0) return out;
  str rest = uri.midstr(question + 1);
  for (;;) {
    int const amp = rest.find("&");
    str const piece = amp < 0 ? rest : rest.leftstr(amp);
    int const eq = piece.find("=");
    str const name = eq < 0 ? piece : piece.leftstr(eq);
    if (!name.empty()) out[name] = eq < 0 ? str() : decode_query_lines(piece.midstr(eq + 1));
    if (amp < 0) break;
    rest = rest.midstr(amp + 1);
  }
  return out;
}

void handle_ajax_request(http_request& connection, str const& uri, str const& body) {
  std::map<str, str> const p = parse_ajax_parameters(uri);
  session& s = get_session(connection.session_id);
  str const action = parameter(p, "action");
  str const domain = page_variable(s, "domain");
  str answer;
  auto const& hook = web_templates_hook;
  if (action == "verify_agents") {
    call_hook(hook, &web_templates_hooks::ajax_verify_agents, answer, parameter(p, "accounts"),
              domain);
  } else if (action == "verify_extension") {
    call_hook(hook, &web_templates_hooks::ajax_verify_extension, answer,
              parameter(p, "extension"), domain);
  } else if (action == "verify_service_flag") {
    call_hook(hook, &web_templates_hooks::ajax_verify_service_flag, answer,
              parameter(p, "service_flag"), domain);
  } else if (action == "search_suggest") {
    answer = search_suggest(p, domain, page_variable(s, "id"));
  } else if (action == "acd_agents" || action == "acd_calls") {
    int const queue = page_variable(s, "queue").to_int();
    if (queue != 0) {
      if (action == "acd_agents") {
        call_hook(hook, &web_templates_hooks::ajax_acd_agents, answer, queue, s);
      } else {
        call_hook(hook, &web_templates_hooks::ajax_acd_calls, answer, queue, s, parameter(p, "f"),
                  parameter(p, "c"), parameter(p, "r"), parameter(p, "w"));
      }
      set_session_timeout(connection.session_id);
    }
  } else if (action == "csta") {
    if (is_csta_command(parameter(p, "cmd")) && !body.empty()) {
      int code = 200;
      str text;
      str reply;
      call_hook(web_cti_hook, &web_cti_hooks::soap_admin_request, s, body, code, text, reply);
      send_status_response(connection, code, text, str("application/xml"), reply);
      return;
    }
  } else if (action == "get_user_id") {
    call_hook(hook, &web_templates_hooks::ajax_get_user_id, answer, domain, parameter(p, "user"));
  } else if (action == "get_user_type") {
    call_hook(hook, &web_templates_hooks::ajax_get_user_type, answer, domain,
              parameter(p, "user"));
  } else if (action == "dialplan_test") {
    call_hook(hook, &web_templates_hooks::ajax_dialplan_test, answer, domain.to_int(),
              parameter(p, "dialplan"), parameter(p, "input"));
  } else if (action == "load_template") {
    str const d = parameter(p, "domain");
    str const u = parameter(p, "user");
    call_hook(hook, &web_templates_hooks::ajax_load_template, answer,
              d.empty() ? domain.to_int() : d.to_int(),
              u.empty() ? page_variable(s, "id").to_int() : u.to_int(), parameter(p, "page"),
              parameter(p, "default") == "true" ? 1 : 0, s,
              parameter(p, "remove") == "true" ? 1 : 0);
  } else if (action == "load_translation") {
    call_hook(hook, &web_templates_hooks::ajax_load_translation, answer, parameter(p, "page"),
              parameter(p, "default") == "true" ? 1 : 0, parameter(p, "lang"),
              static_cast<int>(s.type));
  }
  // Whatever the action, the browser gets an answer (an empty one when
  // nothing applied), so that its request does not hang.
  send_xml(connection, answer);
}

}  // namespace vantrel
