// Outgoing SIP over TLS against `openssl s_server` (TLS 1.0, AES128-SHA)
// with certificates of a test authority made by the test: the request
// arrives and a second one reuses the connection; a certificate for
// another name is refused, reported, and nothing is delivered. Accepted
// connections from `openssl s_client`: requests are taken in, the silent
// connection closes, and a client certificate the store cannot verify is
// reported once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "config/settings.h"
#include "crypto/cert_store.h"
#include "crypto/tls.h"
#include "crypto/x509.h"
#include "engine_control/queues.h"
#include "foundation/file.h"
#include "net/dns.h"
#include "sip/transport/connection.h"
#include "sip/transport/pending_packets.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

// A test authority and leaf certificates for two names, in a temporary
// folder. Signed with SHA-1: the engine's chain check reads MD5 and SHA-1
// signatures, as TLS 1.0 peers use them.
class test_pki {
 public:
  test_pki() {
    char pattern[] = "/tmp/vantrel-tls-XXXXXX";
    // Without a folder of its own the test makes nothing and removes
    // nothing: a shared folder would be emptied by the clean-up below.
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    std::string const script =
        "cd " + dir +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -sha1 "
        "-subj '/CN=Vantrel Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=keyCertSign,cRLSign"
        " && for n in tls other; do"
        "   openssl req -newkey rsa:2048 -nodes -keyout $n.key -out $n.csr -subj /CN=$n.example.test"
        "   && printf 'subjectAltName=DNS:%s.example.test\\n' $n > $n.ext"
        "   && openssl x509 -req -in $n.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha1 -out $n.pem"
        "      -days 2 -extfile $n.ext || exit 1; done";
    ok = system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
  }
  ~test_pki() {
    if (!dir.empty()) (void)!system(("rm -rf '" + dir + "'").c_str());
  }
  test_pki(test_pki const&) = delete;
  test_pki& operator=(test_pki const&) = delete;

  // An s_server for the leaf `name` on 127.0.0.1:port; its output in a file.
  pid_t serve(char const* name, int port) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string const out = dir + "/" + name + ".out";
      freopen(out.c_str(), "w", stdout);
      freopen("/dev/null", "w", stderr);
      // s_server quits at the end of its input: give it one that stays open.
      int keep_open[2];
      if (pipe(keep_open) == 0) dup2(keep_open[0], 0);
      std::string const cert = dir + "/" + name + ".pem";
      std::string const key = dir + "/" + name + ".key";
      std::string const accept = "127.0.0.1:" + std::to_string(port);
      execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-tls1", "-cipher",
             "AES128-SHA:@SECLEVEL=0", "-cert", cert.c_str(), "-key", key.c_str(), "-cert2",
             cert.c_str(), "-key2", key.c_str(), "-servername",
             "tls.example.test", "-servername_fatal", "-ign_eof", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  std::string output(char const* name) const {
    return testing_config::s(load_file(str((dir + "/" + name + ".out").c_str()), 1));
  }

  std::string dir;
  bool ok = false;
};

TEST(connection_tls, client_verifies_the_server_and_reuses_the_connection) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  test_pki pki;
  ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
  port_settings settings("127.0.0.1:5060", "", "");
  install_recording_hooks();
  testing_config::start_log_capture();
  str const ca = load_file(str((pki.dir + "/ca.pem").c_str()), 1);
  ASSERT_FALSE(certificate_store::import(str("server"), str("Vantrel Test CA"), ca, str())
                   .get_body()
                   .empty());
  pid_t const good = pki.serve("tls", 5071);
  pid_t const bad = pki.serve("other", 5072);
  {
    sip_thread_runner thread;
    ASSERT_TRUE(eventually([] {
      std::string const l = run("ss -ltnH");
      return l.find("127.0.0.1:5071") != std::string::npos &&
             l.find("127.0.0.1:5072") != std::string::npos;
    }));
    {
      engine_lock lock;
      pending_packets_reset();
      add_cache(dns, str("tls.example.test"), str("127.0.0.1"), 600, dns_a);
      add_cache(dns, str("tls.example.test"), str(), 600, dns_aaaa);
      send_packet(outgoing_message("sips:bob@tls.example.test:5071", "tls-1"));
    }
    EXPECT_TRUE(eventually([&] { return pki.output("tls").find("Call-ID: tls-1") != std::string::npos; }))
        << pki.output("tls");
    {
      engine_lock lock;
      send_packet(outgoing_message("sips:bob@tls.example.test:5071", "tls-2"));
      EXPECT_EQ(sip_connections().size(), 1u);
    }
    EXPECT_TRUE(eventually([&] { return pki.output("tls").find("Call-ID: tls-2") != std::string::npos; }));
    std::string const established = run("ss -tnH state established '( dport = :5071 )'");
    EXPECT_EQ(std::count(established.begin(), established.end(), '\n'), 1) << established;
    EXPECT_NE(pki.output("tls").find("Via: SIP/2.0/TLS "), std::string::npos);

    // The other server's certificate names other.example.test.
    {
      engine_lock lock;
      send_packet(outgoing_message("sips:bob@tls.example.test:5072", "tls-3"));
    }
    EXPECT_TRUE(eventually([] {
      return logged("Certificate for tls.example.test could not be verified");
    }));
    // The refused certificate goes to the control half for approval.
    std::string events;
    EXPECT_TRUE(eventually([&] {
      for (str e = take_event_text(); !e.empty(); e = take_event_text()) events += s(e);
      return events.find("ReportRejectedCertificate") != std::string::npos;
    })) << events;
    EXPECT_NE(events.find("<Subject>other.example.test</Subject><Type>rs</Type>"), std::string::npos)
        << events;
    EXPECT_TRUE(eventually([] {
      engine_lock lock;
      return sip_connections().count(str("127.0.0.1:5072")) == 0;
    }));
    EXPECT_EQ(pki.output("other").find("tls-3"), std::string::npos);
    engine_lock lock;
    pending_packets_reset();
  }
  kill(good, SIGTERM);
  kill(bad, SIGTERM);
  waitpid(good, nullptr, 0);
  waitpid(bad, nullptr, 0);
  certificate_store::remove(str("server"), str("Vantrel Test CA"));
  dns_resolver_reset();
  remove_recording_hooks();
}

