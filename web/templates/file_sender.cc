// The web file sender.
#include "web/templates/file_sender.h"

#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/branding.h"
#include "web/server/file_store.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/templates/page_variables.h"
#include "web/templates/processor.h"

namespace vantrel {

namespace {

char const logo_name[] = "img/l11.gif";
char const server_line[] = "Server: ZUZ/5.1.1 (PowerMac)\r\n";

str const& status_version(http_request const& request) {
  static str const fallback("HTTP/1.1");
  return request.version.empty() ? fallback : request.version;
}

str session_text(session const& s, char const* name) {
  auto const it = s.variables.find(str(name));
  return it == s.variables.end() ? str() : it->second;
}

// The logo: the file that app_logo names, else the built-in one; `served`
// becomes the name whose ending gives the type.
str logo_content(int domain, str& served) {
  str const path = setting_stored_value(setting::app_logo);
  if (!path.empty()) {
    str const content = load_file(path, 0);
    if (!content.empty()) {
      served = path;
      return content;
    }
    log_line_domain(log_webserver, 6, domain,
                    str_format("Webserver: Could not read file %s", str::arg_str(path)));
  }
  return get_builtin_logo();
}

void send_not_found(http_request& request, str const& name) {
  session& s = get_session(request);
  str const explanation = session_text(s, "err_web");
  send_error_page(request, str("404 Not Found"), str("File ") + name + " not found.", explanation);
  s.variables[str("err_web")] = str();  // each explanation is shown once
}

// Guarded by ctrl_run_mutex: the page being answered to an administrator
// holds a tenant's own text.
bool tenant_text_for_administrator = false;

void send_template(http_request& request, str const& content, str const& name, web_file_kind kind) {
  request.skip_level = 0;
  request.status = 200;
  request.body_parts.clear();
  expand_template(request, content, name);
  if (request.status != 200) {
    // A refusal shows none of what was produced before it, whatever the kind.
    request.body_parts.clear();
    send_error_page(request, str("403 Permission Denied"),
                    str("Please log in with the appropriate permissions"), str());
    return;
  }
  char const* type = "text/html";
  if (kind == web_file_kind::script) {
    type = "application/x-javascript";
  } else if (kind == web_file_kind::csv) {
    type = "application/csv;charset=utf-8'";
  } else {
    str const ending = name.word(1, '.');
    if (ending == "txt") type = "text/plain";
    if (ending == "xml") type = "text/xml";
  }
  send_ok_with_cookie(request, str(type),
                      tenant_text_for_administrator ? str(tenant_page_policy) : str());
}

void send_static(http_request& request, str const& content, str const& served, str const& modified,
                 str const& if_modified_since) {
  bool const not_modified = !modified.empty() && unchanged_since(modified, if_modified_since);
  str text = str_format("%s %S\r\nDate: %s\r\n", str::arg_str(status_version(request)),
                        str::arg_cstr(not_modified ? "304 Not Modified" : "200 Ok"),
                        str::arg_str(http_date()));
  text += server_line;
  text += "Connection: keep-alive\r\n";
  if (not_modified) {
    text += "Keep-Alive: timeout=15\r\n\r\n";
    web_send(request, text);
    return;
  }
  if (!modified.empty()) {
    text += str_format("Keep-Alive: timeout=15\r\nLast-Modified: %s\r\nCache-Control: public\r\n",
                       str::arg_str(modified));
  }
  text += str_format("Content-Type: %s\r\nContent-Length: %d\r\n\r\n",
                     str::arg_str(mime_type_of(served)), str::arg_int(content.length()));
  text += content;
  web_send(request, text);
}

}  // namespace

web_file_kind web_file_kind_of(str const& name) {
  str const second = name.word(1, '.');
  if (second == "htm" || second == "html" || second == "xml" || second == "txt") {
    return web_file_kind::page;
  }
  if (name.length() >= 3 && name.rightstr(3) == ".js") return web_file_kind::script;
  if (name.length() >= 4 && name.rightstr(4) == ".csv") return web_file_kind::csv;
  return web_file_kind::static_file;
}

str session_web_file(http_request const& request, str const& name, str& modified, int domain,
                     int account) {
  if (session_is_admin(request) && domain != 0 && tenant_override(name, domain, account)) {
    if (web_file_kind_of(name) != web_file_kind::page) return read_web_file(name, modified, 0, 0);
    tenant_text_for_administrator = true;
  }
  return read_web_file(name, modified, domain, account);
}

bool page_refuses_session(http_request const& request, str const& name) {
  session const& s = get_session(request);
  int const domain = session_text(s, "domain").to_int();
  int const account = session_text(s, "id").to_int();
  // The file the page would be made of (a missing one refuses nothing and
  // is reported when it is served).
  str modified;
  bool const system_copy = session_is_admin(request) && domain != 0 &&
                           tenant_override(name, domain, account) &&
                           web_file_kind_of(name) != web_file_kind::page;
  str const content = system_copy ? find_web_file(name, modified, 0, 0)
                                  : find_web_file(name, modified, domain, account);
  std::string_view const text = content.view();
  size_t const at = text.find("{ssi permission");
  if (at == std::string_view::npos) return false;
  size_t const close = text.find('}', at);
  if (close == std::string_view::npos) return false;
  str const tag = content.midstr(static_cast<int>(at + 5), static_cast<int>(close - at - 5));
  return !page_permitted(s, tag.trim(str(" \t\r\n")).word(1, ' '));
}

bool unchanged_since(str const& modified, str const& if_modified_since) {
  for (int i = 0; i < 5; i++) {
    if (modified.word(i, ' ') != if_modified_since.word(i, ' ')) return false;
  }
  return true;
}

void serve_web_file(http_request& request, str const& name, str const& if_modified_since,
                    int domain, int account) {
  str served = name;
  str modified;
  str content;
  if (name == logo_name) {
    content = logo_content(domain, served);
  } else {
    if (session_exists(request.session_id)) {
      session const& s = get_session(request);
      domain = session_text(s, "domain").to_int();
      account = session_text(s, "id").to_int();
    }
    tenant_text_for_administrator = false;
    content = session_web_file(request, name, modified, domain, account);
  }
  if (content.empty()) {
    send_not_found(request, name);
    return;
  }
  web_file_kind const kind = web_file_kind_of(served);
  if (kind == web_file_kind::static_file) {
    send_static(request, content, served, modified, if_modified_since);
  } else {
    send_template(request, content, served, kind);
  }
}

}  // namespace vantrel
