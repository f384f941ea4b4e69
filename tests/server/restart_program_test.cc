// A system restart from the web (the restore of a configuration backup)
// through the whole program in a private network namespace: while 300
// talks to 100 (two python3 phones over UDP) and a peer holds a SIP TCP
// connection, an administrator restores a backup of the domains. The
// engine ends the call with a BYE to both phones and closes the
// connection; afterwards 100 registers again and takes the next call.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "config/schema.h"
#include "tests/server/phone_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

std::string const caller_script =
    std::string(VANTREL_SOURCE_DIR) + "/tests/data/apps/mailbox_caller.py";
std::string const callee_script = std::string(VANTREL_SOURCE_DIR) + "/tests/data/media/echo_phone.py";

// A SIP peer over TCP: sends a REGISTER (the exchange's challenge is its
// answer), keeps the connection busy with keep-alives every second and
// prints "answered" at the answer and "closed" when the exchange closes the
// connection.
char const tcp_peer[] = R"(import socket, sys, time
s = socket.create_connection(("127.0.0.1", 5060), timeout=5)
s.sendall(b"REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:6000;branch=z9hG4bK-r1\r\n"
          b"From: <sip:300@localhost>;tag=1\r\nTo: <sip:300@localhost>\r\nCall-ID: tcp-restart-1\r\n"
          b"CSeq: 1 REGISTER\r\nContact: <sip:300@127.0.0.1:6000;transport=tcp>\r\n"
          b"Expires: 60\r\nContent-Length: 0\r\n\r\n")
s.settimeout(1)
end = time.time() + 40
answered = False
while time.time() < end:
    try:
        data = s.recv(4096)
    except socket.timeout:
        try:
            s.sendall(b"\r\n\r\n")
        except OSError:
            break
        continue
    except OSError:
        break
    if not data:
        break
    if not answered and b"SIP/2.0 " in data:
        answered = True
        print("answered", flush=True)
print("closed" if time.time() < end else "still open", flush=True)
)";

// Waits (at most `seconds`) until the file holds the text.
bool shows(std::string const& file, std::string const& text, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    if (read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(server_restart_program, restart_from_the_web_ends_calls_and_connections) {
  if (!usable() || !have_tool("python3") || !have_tool("curl") || !have_tool("tar"))
    GTEST_SKIP() << "needs root, ip, ss, python3, curl and tar";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_login_configuration(f.dir, "");
  login_tables_of(f.dir, [] {
    for (char const* name : {"100", "300"}) {
      int const alias = tables::user_alias.find2("domain", "1", "name", name);
      int const account = tables::user_alias.get(alias, "user").to_int();
      int const row = tables::users.get(account, "id").to_int();
      tables::extensions.set(row, "password", str("secret") + name);
      tables::extensions.write_row(row, false);
    }
  });
  std::string const backup = f.base.path + "/domains.tar";
  ASSERT_EQ(run("cd " + f.dir + " && tar -cf " + backup + " domains domain_alias; echo $?"), "0\n");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns) && wait_listening(f.ns, 8080)) << f.output();

  auto path = [&](std::string const& name) { return f.base.path + "/" + name; };
  auto callee = std::make_unique<child_process>(
      f.ns, "python3 " + callee_script + " 100 secret100 5100 41000 0 40", path("callee-1.txt"));
  ASSERT_TRUE(shows(path("callee-1.txt"), "register 100 200", 10)) << read_file(path("callee-1.txt"));
  child_process caller(f.ns,
                       "python3 " + caller_script + " localhost secret300 100 0 " + path("heard-1.wav") +
                           " 40 5080 , 300",
                       path("caller-1.txt"));
  ASSERT_TRUE(shows(path("caller-1.txt"), "answered 200", 10)) << read_file(path("caller-1.txt"));
  std::ofstream(path("tcp_peer.py")) << tcp_peer;
  child_process peer(f.ns, "python3 " + path("tcp_peer.py"), path("tcp_peer.txt"));
  ASSERT_TRUE(shows(path("tcp_peer.txt"), "answered", 10)) << read_file(path("tcp_peer.txt"));

  // The system administrator restores the backup: the program restarts.
  std::ofstream(path("restore.sh")) << login_into_jar(path("jar"), "http://127.0.0.1:8080",
                                                      "login=1&login_account=200@localhost&"
                                                      "login_password=same")
                                    << "curl -s -m 20 -b " << path("jar") << " -F savetar=1 -F 'tar=@"
                                    << backup << "' -o /dev/null -w '%{http_code}\\n' "
                                    << "http://127.0.0.1:8080/reg_system.htm\n";
  EXPECT_EQ(run("timeout 40 " + f.ns.exec() + "sh " + path("restore.sh")), "200\n");
  ASSERT_TRUE(shows(path("vantrel-output.txt"), ": Restart\n", 10)) << f.output();

  // Regression: the engine kept the call and the connection of the previous
  // run. Both phones get the engine's BYE, the connection closes.
  EXPECT_TRUE(shows(path("caller-1.txt"), "bye-received", 10)) << read_file(path("caller-1.txt"));
  EXPECT_TRUE(callee->wait(10)) << "the callee saw no BYE\n" << read_file(path("callee-1.txt"));
  EXPECT_TRUE(shows(path("tcp_peer.txt"), "closed", 10)) << read_file(path("tcp_peer.txt"));
  callee.reset();

  // The next call: 100 registers again and answers, 300 hangs up after 3 s.
  child_process callee_2(f.ns, "python3 " + callee_script + " 100 secret100 5100 41000 0 20",
                         path("callee-2.txt"));
  ASSERT_TRUE(shows(path("callee-2.txt"), "register 100 200", 10)) << read_file(path("callee-2.txt"));
  child_process caller_2(f.ns,
                         "python3 " + caller_script + " localhost secret300 100 0 " +
                             path("heard-2.wav") + " 3 5082 , 300",
                         path("caller-2.txt"));
  EXPECT_TRUE(caller_2.wait(15));
  std::string const second = read_file(path("caller-2.txt"));
  EXPECT_NE(second.find("answered 200"), std::string::npos) << second;
  EXPECT_NE(second.find("bye 200"), std::string::npos) << second;
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
