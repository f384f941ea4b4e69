// The click-to-dial, paging and call-state pages.
#include "web/server/click_to_dial.h"

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/framing.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/dispatcher.h"
#include "web/server/hooks.h"
#include "web/server/neighbours.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

// The account of the connection's session, when the session names one in
// its variable "id"; else 0.
int session_account(http_request const& connection) {
  if (!session_exists(connection.session_id)) return 0;
  session const& s = get_session(connection.session_id);
  auto const it = s.variables.find(str("id"));
  int const account = it == s.variables.end() ? 0 : it->second.to_int();
  return account > 0 && tables::users.has_row(account) ? account : 0;
}

bool extension_account(int account) {
  return account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account) != 0;
}

str extension_web_password(int account) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("web_pass"));
}

// Whether the request proves the extension named by `user` with its web
// password: Basic credentials, else the parameter "auth". On a system of
// one domain, Basic credentials may name the user part alone.
bool valid_web_credentials(http_request const& connection, str const& request, str const& user,
                           int account) {
  if (!extension_account(account)) return false;
  str const authorization = request_header(message_header(request), str("Authorization"));
  str credentials;
  if (authorization.empty()) {
    credentials = parameter_value(connection.parameters, str("auth"));
  } else {
    credentials = base64_decode(authorization.word(1, ' '));
    int const colon = credentials.find(":");
    str const name = colon < 0 ? credentials : credentials.leftstr(colon);
    if (name.find("@") < 0 && tables::domains.size() == 1 && name == user.word(0, '@')) {
      credentials = user + ":" + (colon < 0 ? str() : credentials.midstr(colon + 1));
    }
  }
  str const password = extension_web_password(account);
  return !password.empty() && credentials == user + ":" + password;
}

// The realm of a refusal: the domain part of "user".
void challenge(http_request& connection, str const& user) {
  int const at = user.find("@");
  send_basic_challenge(connection, at < 0 ? str() : user.midstr(at + 1));
}

void serve_page(http_request& connection, str const& path) {
  call_hook(web_templates_hook, &web_templates_hooks::serve_web_file, connection, path, str(), 0,
            0);
}

void remote_call(http_request& connection, str const& request, str const& path) {
  str const dest = parameter_value(connection.parameters, str("dest"));
  str const src = parameter_value(connection.parameters, str("src"));
  int const own = session_account(connection);
  if (own != 0) {
    str const destination = clean_phone_number(get_user_domain(own), dest);
    if (!destination.empty()) {
      call_hook(web_group_hook, &web_group_hooks::start_c2d2_call, own,
                src.empty() ? get_user_name(own) : src, destination);
      serve_page(connection, path);
      return;
    }
  }
  str const user = parameter_value(connection.parameters, str("user"));
  int const account = account_of_address(user);
  str const destination = clean_phone_number(get_user_domain(account), dest);
  if (!valid_web_credentials(connection, request, user, account) || destination.empty()) {
    challenge(connection, user);
    return;
  }
  str const source = src.empty() ? get_user_name(account) : src;
  if (parameter_value(connection.parameters, str("connect")) == "true") {
    call_hook(web_group_hook, &web_group_hooks::start_c2d2_call, account, source, destination);
  } else {
    call_hook(web_group_hook, &web_group_hooks::start_c2d_call, account, source, destination);
  }
  serve_page(connection, path);
}

// The file names the engine opens: never a path outside its folders.
bool page_file_usable(str const& file, int domain) {
  if (file.empty()) return false;
  if (is_safe_file_name(file)) return true;
  log_line_domain(log_webserver, 3, domain,
                  str_format("Paging: file name %s refused", str::arg_str(file)));
  return false;
}

void play_page(http_request& connection, str const& request, str const& path) {
  str const dest = parameter_value(connection.parameters, str("dest"));
  str const file = parameter_value(connection.parameters, str("file"));
  int const own = session_account(connection);
  if (own != 0) {
    int const domain = get_user_domain(own);
    str const destination = clean_phone_number(domain, dest);
    if (!destination.empty() && page_file_usable(file, domain)) {
      call_hook(web_group_hook, &web_group_hooks::page_audio_file, own, domain, destination, file);
      serve_page(connection, path);
      return;
    }
  }
  str const user = parameter_value(connection.parameters, str("user"));
  int const account = account_of_address(user);
  int const domain = get_user_domain(account);
  str const destination = clean_phone_number(domain, dest);
  if (!valid_web_credentials(connection, request, user, account) || destination.empty() ||
      !page_file_usable(file, domain)) {
    challenge(connection, user);
    return;
  }
  call_hook(web_group_hook, &web_group_hooks::page_audio_file, account, domain, destination, file);
  serve_page(connection, path);
}

void call_state(http_request& connection) {
  int const domain =
      call_hook(accounts_hook, &accounts_hooks::find_domain, parameter_value(connection.parameters, str("domain")));
  int const account = domain == 0 ? 0
                                  : call_hook(accounts_hook, &accounts_hooks::find_account, domain,
                                              parameter_value(connection.parameters, str("user")));
  str const password = account == 0 ? str() : extension_web_password(account);
  str const token = ctrl_read_registry(setting::presence_auth_token);
  bool const authorised =
      (!password.empty() && password == parameter_value(connection.parameters, str("password"))) ||
      (!token.empty() && token == parameter_value(connection.parameters, str("token")));
  if (account == 0 || !authorised) {
    send_error_page(connection, str("404 Not Found"),
                    str("Please provide the parameters \"domain\", \"user\", \"password\". "
                        "\"number\" and \"expires\" are optional"),
                    str());
    return;
  }
  str const number = parameter_value(connection.parameters, str("number"));
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, str("extcall"), number);
  str until;
  if (!number.empty()) {
    int seconds = parameter_value(connection.parameters, str("expires")).to_int();
    if (seconds == 0) seconds = ctrl_read_registry(setting::max_call_duration).to_int();
    until = bytes8_to_hex(rtimestamp::now() + sec_to_ns(seconds));
  }
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, str("extts"), until);
  call_hook(web_features_hook, &web_features_hooks::notify_account_watchers, account, 0);
  send_status_response(connection, 200, str("Ok"), str(), str());
}

}  // namespace

void click_to_dial_page(http_request& connection, str const& request, str const& path) {
  if (path == "remote_call.htm") {
    remote_call(connection, request, path);
  } else if (path == "playpage.wav") {
    play_page(connection, request, path);
  } else {
    call_state(connection);
  }
  connection.session_id.clear();
}

}  // namespace vantrel
