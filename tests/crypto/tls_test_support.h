#pragma once
// Shared pieces of the TLS tests: fixture loading, hex, a log catcher, the
// store set-up and a pump that runs two endpoints against each other.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "crypto/cert_store.h"
#include "crypto/tls.h"
#include "crypto/tls_log.h"

namespace vantrel {

// Friend of `tls`: lets the tests reach the endpoint's state.
struct tls_internal {
  static str& handshake_messages(tls& t) { return t.handshake_messages; }
  static str& output(tls& t) { return t.output; }
  static str& write_sequence(tls& t) { return t.write_sequence; }
  static tls::security_parameters_t& parameters(tls& t) { return t.parameters; }
  static str& version(tls& t) { return t.version; }
  static str& cipher_suite(tls& t) { return t.cipher_suite; }
  static str& certificate_domain(tls& t) { return t.certificate_domain; }
  static bool& write_active(tls& t) { return t.write_active; }
  static void send_record(tls& t, int type, str const& data) { t.send_record(type, data); }
  static void derive(tls& t) { t.perform_change_cipher_spec(); }
  static void master(tls& t, str const& pre) { t.compute_master_secret(pre); }
  static str finished(tls& t, bool own) { return t.compute_finished(own); }
  static aes& write_aes(tls& t) { return t.write_aes; }
  static cipher_rc4& write_rc4(tls& t) { return t.write_rc4; }
};

}  // namespace vantrel

namespace tls_test {

using vantrel::str;

inline std::string data_path(char const* name) {
  return std::string(VANTREL_TEST_DATA) + "/crypto/" + name;
}

inline str load(char const* name) {
  str content;
  int fd = open(data_path(name).c_str(), O_RDONLY);
  if (fd < 0) {
    ADD_FAILURE() << "missing test data file " << data_path(name);
    return content;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    content.append(buffer, static_cast<int>(n));
  }
  close(fd);
  return content;
}

inline str hex(char const* text) {
  str out;
  for (int i = 0; text[i] && text[i + 1]; i += 2) {
    auto v = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    out += static_cast<char>(v(text[i]) * 16 + v(text[i + 1]));
  }
  return out;
}

inline std::string to_hex(str const& s) {
  static char const digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < s.length(); ++i) {
    out += digits[s[i] >> 4];
    out += digits[s[i] & 15];
  }
  return out;
}

// Collects every log line of the TLS engine while it lives.
struct log_catcher {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void hook(int, str const& message) { lines().emplace_back(message.c_str()); }
  log_catcher() {
    lines().clear();
    vantrel::tls_log_hook = hook;
  }
  ~log_catcher() { vantrel::tls_log_hook = nullptr; }
  bool has(std::string const& text) const {
    for (auto const& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// The store of the engine tests: the default certificate, the test root
// trusted for servers and clients, and the server chain as the domain
// certificate of www.example.test.
inline void set_up_store() {
  vantrel::certificate_store::init();
  (void)vantrel::certificate_store::import("server", "Vantrel Test Root", load("root.pem"), str());
  (void)vantrel::certificate_store::import("client", "Vantrel Test Root", load("root.pem"), str());
  (void)vantrel::certificate_store::import("domain", "www.example.test", load("server_chain.pem"),
                                           load("server_key.pem"));
}

// Runs client and server against each other until neither has anything to
// send (at most 20 rounds). The client's first flight must be queued.
struct pump_result {
  str client_received;
  str server_received;
};
inline pump_result pump(vantrel::tls& client, vantrel::tls& server, str const& client_data = str(),
                        str const& server_data = str()) {
  pump_result r;
  str to_server = client.write(client_data);
  str to_client;
  for (int round = 0; round < 20; ++round) {
    r.server_received += server.read(to_server);
    to_client = server.write(round == 0 ? server_data : str());
    r.client_received += client.read(to_client);
    to_server = client.write(str());
    if (to_server.empty() && to_client.empty()) break;
  }
  return r;
}

// The records of a byte stream: (type, fragment) pairs.
inline std::vector<std::pair<int, str>> records(str const& bytes) {
  std::vector<std::pair<int, str>> out;
  int pos = 0;
  while (bytes.length() - pos >= 5) {
    int length = (bytes[pos + 3] << 8) | bytes[pos + 4];
    out.emplace_back(bytes[pos], bytes.midstr(pos + 5, length));
    pos += 5 + length;
  }
  return out;
}

inline str alert_record(int level, int code) {
  str r("\x15\x03\x01\x00\x02", 5);
  r += static_cast<char>(level);
  r += static_cast<char>(code);
  return r;
}

}  // namespace tls_test
