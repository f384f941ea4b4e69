// The whole program in a private network namespace: first start, the
// service ports, SNMP and SNTP answers, restarts on the same folder and
// kills at random moments.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Every file below `dir` (relative name -> content), without the log files
// and the lock file (which holds the pid of the last start).
void snapshot(std::string const& dir, std::string const& prefix,
              std::map<std::string, std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string const name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string const path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      snapshot(path, prefix + name + "/", out);
    } else if (name.rfind("log-", 0) != 0 && name != "vantrel.lock" &&
               name.rfind(".spare.tmp", 0) != 0 && name != ".rows.cache") {
      // Besides logs and the lock, each row folder's spare file (a working
      // file of one process, removed by the next start) and its start-up
      // cache (which follows the rows' files) are left out.
      out[prefix + name] = read_file(path);
    }
  }
  closedir(d);
}

// Settings for the test: SNMP from loopback, SNTP on.
void write_settings(std::string const& dir) {
  std::ofstream out(dir + "/pbx.xml");
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<pbx-config>\n"
         "<ip_snmp_port>16161</ip_snmp_port>\n<snmp_trusted_ip>127.0.0.1</snmp_trusted_ip>\n"
         "<ip_snmp_community>testcom</ip_snmp_community>\n<ip_ntp_port>123</ip_ntp_port>\n"
         "<ip_tftp_port>16969</ip_tftp_port>\n</pbx-config>\n";
}

TEST(server_daemon, first_start_serves_its_ports) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_settings(f.dir);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << read_file(f.base.path + "/vantrel-output.txt");
  ASSERT_TRUE(wait_listening(f.ns, 8443));
  ASSERT_TRUE(wait_listening(f.ns, 2345));
  std::string const udp = run(f.ns.exec() + "ss -lunH");
  for (char const* port : {"0.0.0.0:16161", "[::]:16161", "0.0.0.0:123", "[::]:123",
                           "0.0.0.0:16969", "[::]:16969"}) {
    EXPECT_NE(udp.find(port), std::string::npos) << port << "\n" << udp;
  }
  // The configuration is created with the default domain and its tables.
  EXPECT_NE(read_file(f.dir + "/pbx.xml").find("<version>5.1.0</version>"), std::string::npos);
  std::map<std::string, std::string> files;
  snapshot(f.dir, "", files);
  bool localhost = false;
  for (auto const& [name, content] : files) {
    localhost = localhost || (name.rfind("domains/", 0) == 0 && content.find("localhost") != std::string::npos);
  }
  EXPECT_TRUE(localhost);
  EXPECT_TRUE(files.count("certificates/1.xml"));

  // A web request reaches the dispatcher, which answers a browser without
  // session with the log-in page.
  if (system("curl --version >/dev/null 2>&1") == 0) {
    std::string const page = run(f.ns.exec() + "curl -s -m 5 -i http://127.0.0.1:8080/");
    EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;
    std::string const page6 = run(f.ns.exec() + "curl -s -m 5 -i 'http://[::1]:8080/'");
    EXPECT_EQ(page6.rfind("HTTP/1.1 200", 0), 0u) << page6;
    // HTTPS with TLS 1.2, the lowest version the web port takes by default.
    std::string const secure = run(f.ns.exec() + "curl -sk -m 5 -i --tlsv1.2 https://127.0.0.1:8443/");
    EXPECT_EQ(secure.rfind("HTTP/1.1 200", 0), 0u) << secure;
  }
  // SNMP answers loopback with the community, the number of calls (0).
  if (system("snmpget --version >/dev/null 2>&1") == 0) {
    std::string const base = "1.3.6.1.4.1.32473.1.";
    EXPECT_EQ(run(f.ns.exec() + "snmpget -v1 -r0 -t2 -Oqv -c testcom 127.0.0.1:16161 " + base +
                  "1.0 " + base + "13 2>/dev/null"),
              "0\n0\n");
    EXPECT_EQ(run(f.ns.exec() + "snmpget -v1 -r0 -t1 -Oqv -c wrong 127.0.0.1:16161 " + base +
                  "1.0 2>/dev/null"),
              "");
    // An object the agent does not serve (the uptime of MIB-II) is named in
    // a noSuchName error, and snmpget fails.
    std::string const error = run(f.ns.exec() +
                                  "snmpget -v1 -r0 -t2 -c testcom 127.0.0.1:16161 "
                                  "1.3.6.1.2.1.1.3.0 2>&1; echo status=$?");
    EXPECT_NE(error.find("noSuchName"), std::string::npos) << error;
    EXPECT_NE(error.find("1.3.0"), std::string::npos) << error;
    EXPECT_EQ(error.find("status=0"), std::string::npos) << error;
  }
  // The web listeners queue connects up to the system's limit.
  int const system_limit = std::stoi("0" + run(f.ns.exec() + "cat /proc/sys/net/core/somaxconn"));
  std::string const queue = " " + std::to_string(std::min(system_limit, SOMAXCONN)) + " ";
  std::string const web = run(f.ns.exec() + "ss -ltnH 'sport = :8080'");
  EXPECT_NE(web.find(queue), std::string::npos) << web;
  if (system("sntp --help >/dev/null 2>&1") == 0) {
    std::string const out = run(f.ns.exec() + "sntp -t 3 127.0.0.1 2>&1");
    EXPECT_NE(out.find("127.0.0.1 s2"), std::string::npos) << out;
  }
  int const status = server.stop(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(server_daemon, restarts_load_the_same_configuration) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  // The first start creates "localhost"; the second gives it the defaults
  // of the upgrade (codes, key profiles); later starts change nothing.
  for (int i = 0; i < 2; i++) {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << read_file(f.base.path + "/vantrel-output.txt");
    server.stop(SIGTERM);
  }
  std::map<std::string, std::string> before;
  snapshot(f.dir, "", before);
  EXPECT_EQ(std::count_if(before.begin(), before.end(),
                          [](auto const& e) { return e.first.rfind("button_lists/", 0) == 0; }),
            11);  // ten profiles and index.txt
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080));
    server.stop(SIGTERM);
  }
  std::map<std::string, std::string> after;
  snapshot(f.dir, "", after);
  EXPECT_EQ(before.size(), after.size());
  for (auto const& [name, content] : before) {
    auto const found = after.find(name);
    ASSERT_NE(found, after.end()) << name;
    EXPECT_EQ(found->second, content) << name;
  }
}

