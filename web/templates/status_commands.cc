// The status line commands: one-line facts about the running server for the
// administrator's status pages (version and build, time and uptime, memory,
// counters of calls, call records, e-mails and SIP packets, free disk, the
// resolver's servers and the host's addresses). Each writes its text and
// checks nothing beyond the session the resolver already demands.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <set>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/str.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "media/files/audio_thread.h"
#include "net/interfaces.h"
#include "net/ip_port.h"
#include "net/resolv_conf.h"
#include "server/hooks.h"
#include "server/meminfo.h"
#include "server/startup.h"
#include "server/timezone.h"
#include "server/web_connection.h"
#include "sip/registrar/binding.h"
#include "sip/transport/connection.h"
#include "sip/transport/dialog_cseq.h"
#include "web/server/dictionary.h"
#include "web/server/sessions.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/internal/status_text.h"

namespace vantrel {

namespace {

// The year the project's copyright starts.
constexpr int first_copyright_year = 2026;

str two_digits(int n) { return str_format("%02d", str::arg_int(n)); }

str translated(ssi_call const& call, str const& key) {
  return translate_for_session(call.request.session_id, call.file, key);
}

}  // namespace

str build_date_text(char const* date, char const* time) {
  // The compiler pads a day below 10 with a blank ("Aug  7 2013"); the page
  // shows one blank between the fields.
  str out;
  char previous = 0;
  for (char const* p = date; *p; p++) {
    if (*p == ' ' && previous == ' ') continue;
    out += *p;
    previous = *p;
  }
  return str_format("%s %S", str::arg_str(out), str::arg_cstr(time));
}

str copyright_span_text(char const* date) {
  std::size_t const n = std::strlen(date);
  int const build_year = n >= 4 ? str(date + n - 4).to_int() : first_copyright_year;
  return str_format("\xC2\xA9 %d-%d", str::arg_int(first_copyright_year),
                    str::arg_int(build_year < first_copyright_year ? first_copyright_year
                                                                   : build_year));
}

str uptime_head_text(time_date_struct const& local, int64_t up_seconds) {
  if (up_seconds < 0) up_seconds = 0;
  int const days = static_cast<int>(up_seconds / 86400);
  int const rest = static_cast<int>(up_seconds % 86400);
  return str_format("%d/%d/%d %s:%s:%s (uptime: %d days %s:%s:%s)", str::arg_int(local.year),
                    str::arg_int(local.month), str::arg_int(local.day),
                    str::arg_str(two_digits(local.hour)), str::arg_str(two_digits(local.minute)),
                    str::arg_str(two_digits(local.second)), str::arg_int(days),
                    str::arg_str(two_digits(rest / 3600)),
                    str::arg_str(two_digits(rest / 60 % 60)), str::arg_str(two_digits(rest % 60)));
}

int64_t process_uptime_seconds() {
  int64_t const ns = rtimestamp::now().ns() - start_time.ns();
  return (ns + 500000000) / 1000000000;
}

int free_space_percent(str const& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0 || fs.f_blocks == 0) return -1;
  uint64_t const avail = static_cast<uint64_t>(fs.f_bavail);
  return static_cast<int>(avail * 100 / static_cast<uint64_t>(fs.f_blocks));
}

str current_folder() {
  char buffer[1024];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return str();
  return str(buffer);
}

ssi_result ssi_version(ssi_call& call) {
  call.append(str_format("%S (PowerMac)", str::arg_cstr(server_version)));
  return ssi_result::done;
}

ssi_result ssi_build_date(ssi_call& call) {
  call.append(build_date_text(__DATE__, __TIME__));
  return ssi_result::done;
}

ssi_result ssi_date(ssi_call& call) {
  call.append(format_date(atimestamp::now().get_time(), get_system_timezone()));
  return ssi_result::done;
}

ssi_result ssi_copyright(ssi_call& call) {
  call.append(str("\xC2\xA9"));
  return ssi_result::done;
}

ssi_result ssi_copyright2(ssi_call& call) {
  call.append(copyright_span_text(__DATE__));
  return ssi_result::done;
}

ssi_result ssi_cwd(ssi_call& call) {
  call.append(current_folder());
  return ssi_result::done;
}

ssi_result ssi_mac(ssi_call& call) {
  call.append(get_mac_info());
  return ssi_result::done;
}

ssi_result ssi_http_sessions(ssi_call& call) {
  call.append(str_format("Sessions: %d; Threads: SIP=%d, HTTP=%d", str::arg_int(session_count()),
                         str::arg_int(sip_thread_size()),
                         str::arg_int(static_cast<int>(http_connections.size()))));
  return ssi_result::done;
}

// One row per TLS connection whose handshake completed: what it serves,
// the peer, the version and the suite.
ssi_result ssi_tls_connections(ssi_call& call) {
  auto row = [&call](char const* what, str const& peer, str const& description) {
    call.append(str_format("<tr><td>%S</td><td>%s</td><td>%s</td></tr>\r\n", str::arg_cstr(what),
                           str::arg_str(html_escape(peer)), str::arg_str(html_escape(description))));
  };
  for (auto const& [id, r] : http_connections) {
    if (!r.tls) continue;
    str const description = r.tls->describe();
    if (description.empty()) continue;
    row(r.kind == 3 ? "LDAP" : r.kind == 2 ? "CSTA" : "Web", ip_port_to_str(r.connection.get_peer()),
        description);
  }
  for (auto const& [name, description] : sip_tls_connections()) row("SIP", name, description);
  return ssi_result::done;
}

