// The log-in branches while log-in is not built: the log-in page as a file,
// every other branch a redirect to it.
#include "web/server/login.h"

#include "web/server/hooks.h"
#include "web/server/responses.h"

namespace vantrel {

namespace {

void send_login_page(http_request& connection) {
  call_hook(web_templates_hook, &web_templates_hooks::serve_web_file, connection,
            str("login.htm"), str(), 0, 0);
}

void to_login_page(http_request& connection) { send_redirect(connection, str("/login.htm")); }

}  // namespace

void login_page_without_session(http_request& connection, str const&) {
  send_login_page(connection);
}

void login_page_with_session(http_request& connection, str const&, str const&) {
  send_login_page(connection);
}

void login_session_request(http_request& connection, str const&, str const&) {
  send_login_page(connection);
}

void logout_session(http_request& connection, str const&) { to_login_page(connection); }

void restore_session(http_request&, str const&, str&) {}

void one_shot_admin_post(http_request& connection, str const&) { to_login_page(connection); }

void basic_credentials_page(http_request& connection, str const&, str const&) {
  to_login_page(connection);
}

}  // namespace vantrel
