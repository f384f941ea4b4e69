#include "apps/voicemail/email_list.h"

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/email_text.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/wrap.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

str system_sender() {
  str const from = normalize_email_address(ctrl_read_registry(setting::email_from));
  if (from.empty()) log_line(log_email, 5, "No from address for sending text email");
  return from;
}

str system_subject(str const& subject) {
  str const system = ctrl_read_registry(setting::sys_name);
  return system.empty() ? subject
                        : str_format("%s: %s", str::arg_str(system), str::arg_str(subject));
}

void queue_to_list(str const& from, str const& addresses, str const& body,
                   email_headers const& headers) {
  str const user = ctrl_read_registry(setting::email_user);
  str const password = ctrl_read_registry(setting::email_pass);
  for (str const& address : split_list(addresses, ';')) {
    str const to = normalize_email_address(address.trim(str(" \t")));
    if (to.empty()) continue;
    call_hook(clients_hook, &clients_hooks::send_email, 0, from, to, user, password, body,
              headers);
  }
}

void base64_part(str& out, str const& boundary, str const& type, str const& data) {
  mime_boundary_line(out, boundary);
  mime_header_line(out, "Content-Transfer-Encoding", "base64");
  mime_body_part(out, type, base64_encode(data, 18), true);
}

}  // namespace

void send_email_to_list(str const& addresses, str const& subject, str const& body,
                        str const& content_type, str const& transfer_encoding) {
  str const from = system_sender();
  if (from.empty()) return;
  email_headers headers;
  email_set_header("Content-Type", content_type, headers, 1);
  if (!transfer_encoding.empty()) {
    email_set_header("Content-Transfer-Encoding", transfer_encoding, headers, 1);
  }
  email_set_header("Subject", system_subject(subject), headers, 1);
  queue_to_list(from, addresses, body, headers);
}

void send_text_email(str const& addresses, str const& subject, str const& body,
                     str const& attachment) {
  if (attachment.empty()) {
    send_email_to_list(addresses, subject, break_lines(body, 72), "text/plain", str());
    return;
  }
  email_headers headers;
  send_multipart_email(addresses, subject, body, "text/plain", attachment, "text/plain", headers);
}

str multipart_body(str const& boundary, str const& part1, str const& type1, str const& part2,
                   str const& type2) {
  str out = "This is a multi-part message in MIME format.\r\n\r\n";
  base64_part(out, boundary, type1, part1);
  base64_part(out, boundary, type2, part2);
  mime_final_boundary(out, boundary);
  return out;
}

void send_multipart_email(str const& addresses, str const& subject, str const& part1,
                          str const& type1, str const& part2, str const& type2,
                          email_headers& headers) {
  str const from = system_sender();
  if (from.empty()) return;
  str const boundary = mime_boundary();
  str const body = multipart_body(boundary, part1, type1, part2, type2);
  email_set_header("Content-Type",
                   str_format("multipart/mixed;boundary=\"%s\"", str::arg_str(boundary)), headers,
                   1);
  email_set_header("Subject", system_subject(subject), headers, 1);
  queue_to_list(from, addresses, body, headers);
}

}  // namespace vantrel
