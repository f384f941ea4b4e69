// The performance e-mail.

#include "apps/voicemail/performance_mail.h"

#include <limits.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "apps/voicemail/history_mail.h"
#include "apps/voicemail/notices.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/email_text.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/files/audio_thread.h"
#include "net/interfaces.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "server/startup.h"
#include "server/timezone.h"
#include "sip/transport/connection.h"

namespace vantrel {

namespace {

// The program's own build time, in the form "Aug 17 2013 07:00:41".
char const build_time[] = __DATE__ " " __TIME__;

str working_directory() {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return str();
  return str(buffer.data());
}

int64_t uptime_seconds() {
  if (start_time.empty()) return 0;
  int64_t const ns = rtimestamp::now().ns() - start_time.ns();
  return ns < 0 ? 0 : ns / 1000000000;
}

// A counter of another thread, its low 32 bits as the report prints them.
template <typename group>
int counter(hook_set<group>& set, uint32_t (*group::*entry)()) {
  return static_cast<int>(call_hook(set, entry));
}

str call_statistics() {
  return str_format("%d/%d (CDR: %d/%d/%d) %d/%d Calls",
                    str::arg_int(counter(call_control_hook, &call_control_hooks::calls_connected)),
                    str::arg_int(counter(call_control_hook, &call_control_hooks::calls_unconnected)),
                    str::arg_int(tables::cdrt.size()), str::arg_int(tables::cdre.size()),
                    str::arg_int(tables::cdri.size()), str::arg_int(tables::cobjs.size()),
                    str::arg_int(tables::legs.size()));
}

void add_picture(str& out, str const& boundary, char const* id, str const& bmp) {
  mime_boundary_line(out, boundary);
  mime_header_line(out, "Content-Transfer-Encoding", "base64");
  mime_header_line(out, "Content-Id", str_format("<%S>", str::arg_cstr(id)));
  mime_body_part(out, "image/bmp", base64_encode(bmp, 18), true);
}

}  // namespace

str uptime_text(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return str_format("%d %02d:%02d:%02d", str::arg_int(static_cast<int>(seconds / 86400)),
                    str::arg_int(static_cast<int>(seconds / 3600 % 24)),
                    str::arg_int(static_cast<int>(seconds / 60 % 60)),
                    str::arg_int(static_cast<int>(seconds % 60)));
}

str memory_text(uint64_t bytes) {
  return str_format("%dMB ", str::arg_int(static_cast<int>(bytes / 1048576)));
}

str sessions_stat_text() {
  // The web sessions and open web connections are counted by the web
  // server, which reports none to us yet.
  return str_format("Sessions: %d; Threads: SIP=%d, HTTP=%d", str::arg_int(0),
                    str::arg_int(sip_thread_size()), str::arg_int(0));
}

void email_performance(str const& recipients, str const& performance, str const& calls,
                       str const& registrations, str const& mos, str const& traffic) {
  str const from = normalize_email_address(ctrl_read_registry(setting::email_from));
  if (from.empty()) {
    log_line(log_email, 8, "No from address for sending performance email");
    return;
  }
  std::map<str, str> values;
  values["date"] = report_date(get_system_timezone(), static_cast<int64_t>(call_time_now().ms() / 1000) - 43200);
  values["lang"] = call_hook(outbound_provisioning_hook,
                             &outbound_provisioning_hooks::domain_web_language, 0);
  call_hook(clients_hook, &clients_hooks::set_email_source, 0, values);
  values["narrow"] = "true";
  values["name"] = ctrl_read_registry(setting::sys_name);
  values["uptime"] = uptime_text(uptime_seconds());
  values["mem_usage"] = memory_text(str_get_stats().allocated_size);
  values["version"] = str_format("%S (Linux x86-64)", str::arg_cstr(server_version));
  values["build_date"] = str(build_time);
  values["cwd"] = working_directory();
  values["mac"] = get_mac_info();
  values["callstat"] = call_statistics();
  values["packet_stat"] = str_format(
      "Tx: %d Rx: %d",
      str::arg_int(counter(sip_transport_hook, &sip_transport_hooks::sip_packets_sent)),
      str::arg_int(counter(sip_transport_hook, &sip_transport_hooks::sip_packets_received)));
  values["email_stat"] =
      str_format("%d / %d", str::arg_int(counter(clients_hook, &clients_hooks::emails_sent)),
                 str::arg_int(counter(clients_hook, &clients_hooks::emails_failed)));
  values["wavstat"] = get_audio_stat();
  values["sessions_stat"] = sessions_stat_text();
  email_headers headers;
  str const html = render_mail_template("email_performance.htm", 0, values, headers);
  str subject = email_subject_from_title(html);
  str const& system = values["name"];
  if (!system.empty()) subject = str_format("%s: %s", str::arg_str(system), str::arg_str(subject));

  str const boundary = mime_boundary();
  str body = "This is a multi-part message in MIME format.\r\n";
  mime_boundary_line(body, boundary);
  mime_header_line(body, "Content-Transfer-Encoding", "base64");
  mime_body_part(body, "text/html;charset=\"utf-8\"", html_mail_body(html), true);
  add_picture(body, boundary, "performance.bmp", performance);
  add_picture(body, boundary, "calls.bmp", calls);
  add_picture(body, boundary, "registrations.bmp", registrations);
  add_picture(body, boundary, "mos.bmp", mos);
  add_picture(body, boundary, "traffic.bmp", traffic);
  mime_final_boundary(body, boundary);
  email_set_header("Content-Type",
                   str_format("multipart/related;boundary=\"%s\"", str::arg_str(boundary)), headers,
                   1);
  email_set_header("Subject", subject, headers, 1);

  str const user = ctrl_read_registry(setting::email_user);
  str const password = ctrl_read_registry(setting::email_pass);
  for (str const& to : report_recipients(recipients, false)) {
    log_line(log_email, 6, str_format("Sending performance email to %s", str::arg_str(to)));
    call_hook(clients_hook, &clients_hooks::send_email, 0, from, to, user, password, body, headers);
  }
}

}  // namespace vantrel
