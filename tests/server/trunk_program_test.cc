// The program with one registering trunk row, in a private network
// namespace: at start-up it sends SetupTrunk for the row, the engine
// registers the trunk, and a python3 registrar on loopback sees the
// REGISTER (line token, instance, User-Agent, Supported) and accepts it;
// a trunk reached over TLS through an openssl s_server whose certificate no
// authority vouches for leaves that certificate in the certificates table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

char const registrar_peer[] = R"PY(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 5070))
s.settimeout(25)
data, peer = s.recvfrom(65535)
text = data.decode('latin-1')
lines = text.split('\r\n')
def header(name):
    for l in lines[1:]:
        n, _, v = l.partition(':')
        if n.strip().lower() == name:
            return v.strip()
    return ''
print('request', lines[0])
print('contact', ';line=' in header('contact'), '+sip.instance="<urn:uuid:77>"' in header('contact'))
print('agent', header('user-agent').endswith('/5.1.1'), header('supported'))
kept = [l for l in lines if l.split(':')[0].lower() in ('via', 'from', 'to', 'call-id', 'cseq')]
s.sendto(('SIP/2.0 200 OK\r\n' + '\r\n'.join(kept) + '\r\nContact: ' + header('contact') +
          ';expires=3600\r\nContent-Length: 0\r\n\r\n').encode(), peer)
print('answered')
)PY";

// Runs `work` on the folder's tables as stored on disk; false when the
// folder could not be entered.
template <typename work_fn>
bool in_folder_tables(std::string const& dir, work_fn work) {
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return false;
  ctrl_run_mutex.lock("trunk_program", __LINE__);
  declare_tables();
  work();
  ctrl_run_mutex.unlock("trunk_program", __LINE__);
  return chdir(old) == 0;
}

// Writes a trunk row with `columns` (the last one also saves the row).
bool write_trunk_row(std::string const& dir, std::vector<std::pair<char const*, char const*>> const& columns) {
  return in_folder_tables(dir, [&] {
    set_setting_defaults();
    int const row = tables::trunks.create_row(false);
    for (size_t i = 0; i < columns.size(); i++)
      tables::trunks.set(row, columns[i].first, columns[i].second, i + 1 == columns.size());
  });
}

// The status columns of the folder's first trunk row, as stored on disk.
void trunk_row_status(std::string const& dir, std::string& status, std::string& minor) {
  if (!in_folder_tables(dir, [&] {
        int const row = tables::trunks.first_id();
        status = std::string(tables::trunks.get(row, "status").view());
        minor = std::string(tables::trunks.get(row, "minor").view());
      }))
    status = "(chdir failed)";
}

TEST(trunk_program, registers_a_trunk_row_at_start) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, python3 and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  // The trunk row, written into the folder before the start.
  ASSERT_TRUE(write_trunk_row(f.dir, {{"name", "Provider"},
                                      {"type", "register"},
                                      {"reg_account", "4930555"},
                                      {"reg_registrar", "127.0.0.1:5070"},
                                      {"reg_pass", "secret"},
                                      {"use_uuid", "false"},
                                      {"uuid", "urn:uuid:77"}}));
  std::string const peer_file = f.base.path + "/registrar.py";
  FILE* p = fopen(peer_file.c_str(), "w");
  ASSERT_NE(p, nullptr);
  fputs(registrar_peer, p);
  fclose(p);
  std::string out;
  std::thread peer([&] { out = run(f.ns.exec() + "timeout 30 python3 " + peer_file + " 2>&1"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the peer binds first
  std::string status, minor;
  {
    server_process server(f.ns, f.dir);
    peer.join();
    // The 200 travels up as TrunkStatus and the row is written: read the
    // folder's trunk row until it shows (at most 15 s).
    for (int i = 0; i < 150 && status.empty(); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      trunk_row_status(f.dir, status, minor);
    }
    server.stop(SIGTERM);
  }
  for (char const* line : {"request REGISTER sip:127.0.0.1:5070 SIP/2.0", "contact True True",
                           "agent True outbound", "answered"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out << "\n" << f.output();
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(minor, "1800 s");
}

// The certificates table's rows, as stored on disk: "subject type" each.
std::string certificate_rows(std::string const& dir) {
  std::string rows;
  if (!in_folder_tables(dir, [&] {
        for (int row = tables::certificates.first_id(); row > 0; row = tables::certificates.next_id(row))
          rows += std::string(tables::certificates.get(row, "subject").view()) + " " +
                  std::string(tables::certificates.get(row, "type").view()) + "\n";
      }))
    return "(chdir failed)";
  return rows;
}

// A trunk whose outbound proxy is reached over TLS meets a server whose
// certificate no authority of the store vouches for: the connection is
// refused, nothing is sent on it, and the certificate waits in the
// certificates table for the administrator's approval.
TEST(trunk_program, a_refused_server_certificate_waits_in_the_certificates_table) {
  if (!usable() || system("openssl version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, openssl and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::string const keys = f.base.path + "/carrier";
  ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + keys + ".key -out " + keys +
                    ".pem -days 2 -sha1 -subj /CN=carrier.example.test >/dev/null 2>&1")
                       .c_str()),
            0);
  ASSERT_TRUE(write_trunk_row(f.dir, {{"name", "Carrier"},
                                      {"type", "register"},
                                      {"reg_account", "4930555"},
                                      {"reg_registrar", "carrier.example.test"},
                                      {"outbound_proxy", "sip:127.0.0.1:5071;transport=tls"},
                                      {"reg_pass", "secret"}}));
  // s_server ends at the end of its input: a sleep's output keeps it open.
  std::string heard;
  std::thread carrier([&] {
    heard = run(f.ns.exec() + "bash -c 'exec timeout 25 openssl s_server -accept 127.0.0.1:5071 -tls1 "
                              "-cipher AES128-SHA:@SECLEVEL=0 -cert " + keys + ".pem -key " + keys +
                ".key < <(sleep 25 2>/dev/null) 2>&1'");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the carrier listens first
  std::string rows;
  {
    server_process server(f.ns, f.dir);
    for (int i = 0; i < 150 && rows.find("carrier.example.test") == std::string::npos; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      rows = certificate_rows(f.dir);
    }
    server.stop(SIGTERM);
  }
  (void)!system((f.ns.exec() + "pkill -f 'openssl s_server -accept 127.0.0.1:5071' >/dev/null 2>&1").c_str());
  carrier.join();
  EXPECT_NE(rows.find("carrier.example.test"), std::string::npos) << rows << "\n" << f.output();
  EXPECT_EQ(heard.find("REGISTER"), std::string::npos) << heard;
  EXPECT_NE(f.output().find("could not be verified"), std::string::npos) << f.output();
}

}  // namespace
}  // namespace vantrel
