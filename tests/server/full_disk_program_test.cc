// The whole program on a working folder whose disk runs full (a small
// tmpfs mounted on it), in a private network namespace: SOAP and REST
// changes answered while nothing can be written, then a stop right after
// space returns.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// A tmpfs of `megabytes` on the folder while the object lives.
class small_disk {
 public:
  small_disk(std::string const& folder, int megabytes) : folder_(folder) {
    mounted_ = system(("mount -t tmpfs -o size=" + std::to_string(megabytes) + "m,mode=0700 tmpfs " +
                       folder + " 2>/dev/null")
                          .c_str()) == 0;
  }
  ~small_disk() {
    if (mounted_) (void)!system(("umount -l " + folder_).c_str());
  }
  small_disk(small_disk const&) = delete;
  small_disk& operator=(small_disk const&) = delete;
  bool mounted() const { return mounted_; }
  // Fills what is left with one file; its removal gives the room back.
  void fill() const { (void)!system(("dd if=/dev/zero of=" + folder_ + "/fill bs=64k 2>/dev/null").c_str()); }
  void free_room() const { (void)unlink((folder_ + "/fill").c_str()); }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// MD5 of "letmein", the administrator password.
char const letmein_md5[] = "0d107d09f5bbe40cade3de5c71e9e9b7";

// One SOAP operation from the trusted 127.0.0.1: "STATUS BODY".
std::string soap(fixture const& f, std::string const& operation) {
  std::string const file = f.base.path + "/soap.xml";
  std::ofstream(file) << "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                         "<env:Body>"
                      << operation << "</env:Body></env:Envelope>";
  return run("timeout 10 " + f.ns.exec() +
             "curl -s -m 8 -w '\\n%{http_code}' -H 'Content-Type: text/xml; charset=utf-8' "
             "--data-binary @" +
             file + " http://127.0.0.1:8080/ 2>&1");
}

// The status code at the end of a curl answer written with -w '\n%{http_code}'.
int status_of(std::string const& answer) {
  size_t const at = answer.rfind('\n');
  return at == std::string::npos ? 0 : atoi(answer.c_str() + at + 1);
}

// Regression: on a full working folder SOAP CreateExtension and DBSet (and
// REST) were answered as done although their row files could not be
// written, and a stop 2 s after space returned lost them (the half-made
// account was deleted at the next start). Now each is answered with an
// error, and a SIGTERM right after space returns writes every change.
TEST(full_disk_program, changes_that_cannot_be_written_are_refused_and_a_stop_writes_them) {
  if (!usable() || system("curl --version >/dev/null 2>&1") != 0 ||
      system("command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, curl and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  small_disk disk(f.dir, 16);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs";
  write_localhost(f.dir);
  write_pbx_settings(f.dir, std::string("<pw_pass>") + letmein_md5 + "</pw_pass>");
  std::string const jar = f.base.path + "/admin.jar";
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    ASSERT_TRUE(wait_listening(f.ns, 8080));
    std::string const login =
        f.ns.exec() + "curl -s -m 10 -c " + jar + " -b " + jar + " -o /dev/null ";
    run(login + "http://127.0.0.1:8080/login.htm");
    run(login + "--data 'login=1&login_account=admin&login_password=letmein' "
                "http://127.0.0.1:8080/login.htm");

    disk.fill();
    std::string const created =
        soap(f, "<CreateExtension><Extension>400</Extension><Domain>localhost</Domain>"
                "<password>secret400</password></CreateExtension>");
    EXPECT_EQ(status_of(created), 500) << created;
    EXPECT_NE(created.find("<env:Fault>"), std::string::npos) << created;
    std::string const set = soap(f,
                                 "<DBSet><Table>domains</Table><Index>1</Index><Column><Name>"
                                 "max_regs</Name><Value>7</Value></Column></DBSet>");
    EXPECT_EQ(status_of(set), 500) << set;
    EXPECT_NE(set.find("The change could not be written to disk"), std::string::npos) << set;
    std::string const body = f.base.path + "/rest.json";
    std::ofstream(body) << "{\"data\":{\"max_calls\":\"9\"}}";
    std::string const rest = run(f.ns.exec() + "curl -s -m 10 -b " + jar +
                                 " -w '\\n%{http_code}' -X PUT --data-binary @" + body +
                                 " http://127.0.0.1:8080/rest/domain/localhost/config");
    EXPECT_EQ(status_of(rest), 500) << rest;

    // Room again, and a stop before the retry of every 15 s.
    disk.free_room();
    int const status = server.stop(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  }
  std::string const domain = read_file(f.dir + "/domains/1.xml");
  EXPECT_NE(domain.find("<max_regs>7</max_regs>"), std::string::npos) << domain;
  EXPECT_NE(domain.find("<max_calls>9</max_calls>"), std::string::npos) << domain;

  // The extension made while the disk was full is whole at the next start.
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const answer =
      run("timeout 20 " + f.ns.exec() + "python3 " + VANTREL_TEST_DATA +
          "/admin/directory_phones.py register 400 localhost secret400 5071 2>&1");
  EXPECT_EQ(answer, "register 400 200\n") << f.output();
  EXPECT_EQ(f.output().find("Database sanity check: Deleting"), std::string::npos) << f.output();
}

}  // namespace
}  // namespace vantrel
