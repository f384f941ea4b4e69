// The request dispatcher (RFC 9112 request line and header fields; RFC 6455
// §4.2 for the upgrade).
#include "web/server/dispatcher.h"

#include <optional>

#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/framing.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "sip/message/quoting.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/ajax.h"
#include "web/server/click_to_dial.h"
#include "web/server/downloads.h"
#include "web/server/file_store.h"
#include "web/server/first_login.h"
#include "web/server/form_fields.h"
#include "web/server/hooks.h"
#include "web/server/json_actions.h"
#include "web/server/login.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/server/text_helpers.h"
#include "web/server/websocket.h"

namespace vantrel {

std::multimap<int, str> provisioning_name_patterns;
std::set<str> tftp_user_agent_words;

namespace {

uint32_t requests_handled = 0;

str const header_trim(" \t\r\n");

// The text up to the first byte of `stops` (the whole text without one).
str up_to_any(str const& text, char const* stops) {
  charset const set(stops);
  for (int i = 0; i < text.length(); i++) {
    if (set.contains(text[i])) return text.leftstr(i);
  }
  return text;
}

// A header value up to its first ";", trimmed and lower-cased.
str token_value(str const& head, char const* name) {
  return up_to_any(request_header(head, str(name)), ";").trim(header_trim).to_lower();
}

str without_leading_slashes(str const& uri) {
  int i = 0;
  while (i < uri.length() && uri[i] == '/') i++;
  return uri.midstr(i);
}

str peer_text(http_request const& connection) {
  return ip_adr_to_str(connection.connection.get_peer().adr, 0);
}

bool trusted_peer(http_request const& connection, str const& head) {
  return trusted_request(connection, head);
}

str session_variable(session const& s, char const* name) {
  auto const it = s.variables.find(str(name));
  return it == s.variables.end() ? str() : it->second;
}

void serve_file(http_request& connection, str const& name, str const& if_modified_since,
                int domain, int account) {
  call_hook(web_templates_hook, &web_templates_hooks::serve_web_file, connection, name,
            if_modified_since, domain, account);
}

// Answers a websocket upgrade and turns the connection into a websocket.
void upgrade_to_websocket(http_request& connection, str const& head, str const& body,
                          str const& version) {
  log_line_domain(log_webserver, 6, connection.domain, str("Websocket"),
                  masked_request_head(head));
  connection.websocket_input_buffer = body;
  web_send(connection,
           str_format("%s 101 WebSocket Protocol Handshake\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n",
                      str::arg_str(version),
                      str::arg_str(websocket_accept_key(request_header(head, str("sec-websocket-key"))))));
  connection.kind = 4;
  // The cookie's session, as every request names it.
  connection.session_id = session_id_of_cookie(request_header(head, str("Cookie")));
  if (session_exists(connection.session_id)) {
    session const& s = get_session(connection.session_id);
    connection.account = session_variable(s, "user").to_int();
    connection.domain = get_user_domain(connection.account);
    connection.websocket_keepalive_timer.callback(
        ctrl_timeout_queue, sec_to_ns(websocket_keepalive_seconds),
        callback_argument(websocket_keepalive_tick, connection.connection_id));
  } else {
    connection.account = 0;
    connection.domain = 0;
  }
}

// The `Connection` header's tokens; true when the request is finished
// (upgraded, or an upgrade of too old a version dropped).
bool connection_tokens(http_request& connection, str const& head, str const& body,
                       str const& version) {
  str const tokens = token_value(head, "Connection");
  for (str const& raw : split_list(tokens, ',')) {
    str const token = raw.trim(header_trim);
    if (token == "close") {
      connection.close_requested = 1;
    } else if (token == "upgrade") {
      if (token_value(head, "Upgrade") != "websocket") continue;
      if (request_header(head, str("sec-websocket-version")).to_int() >= 13) {
        upgrade_to_websocket(connection, head, body, version);
      }
      return true;
    }
  }
  return false;
}

// HTTP/1.0 and older, or a version that does not parse, end the connection
// after the answer.
bool closes_after_answer(str const& version) {
  str const number = version.word(1, '/');
  int const dot = number.find(".");
  int const major = (dot < 0 ? number : number.leftstr(dot)).to_int();
  int const minor = dot < 0 ? 0 : number.midstr(dot + 1).to_int();
  return major <= 1 && minor <= 0;
}

void soap_request(http_request& connection, str const& body) {
  int code = 200;
  str text;
  str reply;
  if (!body.empty()) {
    if (session_exists(connection.session_id)) {
      call_hook(web_cti_hook, &web_cti_hooks::soap_admin_request,
                get_session(connection.session_id), body, code, text, reply);
    } else {
      log_line_domain(log_soap, 8, connection.domain,
                      str_format("SOAP: Request from IP address %s without a session",
                                 str::arg_str(peer_text(connection))));
      session temporary;
      temporary.type = session::administrator;
      call_hook(web_cti_hook, &web_cti_hooks::soap_admin_request, temporary, body, code, text,
                reply);
    }
  }
  send_status_response(connection, code, text, str("application/xml"), reply);
}

void json_request(http_request& connection, str const& head, str const& content_type,
                  str const& body) {
  log_line(log_soap, 9,
           str_format("Received JSON from %s", str::arg_str(peer_text(connection))));
  int const rights = trusted_peer(connection, head) ? session::administrator : session::login;
  int code = 200;
  str text("Ok");
  str reply;
  handle_json_action(connection, rights, body, code, text, reply);
  send_status_response(connection, code, text, content_type, reply);
}

void provisioning_request(http_request& connection, str const& request, str const& head,
                          str const& body, str const& uri, str const& file) {
  str const host = request_header(head, str("Host"));
  connection.domain = call_hook(accounts_hook, &accounts_hooks::find_domain, host);
  connection.parameters[str("body")] = body;
  connection.parameters[str("resource")] = uri;
  connection.parameters[str("host")] = host;
  connection.parameters[str("user-agent")] = request_header(head, str("User-Agent"));
  int const slash = file.find("/");
  str const rest = slash < 0 ? str() : file.midstr(slash + 1);
  call_hook(web_provisioning_hook, &web_provisioning_hooks::http_provisioning_request,
            connection, rest, request, connection.parameters);
}

// The pages and forms of a logged-in session.
void session_page(http_request& connection, str const& head, str const& body, str const& method,
                  str const& uri, str const& path, str const& content_type, str const& raw_type) {
  str const id = connection.session_id;
  set_session_timeout(id);
  session& s = get_session(id);
  s.variables[str("filename")] = without_leading_slashes(uri);
  s.variables[str("host")] = request_header(head, str("Host"));
  s.variables[str("scheme")] = connection.secure ? "https://" : "http://";
  s.last_parameters = connection.parameters;
  connection.domain = session_variable(s, "domain").to_int();
  if (method == "POST") {
    if (content_type == "multipart/form-data") {
      int const semicolon = raw_type.find(";");
      str const parameters = semicolon < 0 ? str() : raw_type.midstr(semicolon + 1).trim(header_trim);
      str const boundary = get_list_parameter(parameters, str("boundary"), ';').trim(header_trim);
      call_hook(web_forms_hook, &web_forms_hooks::parse_multipart, connection, path, body,
                boundary);
    } else {
      call_hook(web_forms_hook, &web_forms_hooks::post_file, connection, path);
    }
  } else if (method == "GET") {
    if (!connection.parameters.empty()) {
      call_hook(web_forms_hook, &web_forms_hooks::post_file, connection, path);
    } else {
      str const domain_text = session_variable(s, "domain");
      str const account_text = session_variable(s, "id");
      int const domain = domain_text.empty() ? 0 : domain_text.to_int();
      int const account = domain_text.empty() || account_text.empty() ? 0 : account_text.to_int();
      serve_file(connection, path, if_modified_since(head), domain, account);
    }
  } else {
    send_status_response(connection, 501, str("Not Implemented"), str("text/html"),
                         str("<html>Unknown request</html>\n"));
  }
  connection.session_id.clear();
}

// Steps from the public files on; the request has passed the branches that
// answer before any session is looked at.
void dispatch_after_json(http_request& connection, str const& request, str const& head,
                         str const& body, str const& method, str const& uri, str path,
                         str const& file, str const& folder, str const& content_type,
                         str const& raw_type) {
  auto const has_session = [&] { return session_exists(connection.session_id) != 0; };

  // Public files: no session needed.
  if (file == "robots.txt" || file == "favicon.ico") {
    serve_file(connection, file, str(), 0, 0);
    return;
  }
  public_file_result const pub = serve_public_file(connection, path, file, folder);
  if (pub == public_file_result::answered) return;
  if (pub == public_file_result::no_route) {
    if (file == "usr_callbutton.htm" && is_safe_file_name(file)) {
      connection.session_id.clear();
      serve_file(connection, file, str(), 0, 0);
      return;
    }
    if (folder == "x.cgi") {
      send_error_page(connection, str("500 Loop Detected"), str("Request would create a loop"),
                      str());
      return;
    }
  }

  // Parameters: the query, then an url-encoded body over it.
  connection.parameters.clear();
  int const question = uri.find("?");
  if (question >= 0) parse_form_urlencoded(uri.midstr(question + 1), connection.parameters);
  if (method == "POST" && content_type == "application/x-www-form-urlencoded") {
    std::map<str, str> fields;
    parse_form_urlencoded(body, fields);
    for (auto const& [name, value] : fields) connection.parameters[name] = value;
  }

  if (folder == "provisioning" || folder == "prov") {
    provisioning_request(connection, request, head, body, uri, file);
    return;
  }
  if (!has_session() && folder == "post.htm") {
    one_shot_admin_post(connection, request);
    return;
  }

  // The default page of the session, or the log-in page.
  path = file;
  if (path.empty()) {
    if (!has_session()) {
      path = "login.htm";
    } else {
      session const& s = get_session(connection.session_id);
      if (session::is_admin(s.type)) {
        path = session_variable(s, "reg_link");
      } else if (s.type == session::domain) {
        path = session_variable(s, "dom_link");
      } else if (s.type == session::user) {
        path = session_variable(s, "usr_link");
      }
    }
  }
  if (path == "logout.htm" && has_session()) {
    logout_session(connection, request);
    return;
  }
  if (folder == "ajax.htm" && has_session()) {
    handle_ajax_request(connection, uri, body);
    return;
  }
  if (!has_session() && connection.session_id.length() == session_id_length) {
    restore_session(connection, request, path);
  }
  if (path == "remote_call.htm" || path == "call_state.htm" || path == "playpage.wav") {
    click_to_dial_page(connection, request, path);
    return;
  }
  if (!has_session()) {
    auto const auth = connection.parameters.find(str("auth"));
    if (auth != connection.parameters.end() && auth->second.to_lower() == "basic") {
      basic_credentials_page(connection, request, path);
      return;
    }
    if (path == "login.htm") {
      login_page_without_session(connection, request, path);
    } else if (login_page_allows(path)) {
      // The log-in page's own style sheet and script.
      serve_file(connection, path, if_modified_since(head), 0, 0);
    } else {
      send_redirect(connection, str("/login.htm"));
    }
    return;
  }

  // A logged-in or log-in session.
  if (path == "login.htm") {
    login_page_with_session(connection, request, path);
    return;
  }
  if (serve_session_download(connection, path)) return;
  if (get_session(connection.session_id).type == session::login) {
    login_session_request(connection, request, path);
    return;
  }
  session_page(connection, head, body, method, uri, path, content_type, raw_type);
}

}  // namespace

bool trusted_request(http_request const& connection, str const& head) {
  if (request_through_proxy(head)) return false;
  return ip_in_list(connection.connection.get_peer().adr,
                    ctrl_read_registry(setting::soap_trusted_ip).trim(header_trim)) != 0;
}

str request_header(str const& head, str const& name, str const& short_name) {
  if (short_name.empty()) return head.line_value(name, ':', header_trim);
  return head.line_value(name, short_name, ':', header_trim);
}

str masked_request_head(str const& head) {
  str out;
  str rest = head;
  while (!rest.empty()) {
    int end = rest.find("\n");
    str const line = end < 0 ? rest : rest.leftstr(end + 1);
    rest = end < 0 ? str() : rest.midstr(end + 1);
    int const colon = line.find(":");
    str const name = colon < 0 ? str() : line.leftstr(colon).trim(header_trim);
    if (name.equal_nocase("cookie") || name.equal_nocase("authorization")) {
      out += line.leftstr(colon + 1);
      out += " ***\r\n";
    } else {
      out += line;
    }
  }
  return out;
}

int provisioning_name_matches(str const& path, str const& pattern) {
  if (path.length() != pattern.length()) return 0;
  for (int i = 0; i < path.length(); i++) {
    int const c = path[i];
    if (pattern[i] == '#') {
      bool const hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) return 0;
    } else if (pattern[i] != c) {
      return 0;
    }
  }
  return 1;
}

