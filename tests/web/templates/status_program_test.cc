// The status line and the log views through the running program in a
// private network namespace (one start for all cases), with a resolver
// file of two servers that `ip netns exec` puts in place of the host's: the
// free space against df, the addresses against ip, the resolver's servers,
// the date against date, the e-mail counters before and after a failure
// (an SMTP sink in python3), a request without a session sent to log in, and
// the system log refused to a domain administrator; and the call counters
// after a SIPp call through a program of phones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/server/program_util.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

struct status_server {
  fixture f;
  std::string netns_etc;
  std::unique_ptr<server_process> server;

  status_server() {
    write_login_configuration(f.dir, "");
    login_tables_of(f.dir, [] {
      add_login_admin("ladmin", "1", "lpw");
      // localhost mails through the sink of the e-mail case; 100 has an
      // address to be welcomed at.
      tables::domains.set(1, "email_from", "PBX <pbx@localhost>");
      tables::domains.set(1, "email_smtp", "127.0.0.1:2525");
      tables::domains.write_row(1, false);
      int const alias = tables::user_alias.find2("domain", "1", "name", "100");
      int const row =
          tables::users.get(tables::user_alias.get(alias, "user").to_int(), "id").to_int();
      tables::extensions.set(row, "email_address", "ann@example.com");
      tables::extensions.write_row(row, false);
    });
    std::string const html = f.dir + "/html/";
    mkdir(html.c_str(), 0700);
    std::ofstream(html + "status.htm")
        << "<p id=\"fs\">{ssi fsstat}</p>\n<p id=\"ip\">{ssi pbx_server_ip}</p>\n"
           "<p id=\"dns\">{ssi dns_servers}</p>\n<p id=\"date\">{ssi date}</p>\n"
           "<p id=\"calls\">{ssi callstat}</p>\n";
    std::ofstream(html + "rlog.htm") << "<div>{ssi rlog}</div>";
    // `ip netns exec` mounts the files of /etc/netns/<name>/ over /etc's.
    netns_etc = "/etc/netns/" + f.ns.name();
    run("mkdir -p " + netns_etc);
    std::ofstream(netns_etc + "/resolv.conf") << "nameserver 192.0.2.53\nnameserver 198.51.100.53\n";
    server = std::make_unique<server_process>(f.ns, f.dir);
  }
  ~status_server() {
    server.reset();
    run("rm -rf " + netns_etc);
  }

  bool up() { return f.ns.usable() && wait_listening(f.ns, 8080); }

  std::string page_as(std::string const& form, std::string const& page) {
    static int next = 0;
    std::string const jar = f.base.path + "/jar" + std::to_string(++next);
    std::string const script = f.base.path + "/get" + std::to_string(next) + ".sh";
    std::ofstream out(script);
    if (!form.empty()) out << login_into_jar(jar, "http://127.0.0.1:8080", form);
    out << "curl -s -m 10 " << (form.empty() ? "" : "-b " + jar) << " 'http://127.0.0.1:8080/"
        << page << "'\n";
    out.close();
    return run("timeout 30 " + f.ns.exec() + "sh " + script);
  }
};

char const status_admin_form[] = "login=1&login_account=200@localhost&login_password=same";

std::string status_paragraph(std::string const& page, std::string const& id) {
  std::string const open = "<p id=\"" + id + "\">";
  size_t const at = page.find(open);
  if (at == std::string::npos) return "<missing>";
  size_t const from = at + open.size();
  return page.substr(from, page.find("</p>", from) - from);
}

class web_templates_status_program : public shared_server_suite<status_server> {};

TEST_F(web_templates_status_program, status_line_matches_the_host) {
  status_server& p = *server_;
  std::string const before = run("date '+%Y %m %d %H:%M'");
  std::string const page = p.page_as(status_admin_form, "status.htm");
  std::string const after = run("date '+%Y %m %d %H:%M'");

  // Free space of the work folder's file system, as df sees it.
  std::string const fs = status_paragraph(page, "fs");
  ASSERT_FALSE(fs.empty());
  ASSERT_EQ(fs.back(), '%') << page;
  std::istringstream df(run("df --output=avail,size -B1 " + p.f.dir + " | tail -1"));
  double avail = 0, size = 0;
  df >> avail >> size;
  ASSERT_GT(size, 0);
  EXPECT_NEAR(std::stod(fs), 100.0 * avail / size, 1.0) << fs;

  // The namespace's IPv4 addresses, sorted, each once.
  std::istringstream ip(run(p.f.ns.exec() + "ip -o -4 addr | awk '{print $4}' | cut -d/ -f1"));
  std::set<std::string> addresses;
  for (std::string a; ip >> a;) addresses.insert(a);
  std::string expected;
  for (auto const& a : addresses) expected += (expected.empty() ? "" : " ") + a;
  EXPECT_EQ(status_paragraph(page, "ip"), expected);

  EXPECT_EQ(status_paragraph(page, "dns"), "192.0.2.53 198.51.100.53");

  // "YYYY MM DD hh:mm:ss W" in the system's zone, within the minute of the
  // request.
  std::string const date = status_paragraph(page, "date");
  std::string const minute = date.substr(0, 16);
  auto trimmed = [](std::string t) { return t.substr(0, t.find('\n')); };
  EXPECT_TRUE(minute == trimmed(before) || minute == trimmed(after)) << date << " / " << before;
  EXPECT_EQ(date.size(), 21u) << date;
  EXPECT_EQ(status_paragraph(page, "calls"), "Total 0/0, Active 0/0 Calls");
}

