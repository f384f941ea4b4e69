// Password and security messages.
#include "engine_control/security.h"

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "engine_control/registration.h"
#include "foundation/address.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"

namespace vantrel {

char const* const ip_lookup_base = "https://whatismyipaddress.com";

std::atomic<int> rtp_timeout_count{0};
std::atomic<int> call_timeout_count{0};

hook_set<notice_hooks> notice_hook;

void notify_system_event(int domain, int event, str const& subject, str const& body,
                         str const& attachment) {
  call_hook(notice_hook, &notice_hooks::send_event_notification, domain, event, subject, body,
            attachment);
}

// ---- bodies and writers ----------------------------------------------------------------

str rejected_certificate_text(str const& der) {
  return str_format("---BEGIN CERTIFICATE---\r\n%s\r\n---END CERTIFICATE---\r\n",
                    str::arg_str(base64_encode(der, 18)));
}

void post_set_password(str const& id, str const& password) {
  post_soap_request(soap_writer("SetPassword").text("ID", id).text("Password", password).finish());
}

void out_black_list_adr(str const& adr, int state, str const& reason, str const& body) {
  post_soap_event(soap_writer("BlackListAdr")
                      .text("Adr", adr)
                      .flag("State", state)
                      .text_if("Reason", reason)
                      .text_if("Body", body)
                      .finish());
}

void out_admin_email(int domain, str const& type, str const& subject, str const& body,
                     str const& attachment) {
  post_soap_event(soap_writer("AdminEmail")
                      .text("Type", type)
                      .number("Domain", domain)
                      .text("Subject", subject)
                      .text_if("Body", body)
                      .text_if("Attachment", attachment)
                      .finish());
}

void out_report_rejected_certificate(str const& subject, str const& type, str const& der) {
  post_soap_event(soap_writer("ReportRejectedCertificate")
                      .text("Subject", subject)
                      .text("Type", type)
                      .text("Certificate", rejected_certificate_text(der))
                      .finish());
}

// ---- readers -------------------------------------------------------------------------

void soap_black_list_adr(str const& content) {
  soap_fields const f(content);
  if (!f.flag_nocase("State")) return;
  str const adr = f.text("Adr");
  str const reason = f.text("Reason");
  str const body = f.text("Body");

  int const attempts = ctrl_read_registry(setting::blacklist_attempts).to_int();
  int const minutes = (ctrl_read_registry(setting::blacklist_expires).to_int() + 30) / 60;
  str const subject = str_format("Address %s has been blacklisted", str::arg_str(adr));
  str const statement = str_format(
      "The IP address %s has been blacklisted for %d minutes because there were %d "
      "unsuccessful authentication attempts (%s).",
      str::arg_str(adr), str::arg_int(minutes), str::arg_int(attempts), str::arg_str(reason));
  log_line(log_app, 4, str_format("%s\n%s", str::arg_str(statement), str::arg_str(body)));
  str const link = str(ip_lookup_base) + "/ip/" + adr + "#Geolocation-Information";
  str const notice =
      str_format("%s\nPlease click on %s if you wish to know the details about this IP address.",
                 str::arg_str(statement), str::arg_str(link));
  notify_system_event(0, setting::email_blacklist_ip, subject, notice, body);

  str const bytes = parse_ip_adr(adr);
  int const prefix = bytes.length() == 4 ? 32 : 128;
  str const mask(prefix, 0);
  table& list = tables::accesslist;
  int row = list.find3("adr", adr, "mask", mask, "reason", reason);
  if (row == 0) {
    row = list.create_row(false);
    list.set(row, "adr", adr);
    list.set(row, "mask", mask);
  }
  bw_add_source(bytes, prefix, 0, reason == "sip" ? bw_family_sip : bw_family_web);
  list.set(row, "expires", atimestamp::now().to_str());
  list.set(row, "reason", reason);
  list.set(row, "type", "false", true);
}

void soap_admin_email(str const& content) {
  soap_fields const f(content);
  str const subject = f.text("Subject");
  if (subject.empty()) return;
  int const index = setting_index(f.text("Type"));
  if (index >= setting_count) return;
  notify_system_event(f.integer("Domain", 0), index, subject, f.text("Body"),
                          f.text("Attachment"));
  ctrl_run_mutex.must_own("soap_admin_email", __LINE__);
  if (index == setting::email_rtp_timeout) ++rtp_timeout_count;
  if (index == setting::email_call_timeout) ++call_timeout_count;
}

void soap_report_rejected_certificate(str const& content) {
  soap_fields const f(content);
  str const subject = f.text("Subject");
  str const type = f.text("Type");
  table& certs = tables::certificates;
  if (certs.find2("subject", subject, "type", type) != 0) return;
  log_line(log_tls, 6,
           str_format("Adding rejected certificate for %s to the certificate list for manual "
                      "approval",
                      str::arg_str(subject)));
  int const row = certs.create_row(false);
  certs.set(row, "public", f.text("Certificate"));
  certs.set(row, "subject", subject);
  certs.set(row, "type", type, true);
}

}  // namespace vantrel
