// The whole program in a private network namespace with one extension
// (100, password "secret"): SIPp registers over UDP, is challenged (401),
// answers with Digest and gets 200 with the granted interval and a Date;
// a wrong password gets no 200.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

void write_row(std::string const& dir, char const* table, char const* row) {
  std::string const folder = dir + "/" + table;
  mkdir(folder.c_str(), 0700);
  std::ofstream(folder + "/1.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<row>" << row
                                   << "</row>";
  std::ofstream(folder + "/index.txt") << "2";
}

// One SIPp run of the Digest REGISTER scenario; its exit status and the
// messages it traced.
struct sipp_run {
  int status;
  std::string messages;
};
sipp_run register_with(fixture const& f, std::string const& password) {
  std::string const work = f.base.path + "/sipp-" + password;
  mkdir(work.c_str(), 0700);
  std::string scenario = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/register_digest.xml");
  size_t const at = scenario.find("password=secret");
  scenario.replace(at, 15, "password=" + password);
  std::ofstream(work + "/register.xml") << scenario;
  std::string const command = "cd " + work + " && timeout 30 " + f.ns.exec() +
                              "sipp -sf register.xml -m 1 -i 127.0.0.1 -p 5070 127.0.0.1:5060 "
                              "-trace_msg -timeout 10 -timeout_error -recv_timeout 3000 "
                              ">/dev/null 2>&1; echo $?";
  sipp_run r;
  r.status = std::stoi(run(command));
  r.messages = run("cat " + work + "/register_*_messages.log 2>/dev/null");
  return r;
}

TEST(register_program, sipp_digest_register_over_udp) {
  if (!usable() || system("command -v sipp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and sipp";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_row(f.dir, "domains", "<name>localhost</name>");
  write_row(f.dir, "domain_alias", "<domain>1</domain><name>localhost</name>");
  write_row(f.dir, "users", "<alias>1</alias><domain>1</domain><type>extensions</type><id>1</id>");
  write_row(f.dir, "user_alias", "<user>1</user><domain>1</domain><name>100</name>");
  write_row(f.dir, "extensions", "<password>secret</password>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  sipp_run const good = register_with(f, "secret");
  EXPECT_EQ(good.status, 0) << good.messages;
  EXPECT_NE(good.messages.find("SIP/2.0 401 Authentication Required"), std::string::npos);
  EXPECT_NE(good.messages.find("WWW-Authenticate: Digest realm=\"localhost\",nonce=\""),
            std::string::npos);
  size_t const ok = good.messages.find("SIP/2.0 200 Ok");
  ASSERT_NE(ok, std::string::npos) << good.messages;
  std::string const answer = good.messages.substr(ok);
  size_t const expires = answer.find(";expires=");
  ASSERT_NE(expires, std::string::npos) << answer;
  int const told = std::stoi(answer.substr(expires + 9));
  EXPECT_GE(told, 118);
  EXPECT_LE(told, 122);
  EXPECT_NE(answer.find("\nDate: "), std::string::npos) << answer;

  sipp_run const bad = register_with(f, "guess");
  EXPECT_NE(bad.status, 0);
  EXPECT_EQ(bad.messages.find("SIP/2.0 200 Ok"), std::string::npos) << bad.messages;
  EXPECT_NE(bad.messages.find("Password does not match"), std::string::npos) << bad.messages;
}

}  // namespace
}  // namespace vantrel