// Whether the namespace lists a TCP listener on the port (IPv4; the blank
// after the port keeps 80 from matching 8080).
bool listening_now(testing_support::private_netns const& ns, int port) {
  return run(ns.exec() + "ss -ltnH 2>/dev/null").find("0.0.0.0:" + std::to_string(port) + " ") !=
         std::string::npos;
}

TEST(server_daemon, command_line_port_lasts_one_start) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::string const output = f.base.path + "/vantrel-output.txt";
  // Plain start: the configured port (80 by default).
  {
    server_process server(f.ns, f.dir, {});
    ASSERT_TRUE(wait_listening(f.ns, 80)) << read_file(output);
    server.stop(SIGTERM);
  }
  // With --http-port 8080: listens there, but the settings file keeps 80
  // (the start itself saves the settings file).
  {
    server_process server(f.ns, f.dir, {"--http-port", "8080"});
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << read_file(output);
    EXPECT_FALSE(listening_now(f.ns, 80));
    server.stop(SIGTERM);
  }
  std::string const settings = read_file(f.dir + "/pbx.xml");
  EXPECT_NE(settings.find("<ip_http_port>80</ip_http_port>"), std::string::npos) << settings;
  // Plain again: back on 80.
  {
    server_process server(f.ns, f.dir, {});
    ASSERT_TRUE(wait_listening(f.ns, 80)) << read_file(output);
    EXPECT_FALSE(listening_now(f.ns, 8080));
    server.stop(SIGTERM);
  }
}