ssi_result ssi_dom_statistics(ssi_call& call) {
  call.append(str_format("Total Domains: %d, Total Accounts: %d",
                         str::arg_int(tables::domains.size()), str::arg_int(tables::users.size())));
  return ssi_result::done;
}

ssi_result ssi_callstat(ssi_call& call) {
  uint32_t const connected = call_hook(call_control_hook, &call_control_hooks::calls_connected);
  uint32_t const unconnected = call_hook(call_control_hook, &call_control_hooks::calls_unconnected);
  call.append(str_format("Total %d/%d, Active %d/%d Calls", str::arg_int(static_cast<int>(connected)),
                         str::arg_int(static_cast<int>(unconnected)),
                         str::arg_int(tables::cobjs.size()), str::arg_int(tables::legs.size())));
  return ssi_result::done;
}

ssi_result ssi_cdrstat(ssi_call& call) {
  str const keep = ctrl_read_registry(setting::cdr_keep);
  call.append(str_format("Duration(%s): trunk = %d, extension = %d, ivr = %d", str::arg_str(keep),
                         str::arg_int(tables::cdrt.size()), str::arg_int(tables::cdre.size()),
                         str::arg_int(tables::cdri.size())));
  return ssi_result::done;
}

ssi_result ssi_emailstat(ssi_call& call) {
  uint32_t const sent = call_hook(clients_hook, &clients_hooks::emails_sent);
  uint32_t const failed = call_hook(clients_hook, &clients_hooks::emails_failed);
  call.append(str_format("%s %d %s %d", str::arg_str(translated(call, call.arg(1))),
                         str::arg_int(static_cast<int>(sent)),
                         str::arg_str(translated(call, call.arg(2))),
                         str::arg_int(static_cast<int>(failed))));
  if (call_hook(clients_hook, &clients_hooks::email_last_failed) != 0)
    call.append(translated(call, call.arg(3)));
  return ssi_result::done;
}

ssi_result ssi_fsstat(ssi_call& call) {
  str const folder = current_folder();
  if (folder.empty()) return ssi_result::done;
  int const percent = free_space_percent(folder);
  if (percent >= 0) call.append(str_format("%d%%", str::arg_int(percent)));
  return ssi_result::done;
}

ssi_result ssi_uptime(ssi_call& call) {
  time_date_struct const local =
      get_localtime3(atimestamp::now().get_time(), get_system_timezone());
  call.append(uptime_head_text(local, process_uptime_seconds()));
  str_allocator_stats const stats = str_get_stats();
  call.append(str_format(" (%u %d-%d)", str::arg_unsigned_int(stats.allocated_size / 1024),
                         str::arg_int(static_cast<int>(static_cast<uint32_t>(stats.bytes_obtained >> 10))),
                         str::arg_int(static_cast<int>(static_cast<uint32_t>(stats.bytes_returned >> 10)))));
  call.append(str_format(" %s", str::arg_str(get_audio_stat())));
  str const extended = ctrl_read_registry(setting::extended_status);
  if (extended == "true") {
    call.append(str_format("<br><pre>%s</pre>\r\n", str::arg_str(get_meminfo())));
  } else if (extended == "reg_ins") {
    call.append(str_format("<br>%s\r\n", str::arg_str(reg_ins_info())));
  } else if (extended == "pending_packets") {
    call.append(str_format("<br>%s\r\n", str::arg_str(pending_packets_info())));
  }
  return ssi_result::done;
}

ssi_result ssi_packet_stat(ssi_call& call) {
  uint32_t const sent = call_hook(sip_transport_hook, &sip_transport_hooks::sip_packets_sent);
  uint32_t const received = call_hook(sip_transport_hook, &sip_transport_hooks::sip_packets_received);
  call.append(str_format("Tx: %d Rx: %d", str::arg_int(static_cast<int>(sent)),
                         str::arg_int(static_cast<int>(received))));
  return ssi_result::done;
}

ssi_result ssi_dns_servers(ssi_call& call) {
  str out;
  for (str const& server : get_dns_servers()) {
    if (!out.empty()) out += str(" ");
    out += ip_adr_to_str(server, 0);
  }
  call.append(out.empty() ? str("No DNS Servers available") : out);
  return ssi_result::done;
}

ssi_result ssi_pbx_server_ip(ssi_call& call) {
  std::set<str> addresses;
  for (auto const& [name, address] : get_system_ip_addresses()) {
    if (!address.empty()) addresses.insert(address);
  }
  str out;
  for (str const& address : addresses) {
    if (!out.empty()) out += str(" ");
    out += address;
  }
  call.append(out.empty() ? str("No IP address available in the routing table yet...") : out);
  return ssi_result::done;
}

ssi_result ssi_reset_ip_cache(ssi_call&) {
  reset_ip_adr_cache();
  return ssi_result::done;
}

}  // namespace vantrel
