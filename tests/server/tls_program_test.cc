// TLS 1.2 through the whole program in a private network namespace, one
// program for every case: at its first start it makes its own self-signed
// default certificate (mode 0600, logged once); openssl s_client reads a
// page over TLS 1.2 with each suite; TLS 1.0 still completes on the SIP TLS
// port while the web port refuses it; a baresip phone registers over TLS
// 1.2 and calls another phone; headless Chromium logs in over HTTPS
// (accepting only the self-signed issuer) and the status page lists its own
// connection and the phone's with version and suite; a trunk registers at
// an openssl s_server that speaks TLS 1.2 only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "config/internal/row_file_io.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_browser;

// The carrier's trunk and its certificate, trusted as a server's, written
// through the tables of the folder.
void add_trunk_and_carrier_certificate(std::string const& dir, std::string const& carrier_pem) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  set_setting_defaults();
  ctrl_run_mutex.lock("tls_program", __LINE__);
  declare_tables();
  int const row = tables::trunks.create_row(false);
  tables::trunks.set(row, "name", "Carrier");
  tables::trunks.set(row, "type", "register");
  tables::trunks.set(row, "reg_account", "4930555");
  tables::trunks.set(row, "reg_registrar", "carrier.example.test");
  tables::trunks.set(row, "outbound_proxy", "sip:127.0.0.1:5071;transport=tls");
  tables::trunks.set(row, "reg_pass", "secret", true);
  int const cert = tables::certificates.create_row(false);
  tables::certificates.set(cert, "subject", "carrier.example.test");
  tables::certificates.set(cert, "public", str(carrier_pem.c_str()));
  tables::certificates.set(cert, "type", "server", true, true);
  ctrl_run_mutex.unlock("tls_program", __LINE__);
  // Rows are written behind: on disk before the folder is left.
  row_file_io::settle_writes();
  ASSERT_EQ(chdir(old), 0);
}

// s_client against a port of the namespace with the request file as input.
std::string s_client(fixture const& f, int port, std::string const& options, std::string const& input) {
  return run("timeout 15 " + f.ns.exec() + "openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
             " " + options + " < " + input + " 2>&1");
}

