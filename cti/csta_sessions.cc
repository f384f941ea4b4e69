// CSTA application sessions.
#include "cti/csta_sessions.h"

#include <map>

#include "admin/directory/account_directory.h"
#include "admin/directory/account_types.h"
#include "admin/pages/page_format.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/hmac.h"
#include "cti/access.h"
#include "cti/csta_frames.h"
#include "cti/csta_monitors.h"
#include "cti/csta_names.h"
#include "cti/internal/parameters.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"

namespace vantrel {

namespace {

using cti_internal::parameters;

str session_answer(char const* root, str const& content) {
  return csta_document_start("UTF-8", root, csta::ns_session, true) + content +
         str_format("</%S>", str::arg_cstr(root));
}

void arm(session& s, str const& id, int seconds) {
  s.expiry_timer.callback(ctrl_timeout_queue, sec_to_ns(seconds),
                          callback_argument(csta_session_cleanup, id));
}

// The log-in of a StartApplicationSession body.
struct login_request {
  str user;
  str password;
  str domain;
  str application;
  str duration;
};

login_request read_login(str const& body) {
  login_request r;
  parameters const p(body);
  for (size_t i = 0; i < p.items().size(); i++) {
    str const& name = p.items()[i].first;
    if (name.equal_nocase("applicationInfo")) {
      parameters const info(p.raw_at(i));
      for (auto const& [inner, text] : info.items()) {
        if (inner.equal_nocase("applicationID")) r.application = text;
      }
      parameters const login(
          parameters(info.raw("applicationSpecificInfo")).raw("sessionLoginInfo"));
      r.user = login.get("userName");
      r.password = login.get("password");
      r.domain = login.get("domain");
    } else if (name.equal_nocase("applicationID")) {
      r.application = p.items()[i].second;
    } else if (name.equal_nocase("requestedSessionDuration")) {
      r.duration = p.items()[i].second;
    }
  }
  return r;
}

// The connection's CTI session may end or extend the named one: a CTI
// session of the same account. Web sessions and other accounts' sessions
// are out of its reach.
session* reachable_session(csta_call const& call, str const& id) {
  auto const it = sessions.find(id);
  if (it == sessions.end() || !is_csta_session(it->second) || !call.session_id) return nullptr;
  auto const own = sessions.find(*call.session_id);
  if (own == sessions.end()) return nullptr;
  int const account = session_account(own->second);
  return account != 0 && session_account(it->second) == account ? &it->second : nullptr;
}

}  // namespace

int csta_granted_duration(str const& requested) {
  int const most = ctrl_read_registry(setting::nat_tcp2).to_int();
  int const wanted = requested.empty() ? most : requested.to_int();
  int const granted = wanted < most ? wanted : most;
  return granted > 0 ? granted : 0;
}

session const* csta_connection_session(csta_call const& call) {
  if (!call.session_id) return nullptr;
  auto const it = sessions.find(*call.session_id);
  return it == sessions.end() ? nullptr : &it->second;
}

bool is_csta_session(session const& s) {
  return s.type == session::user && s.variables.count(str("tcp_socket")) != 0;
}

void csta_start_application_session(csta_call& call) {
  login_request const r = read_login(call.body);
  int const domain = r.domain.empty() ? 0 : find_domain(r.domain);
  str const what = str_format("%s@%s, App id=%s, invoke id=%s, timeout=%s", str::arg_str(r.user),
                              str::arg_str(r.domain), str::arg_str(r.application),
                              str::arg_str(csta_invoke_id(call)), str::arg_str(r.duration));
  log_line_domain(log_webserver, 8, domain,
                  str("CSTA: StartApplicationSession Request from ") + what);
  int const account = domain == 0 ? 0 : find_account(domain, r.user, false, false);
  // Only an extension has a web password; another account type never logs in.
  str const password =
      account != 0 && is_extension(account) ? get_extension_value(account, str("web_pass")) : str();
  if (password.empty() || !equal_constant_time(password, r.password)) {
    log_line_domain(log_webserver, 5, domain,
                    str("CSTA: StartApplicationSession Request failed for ") + what);
    csta_answer_error(call, csta::server_resources_busy);
    return;
  }
  str const id = new_session_id();
  session& s = sessions[id];
  s = session();
  s.type = session::user;
  s.variables[str("domain")] = str(domain, 0);
  s.variables[str("login_name")] = r.user;
  s.variables[str("user")] = str(account, 0);
  s.variables[str("tcp_socket")] = str(call.connection_id, 0);
  s.variables[str("appid")] = r.application;
  int const granted = csta_granted_duration(r.duration);
  arm(s, id, granted);
  if (call.session_id) *call.session_id = id;
  csta_answer(call, session_answer("StartApplicationSessionPosResponse",
                                   str_format("<sessionID>%s</sessionID><actualProtocolVersion>%S"
                                              "</actualProtocolVersion><actualSessionDuration>%d"
                                              "</actualSessionDuration>",
                                              str::arg_str(id), str::arg_cstr(csta::ns_ed4),
                                              str::arg_int(granted))));
}

void csta_reset_application_session_timer(csta_call& call) {
  parameters const p(call.body);
  str const id = p.get("sessionID");
  session* s = reachable_session(call, id);
  if (!s) {
    log_line(log_webserver, 8,
             str_format("CSTA: ResetApplicationSessionTimer Request from invoke id=%s, session "
                        "id=%s not found",
                        str::arg_str(csta_invoke_id(call)), str::arg_str(session_tag(id))));
    csta_answer_error(call, csta::invalid_session_id);
    return;
  }
  log_line_domain(log_webserver, 8, session_variable(*s, "domain").to_int(),
                  str_format("CSTA: ResetApplicationSessionTimer Request from invoke id=%s, "
                             "session id=%s",
                             str::arg_str(csta_invoke_id(call)), str::arg_str(session_tag(id))));
  int const granted = csta_granted_duration(p.get("requestedSessionDuration"));
  s->expiry_timer.clear();
  arm(*s, id, granted);
  csta_answer(call, session_answer("ResetApplicationSessionTimerPosResponse",
                                   str_format("<actualSessionDuration>%d</actualSessionDuration>",
                                              str::arg_int(granted))));
}

void csta_stop_application_session(csta_call& call) {
  str const id = parameters(call.body).get("sessionID");
  log_line(log_webserver, 8,
           str_format("CSTA: StopApplicaitonSession Request from invoke id=%s, session id %s",
                      str::arg_str(csta_invoke_id(call)), str::arg_str(session_tag(id))));
  // Another account's session, or a web session, is left alone: the answer
  // is the same as for an id that names nothing.
  if (reachable_session(call, id)) csta_session_cleanup(id);
  csta_answer(call, session_answer("StopApplicationSessionPosResponse", str()));
}

void csta_session_cleanup(str const& id) {
  str const tag = session_tag(id);
  if (csta_remove_session_monitors(id) > 0) {
    log_line(log_webserver, 8,
             str_format("CSTA: Deleted session map entry for %s", str::arg_str(tag)));
  } else {
    log_line(log_webserver, 8,
             str_format("CSTA: Could not find session map entry for %s", str::arg_str(tag)));
  }
  auto const it = sessions.find(id);
  if (it == sessions.end()) {
    log_line(log_webserver, 8, str_format("CSTA: Invalid session id=%s", str::arg_str(tag)));
    return;
  }
  log_line_domain(log_webserver, 8, session_variable(it->second, "domain").to_int(),
                  str_format("CSTA: Remove HTTP session %s", str::arg_str(tag)));
  sessions.erase(it);
}

int csta_session_valid(str const& id, str const& request_key) {
  if (!id.empty() && sessions.count(id)) return 1;
  log_line(
      log_app, 7,
      str_format("CSTA: Request %s received on an invalid session", str::arg_str(request_key)));
  return 0;
}

str csta_session_rows() {
  std::map<str, str> rows;
  for (int row = csta_monitor_table.first_id(); row != 0; row = csta_monitor_table.next_id(row)) {
    str const id = csta_monitor_table.get(row, "i");
    rows[id] = str_format("<td>%s</td><td>%s</td><td>%s</td>", str::arg_str(html_escape(id)),
                          str::arg_str(html_escape(csta_monitor_table.get(row, "n"))),
                          str::arg_str(html_escape(csta_monitor_table.get(row, "d"))));
  }
  return map_to_html_rows(rows, true, false, false);
}

}  // namespace vantrel
