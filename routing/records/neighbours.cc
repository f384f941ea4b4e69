// The hook groups of the call records, made with their stand-ins.
#include "routing/records/neighbours.h"

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/records/internal/standins.h"

namespace vantrel {

hook_set<records_mail_hooks> records_mail_hook({
    .send_email_to_list = records_standin_send_email_to_list,
});
hook_set<records_http_hooks> records_http_hook;
hook_set<records_admin_hooks> records_admin_hook({
    .caller_display_text = records_standin_caller_display_text,
    .append_cdr_line = records_standin_append_cdr_line,
    .anonymous_text = records_standin_anonymous_text,
});
hook_set<records_voicemail_hooks> records_voicemail_hook;


void records_standin_send_email_to_list(str const& addresses, str const& subject,
                                        str const& /*body*/, str const& /*content_type*/) {
  log_line(log_email, 6,
           str_format("No mail queue: e-mail \"%s\" to %s not sent", str::arg_str(subject),
                      str::arg_str(addresses)));
}


str records_standin_caller_display_text(str const& value, int /*domain*/, str const& /*note*/) {
  return value;
}

int records_standin_append_cdr_line(str const& path, str const& line) {
  static char const* const names[] = {"domain", "primary_cid", "call_id", "from",   "to",
                                      "dir",    "type",        "start",   "connect", "end",
                                      "trunk",  "local",       "remote",  "recloc", "cmc",
                                      "ipadr",  "cqdr",        "ivr_ext", "ivr_user"};
  str text;
  if (!file_exists(path) || file_size(path) <= 0) {
    str const separator = ctrl_read_registry(setting::cdr_field_seperator);
    for (char const* name : names) {
      if (!text.empty()) text += separator;
      text += name;
    }
    text += "\r\n";
  }
  create_directories(path);
  return append_file(text + line, path);
}

str records_standin_anonymous_text(int /*domain*/) { return str("anonymous"); }

}  // namespace vantrel