uint32_t http_request_count() { return requests_handled; }

void handle_http_request(http_request& connection, str const& request) {
  requests_handled++;
  // Every request starts afresh: an earlier page's refusal is not this one's.
  connection.status = 200;
  connection.skip_level = 0;

  str const head = message_header(request);
  str const body = message_body(request);
  str const raw_type = request_header(head, str("Content-Type"), str("c"));
  str const content_type = up_to_any(raw_type, ";").trim(header_trim).to_lower();
  str const request_line = up_to_any(head, "\r\n");
  str const method = request_line.word(0, ' ');
  str const uri = request_line.word(1, ' ');
  str const version = request_line.word(2, ' ');

  // A response sent to us is no request.
  if (up_to_any(method, "/") == "HTTP") return;

  connection.session_id = session_id_of_cookie(request_header(head, str("Cookie")));
  connection.version = version;
  if (closes_after_answer(version)) connection.close_requested = 1;
  if (!connection.close_requested && connection_tokens(connection, head, body, version)) {
    if (connection.close_requested) connection.close_when_sent = 1;
    return;
  }

  // The names phones ask for: provisioning files, then the TFTP folder.
  str path = without_leading_slashes(uri);
  // "/shipped/<page>": the page as the program carries it, with what it
  // includes, whatever was edited (the way back from a broken edit).
  std::optional<shipped_files_only> shipped;
  if (path.leftstr(8) == "shipped/") {
    path = path.midstr(8);
    shipped.emplace();
  }
  auto const [first, last] = provisioning_name_patterns.equal_range(path.length());
  for (auto it = first; it != last; ++it) {
    if (provisioning_name_matches(path, it->second)) {
      path = str("prov/") + path;
      break;
    }
  }
  str const agent = request_header(head, str("User-Agent"));
  str const agent_word = up_to_any(agent, " 0123456789-/");
  if (!agent_word.empty() && tftp_user_agent_words.count(agent_word) &&
      path.leftstr(5) != "prov/" && path.leftstr(5) != "tftp/") {
    log_line(log_tftp, 5,
             str_format("Loading file %s from UA %s the tftp folder", str::arg_str(path),
                        str::arg_str(agent)));
    path = str("tftp/") + path;
  }
  str const file = up_to_any(path, "?&");
  str const folder = up_to_any(file, "/");

  if (folder == "rest") {
    call_hook(web_admin_hook, &web_admin_hooks::handle_rest_request, connection, method, file,
              body);
  } else if ((content_type == "text/xml" || content_type == "application/xml") &&
             (trusted_peer(connection, head) || session_exists(connection.session_id))) {
    soap_request(connection, body);
  } else {
    if (content_type == "text/xml" || content_type == "application/xml") {
      log_line_domain(log_soap, 2, connection.domain,
                      str_format("SOAP: Request from untrusted IP address %s",
                                 str::arg_str(peer_text(connection))));
    }
    if (content_type == "application/json") {
      json_request(connection, head, content_type, body);
    } else {
      dispatch_after_json(connection, request, head, body, method, uri, path, file, folder,
                          content_type, raw_type);
    }
  }
  if (connection.close_requested) connection.close_when_sent = 1;
}

}  // namespace vantrel
