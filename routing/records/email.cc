// The e-mail of an extension's call record.
#include <vector>

#include "config/schema.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/random.h"
#include "routing/records/call_records.h"
#include "routing/records/internal/mail_part.h"
#include "routing/records/neighbours.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// 72 characters of Base64 per line.
constexpr int mail_base64_groups = 18;

int64_t mail_seconds(str const& time_text) { return atimestamp::from_str(time_text).get_time(); }

}  // namespace

str record_mail_boundary() { return str_format("part-%s", str::arg_str(random_string(24))); }

void append_record_mail_part(str& body, str const& boundary, char const* type, str const& content) {
  body += str_format("--%s\r\n", str::arg_str(boundary));
  body += "Content-Transfer-Encoding: base64\r\n";
  body += str_format("Content-Type: %S\r\n\r\n", str::arg_cstr(type));
  body += base64_encode(content, mail_base64_groups);
  body += "\r\n";
}

void email_extension_cdr(int row) {
  table const& cdre = tables::cdre;
  str const direction = cdre.get(row, "o");
  str const from = cdre.get(row, "f");
  str const to = cdre.get(row, "t");
  // "I": the extension's phone set the leg up, so the extension called.
  bool const extension_called = direction == "I";
  str const other = extension_called ? to : from;
  int const extension = cdre.get(row, "u").to_int();
  int const domain = cdre.get(row, "d").to_int();
  str const connect = cdre.get(row, "c");
  int64_t const start = mail_seconds(cdre.get(row, "s"));
  int64_t const end = mail_seconds(cdre.get(row, "e"));

  str text = str_format(
      "From: %s\r\nTo: %s\r\nDirection: %S\r\nType: %s\r\nDomain: %s\r\nExtension: %s\r\n"
      "Redirect: %s\r\nLocalTime: %s\r\nStart: %s\r\n",
      str::arg_str(from), str::arg_str(to), str::arg_cstr(extension_called ? "O" : "I"),
      str::arg_str(cdre.get(row, "y")), str::arg_str(get_domain_name(domain)),
      str::arg_str(get_user_from_header(extension, str())), str::arg_str(cdre.get(row, "r")),
      str::arg_str(format_time_compact(start, get_domain_timezone(domain))),
      str::arg_str(format_time_compact(start, str())));
  if (!connect.empty()) {
    int64_t const connected = mail_seconds(connect);
    int const talk = static_cast<int>(end - connected);
    text += str_format("Connect: %s\r\nDurationHHMMSS: %d:%02d:%02d\r\nDurationSec: %d\r\n",
                       str::arg_str(format_time_compact(connected, str())),
                       str::arg_int(talk / 3600), str::arg_int(talk / 60 % 60),
                       str::arg_int(talk % 60), str::arg_int(talk));
  }
  text += str_format("End: %s\r\n", str::arg_str(format_time_compact(end, str())));
  for (char const* line : {"IPAdr:p", "CMC:cmc", "Idle:idle"}) {
    str const spec(line);
    int const colon = spec.find(":");
    str const value = cdre.get(row, spec.midstr(colon + 1));
    if (!value.empty()) {
      text += str_format("%s: %s\r\n", str::arg_str(spec.leftstr(colon)), str::arg_str(value));
    }
  }

  str const boundary = record_mail_boundary();
  str body("This is a multi-part message in MIME format.\r\n\r\n");
  append_record_mail_part(body, boundary, "text/plain;charset=\"us-ascii\"", text);
  str const report = cdre.get(row, "vq");
  if (!report.empty()) append_record_mail_part(body, boundary, "text/plain", report);
  body += str_format("--%s--\r\n", str::arg_str(boundary));

  // No top-level Content-Transfer-Encoding: a multipart body is not itself
  // encoded; each part carries its own.
  std::vector<namepair> const headers = {
      {"Content-Type", str_format("multipart/mixed;boundary=\"%s\"", str::arg_str(boundary))},
      {"Subject", str_format("CDR for call with %s", str::arg_str(other))},
  };
  call_hook(clients_hook, &clients_hooks::send_email_to_user, extension, body, headers);
}

}  // namespace vantrel
