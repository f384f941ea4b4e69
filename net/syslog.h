#pragma once
// The syslog client: copies every global log entry to a remote syslog server
// as one UDP datagram ("<pri>Mmm dd hh:mm:ss host message extra", at most
// 1024 bytes). While a server is configured the client is the log's forward
// function (foundation/log.h), so the log writer thread feeds it. The socket
// and destination are changed and used only under `log_mutex`, so a
// reconfiguration never races a send.

#include <time.h>

#include <atomic>

#include "foundation/log.h"
#include "foundation/str.h"

namespace vantrel {

class udp;

// Facility "local use 0".
constexpr int syslog_facility = 16;
constexpr int syslog_default_port = 514;
constexpr int syslog_max_datagram = 1024;

class syslog_client {
 public:
  constexpr syslog_client() = default;
  syslog_client(syslog_client const&) = delete;
  syslog_client& operator=(syslog_client const&) = delete;

  // Configures the destination from "host", "host:port", "[v6]" or
  // "[v6]:port" (numeric addresses, default port 514); the empty text
  // switches sending off.
  void set_server(str const& text);
  // Sends one entry; nothing when not running. The caller holds `log_mutex`.
  void send(int level, str const& message, str const& extra, tm const& local);
  int is_running() const { return running_; }
  str get_host_name();
  // The host's name, or "unknown-pbx" when it cannot be read.
  void read_host_name();

  // "<%03d>" of facility x 8 + the severity of the log level.
  static str priority_text(int facility, int level);
  // "Mmm dd hh:mm:ss" of a local time.
  static str timestamp_text(tm const& local);
  // The whole datagram text, cut to 1024 bytes.
  static str datagram(int level, str const& message, str const& extra, tm const& local,
                      str const& host_name);

 private:
  std::atomic<int> running_{0};
  udp* socket_ VANTREL_GUARDED_BY(log_mutex) = nullptr;  // made on first use
  str host_name_ VANTREL_GUARDED_BY(log_mutex);
};

// The one client of the process.
syslog_client& get_syslog_client();
// Configures the one client (see syslog_client::set_server).
void set_syslog_server(str const& text);

}  // namespace vantrel