// The e-mail counters of the status page: a welcome e-mail that the sink
// takes counts as sent; with the sink gone the next one fails and the line
// says so.
TEST_F(web_templates_status_program, emailstat_counts_sent_and_failed_mail) {
  status_server& p = *server_;
  std::string const user_form = "login=1&login_account=100&login_password=pw100";
  auto mail_line = [&](std::string const& wanted) {
    std::string line;
    for (int i = 0; i < 100; i++) {
      std::string const page = p.page_as(status_admin_form, "reg_status.htm");
      std::string const open = "<td id=\"emailstat\">";
      size_t const at = page.find(open);
      line = at == std::string::npos
                 ? "<missing>"
                 : page.substr(at + open.size(), page.find("</td>", at) - at - open.size());
      if (line.rfind(wanted, 0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return line;
  };
  EXPECT_EQ(mail_line("Sent: 0"), "Sent: 0 failed: 0");
  std::string const mail = p.f.base.path + "/mail";
  mkdir(mail.c_str(), 0700);
  {
    peer_process sink(p.f,
                      {"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/fixtures/smtp_sink.py",
                       "--out", mail, "--port", "2525"},
                      p.f.base.path + "/sink.txt");
    ASSERT_TRUE(sink.wait_for("ready 2525", 30)) << sink.output();
    p.page_as(user_form, "usr_index.htm?welcome=1");
    EXPECT_EQ(mail_line("Sent: 1"), "Sent: 1 failed: 0");
    EXPECT_NE(read_file(mail + "/msg-1.env").find("to ann@example.com"), std::string::npos);
  }
  p.page_as(user_form, "usr_index.htm?welcome=1");
  std::string const failed = mail_line("Sent: 1 failed: 1");
  EXPECT_EQ(failed, "Sent: 1 failed: 1(the last one failed)");
}

// A request without a session never reaches the commands: it is sent to
// the log-in page and learns nothing of the host.
TEST_F(web_templates_status_program, nothing_without_a_session) {
  status_server& p = *server_;
  std::string const page = p.page_as("", "status.htm");
  EXPECT_NE(page.find("/login.htm"), std::string::npos) << page;
  EXPECT_EQ(page.find("Total "), std::string::npos) << page;
  EXPECT_EQ(page.find("%"), std::string::npos) << page;
}

TEST_F(web_templates_status_program, system_log_only_for_administrators) {
  status_server& p = *server_;
  EXPECT_EQ(p.page_as("login=1&login_account=ladmin&login_password=lpw", "rlog.htm"),
            "<div></div>");
  EXPECT_NE(wait_login_logged(p.f.dir, {"Unknown SSI command rlog"}).find("Unknown SSI command rlog"),
            std::string::npos);
  std::string const system = p.page_as(status_admin_form, "rlog.htm");
  EXPECT_NE(system.find("<p class=\"logText\">["), std::string::npos) << system;
}

// The call counters after one SIPp call between two extensions through a
// program of its own (a configuration of phones): one call ended after it
// was connected, none left.
TEST(web_templates_status_call_program, callstat_counts_a_sipp_call) {
  if (!usable() || system("command -v sipp >/dev/null 2>&1 && command -v curl >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, sipp and curl";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  write_extension(f.dir, 1, "40", "secret40", 3);
  write_extension(f.dir, 2, "41", "secret41", 3);
  write_pbx_settings(f.dir, "<ring180>true</ring180>");
  set_setting_defaults();
  enciphered_values_seen = false;
  login_tables_of(f.dir, [] { add_login_admin("root", "", "rpw"); });
  std::string const html = f.dir + "/html/";
  mkdir(html.c_str(), 0700);
  std::ofstream(html + "calls.htm") << "<p id=\"calls\">{ssi callstat}</p>";
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns) && wait_listening(f.ns, 8080)) << f.output();
  ASSERT_EQ(register_phone(f, "40", 5071).status, 0) << f.output();
  ASSERT_EQ(register_phone(f, "41", 5072).status, 0) << f.output();

  auto calls_line = [&] {
    std::string const jar = f.base.path + "/calls_jar";
    std::ofstream(f.base.path + "/calls.sh")
        << login_into_jar(jar, "http://127.0.0.1:8080", "login=1&login_account=root&login_password=rpw")
        << "curl -s -m 10 -b " << jar << " 'http://127.0.0.1:8080/calls.htm'\n";
    return status_paragraph(run("timeout 30 " + f.ns.exec() + "sh " + f.base.path + "/calls.sh"),
                            "calls");
  };
  EXPECT_EQ(calls_line(), "Total 0/0, Active 0/0 Calls");

  sipp_run callee;
  std::thread uas([&] {
    callee = sipp(f, "uas", "call_uas.xml",
                  {{"<!-- HANGUP -->",
                    hangup(false, "From: <sip:40@localhost>;tag=[pid]SIPpTag01[call_number]",
                           "To:[$caller]")}},
                  5071, "-timeout 20 -timeout_error");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sipp_run const caller = sipp(f, "uac", "call_uac.xml",
                               {{"<!-- HANGUP -->", hangup(true, "[last_From:]", "[last_To:]")}},
                               5072, "127.0.0.1:5060 -timeout 20 -timeout_error -recv_timeout 8000");
  uas.join();
  ASSERT_EQ(caller.status, 0) << caller.messages;
  std::string line;
  for (int i = 0; i < 50; i++) {
    line = calls_line();
    if (line == "Total 1/0, Active 0/0 Calls") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(line, "Total 1/0, Active 0/0 Calls");
}

}  // namespace
}  // namespace vantrel
