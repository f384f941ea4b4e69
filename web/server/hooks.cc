// The hook groups of the services above the web server, and the least
// answers they give while their owners are not there.
#include "web/server/hooks.h"

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "net/address_list.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/responses.h"

namespace vantrel {

hook_set<web_admin_hooks> web_admin_hook;

hook_set<web_cti_hooks> web_cti_hook;

hook_set<web_clients_hooks> web_clients_hook;

hook_set<web_provisioning_hooks> web_provisioning_hook{
    {.system_web_language = basic_system_web_language,
     .domain_web_language = basic_domain_web_language,
     .account_web_language = basic_account_web_language}};

hook_set<web_templates_hooks> web_templates_hook;

hook_set<web_forms_hooks> web_forms_hook{
    {.post_file = basic_post_file, .parse_multipart = basic_parse_multipart}};

namespace {

void send_not_found(http_request& connection, str const& name) {
  send_error_page(connection, str("404 Not Found"),
                  str_format("File %s not found.", str::arg_str(name)), str());
}

}  // namespace

str basic_system_web_language() {
  str const language = ctrl_read_registry(setting::language_web);
  return language.empty() ? str("en") : language;
}

str basic_domain_web_language(int domain) {
  str const language = domain != 0 ? tables::domains.get(domain, "lang_web") : str();
  return language.empty() ? basic_system_web_language() : language;
}

str basic_account_web_language(int account) {
  str const language =
      account != 0
          ? call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("lang_web"))
          : str();
  return language.empty() ? basic_domain_web_language(get_user_domain(account)) : language;
}

void basic_post_file(http_request& connection, str const& path) {
  send_not_found(connection, path);
}

void basic_parse_multipart(http_request& connection, str const& path, str const&, str const&) {
  send_not_found(connection, path);
}

}  // namespace vantrel
