// The syslog client: datagram text and destination.
#include "net/syslog.h"

#include <unistd.h>

#include <cstdio>

#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "net/udp.h"

namespace vantrel {

namespace {

char const* const syslog_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int severity_of_level(int level) {
  if (level <= 4) return level < 0 ? 0 : level;
  if (level <= 6) return 5;
  if (level == 7) return 6;
  return 7;
}

void forward_to_syslog(int level, str const& message, str const& extra, tm const& local) {
  get_syslog_client().send(level, message, extra, local);
}

}  // namespace

syslog_client& get_syslog_client() {
  static syslog_client* client = new syslog_client;
  return *client;
}

str syslog_client::priority_text(int facility, int level) {
  char text[32];
  int priority = facility * 8 + severity_of_level(level);
  if (priority == 0)
    std::snprintf(text, sizeof text, "<0>");
  else
    std::snprintf(text, sizeof text, "<%03d>", priority);
  return str(text);
}

str syslog_client::timestamp_text(tm const& local) {
  int month = local.tm_mon >= 0 && local.tm_mon <= 11 ? local.tm_mon : 0;
  char text[48];
  std::snprintf(text, sizeof text, "%s %02d %02d:%02d:%02d", syslog_month_names[month],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return str(text);
}

str syslog_client::datagram(int level, str const& message, str const& extra, tm const& local,
                            str const& host_name) {
  str text = priority_text(syslog_facility, level);
  text += timestamp_text(local);
  text += ' ';
  text += host_name;
  text += ' ';
  text += message;
  text += ' ';
  text += extra;
  if (text.length() > syslog_max_datagram) text = text.leftstr(syslog_max_datagram);
  return text;
}

void syslog_client::read_host_name() {
  char name[128] = {};
  str host = gethostname(name, sizeof name - 1) == 0 && name[0] ? str(name) : str("unknown-pbx");
  mutex_guard guard(log_mutex, "read_host_name", __LINE__);
  host_name_ = host;
}

str syslog_client::get_host_name() {
  mutex_guard guard(log_mutex, "get_host_name", __LINE__);
  return host_name_;
}

}  // namespace vantrel

namespace vantrel {

void set_syslog_server(str const& text) { get_syslog_client().set_server(text); }

void syslog_client::set_server(str const& text) {
  if (text.empty()) {
    running_ = 0;
    set_log_forward(nullptr);
    if (log_enabled(log_app, 7))
      log_add_message(log_app, 7, 0, str("syslog is disabled on the PBX"));
    return;
  }
  read_host_name();
  int port = address_port_part(text).to_int();
  if (port <= 0 || port > 65535) port = syslog_default_port;
  str address = parse_ip_adr(address_host_part(text));
  str any = address.length() == 16 ? str('\0', 16) : str('\0', 4);
  {
    // The writer sends under log_mutex: the socket is never changed under it.
    mutex_guard guard(log_mutex, "syslog_client::set_server", __LINE__);
    if (!socket_) socket_ = new udp;
    (void)socket_->open_port(0, any, 1);
    (void)socket_->set_destination(ip_port(address, port));
  }
  if (log_enabled(log_app, 1)) {
    log_add_message(log_app, 1, 0,
                    str_format("syslog messages will be sent to %s", str::arg_str(text)));
  }
  running_ = 1;
  set_log_forward(forward_to_syslog);
}

void syslog_client::send(int level, str const& message, str const& extra, tm const& local) {
  if (!running_) return;
  mutex_guard guard(log_mutex, "syslog_client::send", __LINE__);
  if (!socket_) return;
  (void)socket_->send(datagram(level, message, extra, local, host_name_));
}

}  // namespace vantrel
