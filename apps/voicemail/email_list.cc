#include "apps/voicemail/email_list.h"

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"

namespace vantrel {

void send_email_to_list(str const& addresses, str const& subject, str const& body,
                        str const& content_type, str const& transfer_encoding) {
  str const from = normalize_email_address(ctrl_read_registry(setting::email_from));
  if (from.empty()) {
    log_line(log_email, 5, "No from address for sending text email");
    return;
  }
  str const system = ctrl_read_registry(setting::sys_name);
  email_headers headers;
  email_set_header("Content-Type", content_type, headers, 1);
  if (!transfer_encoding.empty()) {
    email_set_header("Content-Transfer-Encoding", transfer_encoding, headers, 1);
  }
  email_set_header("Subject",
                   system.empty() ? subject
                                  : str_format("%s: %s", str::arg_str(system), str::arg_str(subject)),
                   headers, 1);
  str const user = ctrl_read_registry(setting::email_user);
  str const password = ctrl_read_registry(setting::email_pass);
  for (str const& address : split_list(addresses, ';')) {
    str const to = normalize_email_address(address.trim(str(" \t")));
    if (to.empty()) continue;
    call_hook(clients_hook, &clients_hooks::send_email, 0, from, to, user, password, body,
              headers);
  }
}

}  // namespace vantrel