TEST(server_daemon, kills_leave_whole_files) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::mt19937 random(static_cast<unsigned>(time(nullptr)));
  for (int i = 0; i < 8; i++) {
    server_process server(f.ns, f.dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
    server.stop(i % 2 ? SIGKILL : SIGTERM);
  }
  // No file is empty or left half-written; the next start loads them.
  std::map<std::string, std::string> files;
  snapshot(f.dir, "", files);
  for (auto const& [name, content] : files) {
    if (name == "recordings/index.txt" || name.find(".tmp") != std::string::npos) continue;
    EXPECT_FALSE(content.empty()) << name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".xml") {
      EXPECT_NE(content.find("</"), std::string::npos) << name;
    }
  }
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << read_file(f.base.path + "/vantrel-output.txt");
  server.stop(SIGTERM);
  std::map<std::string, std::string> after;
  snapshot(f.dir, "", after);
  // Row files only: a kill between writing a temporary file and renaming it
  // may leave that temporary file behind, which is never taken for a row.
  std::string rows;
  for (auto const& [name, content] : after) {
    if (name.rfind("domains/", 0) == 0 && name.find(".tmp") == std::string::npos &&
        name != "domains/index.txt") {
      rows += name + " ";
    }
  }
  EXPECT_EQ(rows, "domains/1.xml ");
}

// A configuration of 10 domains with 100 extensions each, as an older
// version left it: the first start upgrades it, writing some 5,000 row files
// in one batch.
void write_large_configuration(std::string const& dir) {
  auto row = [&](char const* table, int id, std::string const& body) {
    std::string const folder = dir + "/" + table;
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/" + std::to_string(id) + ".xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<row>" << body << "</row>\n";
  };
  int account = 0;
  for (int d = 1; d <= 10; d++) {
    row("domains", d, "<name>d" + std::to_string(d) + ".example.com</name>");
    for (int e = 0; e < 100; e++) {
      account++;
      std::string const a = std::to_string(account);
      row("users", account,
          "<alias>" + a + "</alias><domain>" + std::to_string(d) + "</domain><type>extensions</type><id>" + a + "</id>");
      row("user_alias", account,
          "<user>" + a + "</user><domain>" + std::to_string(d) + "</domain><name>" + std::to_string(100 + e) + "</name>");
      char mac[16];
      snprintf(mac, sizeof mac, "0004F2%06X", account);
      row("extensions", account,
          "<first_name>First" + std::to_string(e) + "</first_name><mac>" + mac + "</mac>");
    }
  }
  for (char const* table : {"users", "user_alias", "extensions"}) {
    std::ofstream(dir + "/" + table + "/index.txt") << account + 1;
  }
  std::ofstream(dir + "/domains/index.txt") << 11;
  std::ofstream(dir + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<pbx-config>\n"
                                     "<version>5.1.0</version>\n<ip_tftp_port></ip_tftp_port>\n"
                                     "<ip_snmp_port></ip_snmp_port>\n</pbx-config>\n";
}

// Kills at random moments of a large first start (most of them while its
// batch of row files is written), then a start that completes: every row
// file is whole, each row exists once, pbx.xml is well-formed.
TEST(server_daemon, kills_during_a_large_first_start_leave_whole_files) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_large_configuration(f.dir);
  std::mt19937 random(static_cast<unsigned>(time(nullptr)));
  for (int i = 0; i < 5; i++) {
    server_process server(f.ns, f.dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 1500));
    server.stop(SIGKILL);
  }
  // What a stop while writing a file outside the start-up tables leaves:
  // recordings/index.txt is written at every start, a late table's files at
  // run time. The start that completes removes them.
  std::string const stale = ".tmp" + std::to_string(getpid()) + "-";
  mkdir((f.dir + "/recordings").c_str(), 0700);
  mkdir((f.dir + "/cdr").c_str(), 0700);
  std::ofstream(f.dir + "/recordings/.index.txt" + stale + "3") << " ";
  std::ofstream(f.dir + "/cdr/.1.xml" + stale + "r4") << "<row>";
  {
    server_process server(f.ns, f.dir);
    bool up = false;
    for (int i = 0; i < 4 && !up; i++) up = wait_listening(f.ns, 8080);
    ASSERT_TRUE(up) << read_file(f.base.path + "/vantrel-output.txt");
    server.stop(SIGTERM);
  }
  std::map<std::string, std::string> files;
  snapshot(f.dir, "", files);
  std::map<std::string, int> rows;
  for (auto const& [name, content] : files) {
    size_t const slash = name.find('/');
    if (slash == std::string::npos || name[0] == '.') continue;
    std::string const base = name.substr(slash + 1);
    // The folder's spare file is written whole or not at all before it
    // trades places with a row file; a later start removes it.
    if (base.rfind(".spare.tmp", 0) == 0) continue;
    EXPECT_NE(base[0], '.') << "temporary file left: " << name;
    if (base.size() < 5 || base.substr(base.size() - 4) != ".xml") continue;
    rows[name.substr(0, slash)]++;
    EXPECT_EQ(content.rfind("<?xml", 0), 0u) << name;
    bool const closed = content.find("</row>") != std::string::npos ||
                        content.find("<row/>") != std::string::npos;
    EXPECT_TRUE(closed) << name << ": " << content;
  }
  EXPECT_EQ(rows["domains"], 10);
  EXPECT_EQ(rows["users"], 1000);
  EXPECT_EQ(rows["user_alias"], 1000);
  EXPECT_EQ(rows["extensions"], 1000);
  EXPECT_EQ(rows["macs"], 1000);
  EXPECT_EQ(rows["button_lists"], 100);  // ten key profiles per domain
  EXPECT_EQ(rows["buttons"], 1040);
  if (system("xmllint --version >/dev/null 2>&1") == 0) {
    EXPECT_EQ(system(("xmllint --noout " + f.dir + "/pbx.xml").c_str()), 0);
  }
}