TEST(tls_program, tls12_for_browsers_openssl_phones_and_trunks_tls10_kept_for_sip) {
  if (!usable() || !have_tool("openssl") || !have_tool("baresip") || !browser_present())
    GTEST_SKIP() << "needs root, ip, ss, openssl, baresip, chromium and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::string const carrier = f.base.path + "/carrier";
  ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + carrier + ".key -out " +
                    carrier + ".pem -days 2 -sha256 -subj /CN=carrier.example.test >/dev/null 2>&1")
                       .c_str()),
            0);
  add_trunk_and_carrier_certificate(f.dir, read_file(carrier + ".pem"));
  // The settings file is written last: the tables above saved one of their own.
  seed_extensions(f.dir, {"40", "41"},
                  "<pw_user>admin</pw_user><pw_pass>" + std::string(md5_hex(str("adminpw")).view()) +
                      "</pw_pass><session_timeout>300</session_timeout>");
  std::string const request = f.base.path + "/request.txt";
  std::ofstream(request) << "GET /login.htm HTTP/1.0\r\n\r\n";
  write_tone_wav(f.base.path + "/tone.wav", 8000, 600, -12, 10);

  // The carrier listens first: TLS 1.2 only, what it hears in its log (a
  // sleep's output keeps its input open).
  std::string const heard_file = f.base.path + "/carrier.txt";
  child_process standin(f.ns,
                        "sleep 60 | stdbuf -o0 timeout 60 openssl s_server -accept 127.0.0.1:5071 -tls1_2 -cert " +
                            carrier + ".pem -key " + carrier + ".key",
                        heard_file);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8443)) << f.output();
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  // The first start made the default certificate and key.
  struct stat st {};
  ASSERT_EQ(stat((f.dir + "/default_private_key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((f.dir + "/default_certificate.pem").c_str(), &st), 0);
  std::string const made = run("openssl x509 -noout -text -in " + f.dir + "/default_certificate.pem");
  EXPECT_NE(made.find("sha256WithRSAEncryption"), std::string::npos) << made;
  EXPECT_NE(made.find("Public-Key: (2048 bit)"), std::string::npos) << made;
  EXPECT_NE(made.find("DNS:localhost"), std::string::npos) << made;

  // Each suite reads the log-in page over TLS 1.2.
  for (char const* suite : {"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384",
                            "ECDHE-RSA-CHACHA20-POLY1305",
                            "ECDHE-RSA-AES128-SHA", "ECDHE-RSA-AES256-SHA", "AES128-GCM-SHA256",
                            "AES256-GCM-SHA384", "AES128-SHA"}) {
    std::string const out = s_client(f, 8443, std::string("-tls1_2 -ign_eof -cipher ") + suite, request);
    EXPECT_NE(out.find(std::string("Cipher is ") + suite), std::string::npos) << suite << "\n" << out;
    EXPECT_NE(out.find(" 200 "), std::string::npos) << suite << "\n" << out;
    EXPECT_NE(out.find("<form"), std::string::npos) << suite;
  }
  // TLS 1.0 for old phones on the SIP port; the web port wants 1.2.
  std::string const old_sip = s_client(f, 5061, "-tls1 -cipher AES128-SHA:@SECLEVEL=0", "/dev/null");
  EXPECT_NE(old_sip.find("Protocol  : TLSv1\n"), std::string::npos) << old_sip;
  EXPECT_NE(old_sip.find("Cipher is AES128-SHA"), std::string::npos) << old_sip;
  std::string const old_web = s_client(f, 8443, "-tls1 -cipher AES128-SHA:@SECLEVEL=0", request);
  EXPECT_NE(old_web.find("alert protocol version"), std::string::npos) << old_web;
  EXPECT_EQ(old_web.find(" 200 "), std::string::npos) << old_web;

  // A phone over TLS registers and calls the other one (registered first).
  baresip_phone callee(f, "40", 25400, ";audio_codecs=PCMU", f.base.path + "/tone.wav", "", 40);
  ASSERT_TRUE(callee.registered()) << callee.log();
  baresip_phone caller(f, "41", 25410, ";audio_codecs=PCMU;transport=tls", f.base.path + "/tone.wav",
                       "/dial 40", 40);
  ASSERT_TRUE(caller.registered()) << caller.log();
  for (int i = 0; i < 100 && caller.log().find("Call established") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(caller.log().find("Call established"), std::string::npos) << caller.log();
  EXPECT_NE(callee.log().find("Call established"), std::string::npos) << callee.log();

  // Chromium over HTTPS: the log-in lands on the administrator's start
  // page, and the status page lists the browser's own connection and the
  // phone's, both TLS 1.2.
  std::string const shown = browser_show(f, {"https://127.0.0.1:8443", "admin", "adminpw"},
                                         "reg_status.htm", "#tls_connections td");
  EXPECT_NE(shown.find("landed /reg_index.htm\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("text Web\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("text TLS 1.2 TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("text SIP\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("page /reg_status.htm 200 ok"), std::string::npos) << shown;
  caller.quit();
  callee.quit();

  // The trunk's REGISTER reached the TLS 1.2 stand-in.
  std::string heard;
  for (int i = 0; i < 200 && heard.find("REGISTER sip:") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    heard = read_file(heard_file);
  }
  server.stop(SIGTERM);
  standin.stop(SIGTERM);
  heard = read_file(heard_file);
  EXPECT_NE(heard.find("CIPHER is ECDHE-RSA-AES128-GCM-SHA256"), std::string::npos) << heard;
  std::string const logs = testing_login::program_logs(f.dir);
  EXPECT_NE(heard.find("REGISTER sip:carrier.example.test"), std::string::npos) << heard << logs;
  EXPECT_EQ(count_of(logs, "Made a self-signed default certificate"), 1) << logs;
}

}  // namespace
}  // namespace vantrel
