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

hook_set<web_cti_hooks> web_cti_hook{{
    .csta_session_valid = basic_csta_session_valid,
    .csta_error_frame = basic_csta_error_frame,
    .csta_device_list_frame = basic_csta_device_list_frame,
    .csta_start_application_session = basic_csta_not_supported,
    .csta_stop_application_session = basic_csta_not_supported,
    .csta_reset_application_session_timer = basic_csta_not_supported,
    .csta_get_switching_function_caps = basic_csta_not_supported,
    .csta_get_logical_device_information = basic_csta_not_supported,
    .csta_get_csta_features = basic_csta_not_supported,
    .csta_snapshot_device = basic_csta_not_supported,
    .csta_get_switching_function_devices = basic_csta_not_supported,
    .csta_monitor_start = basic_csta_not_supported,
    .csta_monitor_stop = basic_csta_not_supported,
    .csta_alternate_call = basic_csta_not_supported,
    .csta_answer_call = basic_csta_not_supported,
    .csta_clear_connection = basic_csta_not_supported,
    .csta_consultation_call = basic_csta_not_supported,
    .csta_deflect_call = basic_csta_not_supported,
    .csta_generate_digits = basic_csta_not_supported,
    .csta_hold_call = basic_csta_not_supported,
    .csta_make_call = basic_csta_not_supported,
    .csta_reconnect_call = basic_csta_not_supported,
    .csta_retrieve_call = basic_csta_not_supported,
    .csta_single_step_transfer_call = basic_csta_not_supported,
    .csta_transfer_call = basic_csta_not_supported,
    .csta_get_mwi = basic_csta_not_supported,
    .csta_set_mwi = basic_csta_not_supported,
    .csta_get_dnd = basic_csta_not_supported,
    .csta_set_dnd = basic_csta_not_supported,
    .csta_get_forwarding = basic_csta_not_supported,
    .csta_set_forwarding = basic_csta_not_supported,
    .csta_directed_pickup_call = basic_csta_not_supported,
    .csta_get_agent_state = basic_csta_not_supported,
    .csta_get_presence_state = basic_csta_not_supported,
    .csta_unsupported_request = basic_csta_not_supported,
}};

hook_set<web_clients_hooks> web_clients_hook{{.crm_login = basic_crm_login}};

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

int basic_csta_session_valid(str const&, str const& request_name) {
  log_line(log_app, 7, str_format("CSTA: Request %s received on an invalid session",
                                  str::arg_str(request_name)));
  return 0;
}

str csta_frame(str const& invoke_id, str const& xml) {
  int const length = (4 + invoke_id.length() + xml.length()) & 0xFFFF;
  str frame(static_cast<unsigned char>(0), 2);
  frame += static_cast<char>((length >> 8) & 0xFF);
  frame += static_cast<char>(length & 0xFF);
  frame += invoke_id;
  frame += xml;
  return frame;
}

str csta_error_reply(str const& error) {
  return str_format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<CSTAErrorCode xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed4\">"
      "<operation>%s</operation></CSTAErrorCode>",
      str::arg_str(error));
}

str basic_csta_error_frame(str const& header, str const& error) {
  return csta_frame(header.midstr(4, 4), csta_error_reply(error));
}

str basic_csta_device_list_frame(str const& device_list) {
  return csta_frame(str("9999"), device_list);
}

void basic_csta_not_supported(csta_call& call) {
  call.status = 500;
  call.error_text = "serviceNotSupported";
  call.reply = basic_csta_error_frame(call.header, call.error_text);
}

void basic_crm_login(crm_call_note const& note) {
  log_line(log_webserver, 5,
           str_format("CRM: no CRM client, call of account %s in domain %s not noted",
                      str::arg_str(note.account), str::arg_str(note.domain)));
}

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