// Without --no-daemon the parent writes the child's process id and ends at
// once; the child serves on in its own session.
// A stop by SIGTERM right after a phone registered: the row-file thread's
// writes (the binding) are on disk, the stop is logged, and the process
// still ends by the signal.
TEST(server_daemon, stop_signal_writes_what_waits_and_ends_by_the_signal) {
  if (!usable() || system("command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  auto row = [&](char const* table, std::string const& body) {
    std::string const folder = f.dir + "/" + table;
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/1.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<row>"
                                     << body << "</row>";
    std::ofstream(folder + "/index.txt") << 2;
  };
  row("domains", "<name>localhost</name>");
  row("domain_alias", "<domain>1</domain><name>localhost</name>");
  row("users", "<alias>1</alias><domain>1</domain><type>extensions</type><id>1</id>");
  row("user_alias", "<user>1</user><domain>1</domain><name>200</name>");
  row("extensions", "<password>secret1</password>");
  std::ofstream(f.dir + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                       "<pbx-config><save_registration>true</save_registration>"
                                       "</pbx-config>";
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const answer = run("timeout 20 " + f.ns.exec() + "python3 " + VANTREL_TEST_DATA +
                                 "/admin/directory_phones.py register 200 localhost secret1 5071 "
                                 "2>&1");
  ASSERT_EQ(answer, "register 200 200\n");
  int const status = server.stop(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  std::string bindings;
  DIR* d = opendir((f.dir + "/registrations").c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string const name = e->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".xml")
      bindings += read_file(f.dir + "/registrations/" + name);
  }
  if (d) closedir(d);
  EXPECT_NE(bindings.find("<tuser>1</tuser>"), std::string::npos) << bindings;
  EXPECT_NE(f.output().find("Stopping on signal 15"), std::string::npos) << f.output();
}

TEST(server_daemon, detaches_and_writes_its_pid) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::string const pidfile = f.base.path + "/vantrel.pid";
  int const status = system((f.ns.exec() + program + " --dir " + f.dir + " --default '' " +
                             "--http-port 8080 --https-port 8443 --pidfile " + pidfile +
                             " >/dev/null 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string const text = read_file(pidfile);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
  pid_t const child = static_cast<pid_t>(std::stol(text));
  EXPECT_TRUE(wait_listening(f.ns, 8080));
  EXPECT_EQ(getsid(child), child);
  // The child, which keeps the folder's lock, names itself in it.
  EXPECT_EQ(read_file(f.dir + "/vantrel.lock"), text + "\n");
  // Its standard streams are /dev/null, not closed.
  char target[256] = {};
  ssize_t const n = readlink(("/proc/" + std::to_string(child) + "/fd/1").c_str(), target, sizeof target - 1);
  EXPECT_EQ(std::string(target, n > 0 ? static_cast<size_t>(n) : 0), "/dev/null");
  kill(child, SIGTERM);
  for (int i = 0; i < 100 && kill(child, 0) == 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(kill(child, 0), 0);
}

}  // namespace
}  // namespace vantrel