// An accepted TLS connection (openssl s_client as the phone): the
// request is taken in over TLS, and the silent connection is closed after
// 8 s with a close_notify.
TEST(connection_tls, accepted_connection_and_idle_close) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("127.0.0.1:5060", "", "127.0.0.1:5091");
  ctrl_write_setting(setting::sip_rate, "0");
  certificate_store::init();  // the server's certificate, as at start-up
  install_recording_hooks();
  testing_config::start_log_capture();
  char path[] = "/tmp/vantrel-tls-msg-XXXXXX";
  int const fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string const text =
      "OPTIONS sip:pbx@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TLS 127.0.0.1:9;branch=z9hG4bK-t\r\n"
      "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:pbx@127.0.0.1>\r\nCall-ID: tls-in\r\n"
      "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  {
    sip_thread_runner thread;
    ASSERT_TRUE(eventually([] { return run("ss -ltnH").find("127.0.0.1:5091") != std::string::npos; }));
    std::string client_output;
    std::thread client([&] {
      client_output = run(std::string("sh -c \"(cat ") + path +
                              "; sleep 10) | openssl s_client -connect 127.0.0.1:5091 -tls1 "
                              "-cipher AES128-SHA:@SECLEVEL=0 -quiet -ign_eof 2>&1\"",
                          13);
    });
    EXPECT_TRUE(eventually([] {
      engine_lock lock;
      return record().requests.size() == 1;
    }));
    {
      engine_lock lock;
      if (!record().requests.empty()) {
        EXPECT_EQ(testing_config::s(record().requests[0].call_id), "tls-in");
        EXPECT_TRUE(record().requests[0].transport.is_tls());
      }
    }
    EXPECT_TRUE(eventually([] { return logged("SIP TCP/TLS timeout on 127.0.0.1:"); }, 11000));
    EXPECT_TRUE(eventually([] { return sip_thread_size() == 0; }));
    client.join();
    EXPECT_EQ(client_output.find("alert"), std::string::npos) << client_output;
  }
  unlink(path);
  ctrl_write_setting(setting::sip_rate, "2");
  remove_recording_hooks();
}

// An accepted TLS connection whose phone presents a certificate the store
// cannot verify (issued by the test authority, which is not trusted for
// clients): both requests are taken in, and the certificate goes to the
// control half for approval as "rc" once, not once per record.
TEST(connection_tls, rejected_client_certificate_is_reported_once) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  test_pki pki;
  ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
  port_settings settings("127.0.0.1:5060", "", "127.0.0.1:5092");
  ctrl_write_setting(setting::sip_rate, "0");
  certificate_store::init();
  certificate authority;
  ASSERT_EQ(certificate_from_pem(authority, str("default"),
                                 load_file(str((pki.dir + "/ca.pem").c_str()), 1), str()),
            1);
  tls::set_distinguished_names({authority.get_subject()});
  install_recording_hooks();
  testing_config::start_log_capture();
  std::string const messages = pki.dir + "/requests.txt";
  {
    std::ofstream out(messages);
    for (char const* id : {"rc-1", "rc-2"}) {
      out << "OPTIONS sip:pbx@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TLS 127.0.0.1:9;branch=z9hG4bK-"
          << id << "\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:pbx@127.0.0.1>\r\nCall-ID: "
          << id << "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    }
  }
  {
    sip_thread_runner thread;
    ASSERT_TRUE(eventually([] { return run("ss -ltnH").find("127.0.0.1:5092") != std::string::npos; }));
    std::thread client([&] {
      // The two requests in two writes, a second apart: two records.
      (void)run("sh -c \"(head -c 200 " + messages + "; sleep 1; tail -c +201 " + messages +
                    "; sleep 2) | openssl s_client -connect 127.0.0.1:5092 -tls1 "
                    "-cipher AES128-SHA:@SECLEVEL=0 -cert " + pki.dir + "/tls.pem -key " +
                    pki.dir + "/tls.key -quiet -no_ign_eof >/dev/null 2>&1\"",
                12);
    });
    EXPECT_TRUE(eventually([] {
      engine_lock lock;
      return record().requests.size() == 2;
    }));
    client.join();
    std::string events;
    for (str e = take_event_text(); !e.empty(); e = take_event_text()) events += s(e);
    size_t const first = events.find("<sns:ReportRejectedCertificate>");
    ASSERT_NE(first, std::string::npos) << events;
    EXPECT_EQ(events.find("<sns:ReportRejectedCertificate>", first + 1), std::string::npos) << events;
    EXPECT_NE(events.find("<Subject>tls.example.test</Subject><Type>rc</Type>"), std::string::npos)
        << events;
    EXPECT_TRUE(eventually([] { return sip_thread_size() == 0; }, 11000));
  }
  tls::set_distinguished_names({});
  ctrl_write_setting(setting::sip_rate, "2");
  remove_recording_hooks();
}

}  // namespace
}  // namespace vantrel
