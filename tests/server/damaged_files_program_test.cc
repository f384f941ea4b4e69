// The whole program on a working folder whose files were damaged (a crash,
// a bad disk, a careless edit), in a private network namespace: the
// settings file and row files of the tables.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// MD5 of "letmein", the administrator password of the seeded settings.
char const admin_md5[] = "0d107d09f5bbe40cade3de5c71e9e9b7";

bool file_there(std::string const& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Registers extension `user` with the password from port 5071: the final
// status code, 0 for none.
int register_with(fixture const& f, std::string const& user, std::string const& password) {
  std::string const answer =
      run("timeout 20 " + f.ns.exec() + "python3 " + VANTREL_TEST_DATA +
          "/admin/directory_phones.py register " + user + " localhost " + password + " 5071 2>&1");
  std::string const head = "register " + user + " ";
  return answer.rfind(head, 0) == 0 ? atoi(answer.c_str() + head.size()) : 0;
}

// Registers extension `user` with its password "secret" + user.
int register_phone(fixture const& f, std::string const& user) {
  return register_with(f, user, "secret" + user);
}

std::string random_bytes(size_t n) {
  std::mt19937 gen(137);
  std::string out;
  for (size_t i = 0; i < n; i++) out += static_cast<char>(gen() & 0xff);
  return out;
}

bool tools() {
  return usable() && system("command -v python3 >/dev/null 2>&1") == 0;
}

// A settings file that is empty, random bytes or cut in the middle (a crash
// of a writer that truncates in place): the program starts from the last
// good copy it kept, saying so, with the column key and the administrator
// password of that copy; without a good copy it refuses to start and names
// the file. Regression: the damaged file was replaced by defaults in
// silence, every phone got 403 (the enciphered passwords no longer
// deciphered) and the administrator password was empty.
TEST(damaged_files_program, settings_file_starts_from_its_good_copy_or_not_at_all) {
  if (!tools()) GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_localhost(f.dir);
  // mb_pin "*" is replaced at the first start, which writes the row with
  // its password enciphered.
  write_row(f.dir, "users", 1,
            "<alias>1</alias><domain>1</domain><type>extensions</type><id>1</id>", 2);
  write_row(f.dir, "user_alias", 1, "<user>1</user><domain>1</domain><name>200</name>", 2);
  write_row(f.dir, "extensions", 1, "<password>secret200</password><mb_pin>*</mb_pin>", 2);
  write_pbx_settings(f.dir, std::string("<pw_pass>") + admin_md5 + "</pw_pass>");
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    EXPECT_EQ(register_phone(f, "200"), 200);
    server.stop(SIGTERM);
  }
  std::string const good = read_file(f.dir + "/pbx.xml");
  ASSERT_NE(good.find("<random>"), std::string::npos) << good;
  ASSERT_NE(read_file(f.dir + "/extensions/1.xml").find("encrypted=\"true\""), std::string::npos);

  struct damage {
    char const* name;
    std::string content;
  } const damages[] = {
      {"empty", ""},
      {"random bytes", random_bytes(3000)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
  };
  for (damage const& d : damages) {
    SCOPED_TRACE(d.name);
    std::ofstream(f.dir + "/pbx.xml", std::ios::trunc | std::ios::binary) << d.content;
    size_t const before = f.output().size();
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    EXPECT_EQ(register_phone(f, "200"), 200);
    std::string const log = f.output().substr(before);
    EXPECT_NE(log.find("Settings file pbx.xml is damaged; it is kept as pbx.xml.damaged and the "
                       "settings come from its last good copy pbx.xml.good"),
              std::string::npos)
        << log;
    server.stop(SIGTERM);
    std::string const now = read_file(f.dir + "/pbx.xml");
    EXPECT_NE(now.find(std::string("<pw_pass>") + admin_md5 + "</pw_pass>"), std::string::npos);
    EXPECT_EQ(read_file(f.dir + "/pbx.xml.damaged"), d.content);
  }

  // Without a good copy the program does not start, and changes nothing.
  ASSERT_EQ(unlink((f.dir + "/pbx.xml.good").c_str()), 0);
  std::string const garbage = random_bytes(500);
  std::ofstream(f.dir + "/pbx.xml", std::ios::trunc | std::ios::binary) << garbage;
  std::string const out = run("timeout 20 " + f.ns.exec() + program + " --no-daemon --dir " + f.dir +
                              " --default '' 2>&1; echo status=$?");
  EXPECT_NE(out.find("Settings file pbx.xml is damaged and there is no good copy pbx.xml.good: "
                     "not starting\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("status=1"), std::string::npos) << out;
  EXPECT_EQ(read_file(f.dir + "/pbx.xml"), garbage);
}

// Row files of two accounts damaged (random bytes in the extension row of
// 200, in the account row of 201): each is logged with its table and row,
// set aside under another name, and the start-up's sanity check keeps the
// rows that belong with them; putting the two files back makes both
// accounts whole again. A truly orphaned extension row goes, by name.
// Regression: the damaged extension read as a row without password (403,
// no log line); the damaged account row made the sanity check delete its
// alias and extension rows, so putting the file back repaired nothing.
TEST(damaged_files_program, damaged_rows_are_set_aside_and_their_partners_kept) {
  if (!tools()) GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_localhost(f.dir);
  write_extension(f.dir, 1, "200", "secret200", 3);
  write_extension(f.dir, 2, "201", "secret201", 3);
  write_pbx_settings(f.dir, "");
  std::string const extension_row = f.dir + "/extensions/1.xml";
  std::string const account_row = f.dir + "/users/2.xml";
  std::string const good_extension = read_file(extension_row);
  std::string const good_account = read_file(account_row);
  std::ofstream(extension_row, std::ios::trunc | std::ios::binary) << random_bytes(200);
  std::ofstream(account_row, std::ios::trunc | std::ios::binary) << random_bytes(300);
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    server.stop(SIGTERM);
  }
  std::string const log = f.output();
  for (std::string const line :
       {"Table extensions: row file 1.xml is damaged", "Table users: row file 2.xml is damaged",
        "kept as 1.xml.damaged", "kept as 2.xml.damaged"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("Database sanity check: Deleting"), std::string::npos) << log;
  EXPECT_FALSE(file_there(extension_row));
  EXPECT_FALSE(file_there(account_row));
  EXPECT_TRUE(file_there(extension_row + ".damaged"));
  EXPECT_TRUE(file_there(account_row + ".damaged"));
  for (char const* kept : {"/users/1.xml", "/user_alias/1.xml", "/user_alias/2.xml",
                           "/extensions/2.xml"})
    EXPECT_TRUE(file_there(f.dir + kept)) << kept;

  // The files put back, and an extension row that no account owns.
  std::ofstream(extension_row) << good_extension;
  std::ofstream(account_row) << good_account;
  write_row(f.dir, "extensions", 9, "<password>orphan</password>", 10);
  size_t const before = f.output().size();
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  EXPECT_EQ(register_phone(f, "200"), 200);
  EXPECT_EQ(register_phone(f, "201"), 200);
  std::string const again = f.output().substr(before);
  EXPECT_NE(again.find("Database sanity check: Deleting account 9 (type extensions)"),
            std::string::npos)
      << again;
  EXPECT_EQ(again.find("is damaged"), std::string::npos) << again;
}

// Row files edited by hand between two starts (a password changed in place
// with the same length, another one made longer): the next start serves
// what the files say, while the rows nobody touched come from the tables'
// start-up caches that the starts before left behind.
TEST(damaged_files_program, rows_edited_by_hand_between_starts_are_served) {
  if (!tools()) GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_localhost(f.dir);
  int const extensions = 20;
  for (int id = 1; id <= extensions; id++) {
    std::string const name = std::to_string(199 + id);
    write_extension(f.dir, id, name, "secret" + name, extensions + 1);
  }
  write_pbx_settings(f.dir, "");
  // The first start may rewrite rows (which leaves them out of its cache);
  // the second one finds them settled.
  for (int start = 0; start < 2; start++) {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    EXPECT_EQ(register_phone(f, "200"), 200);
    server.stop(SIGTERM);
  }
  for (char const* table : {"users", "user_alias", "extensions"}) {
    EXPECT_TRUE(file_there(f.dir + "/" + table + "/.rows.cache")) << table;
  }
  auto written_at = [&] {
    struct stat st;
    if (stat((f.dir + "/users/.rows.cache").c_str(), &st) != 0) return int64_t{0};
    return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  };
  int64_t const cached = written_at();
  // The program keeps passwords enciphered; the administrator writes a
  // plain one over the element, in place (the same file, written over from
  // its start).
  auto edit = [&](std::string const& file, std::string password, bool same_size) {
    std::string text = read_file(file);
    size_t const at = text.find("<password encrypted=\"true\">");
    size_t const end = text.find("</password>", at);
    ASSERT_NE(end, std::string::npos) << text;
    size_t const old_length = end + 11 - at;
    if (same_size) password.resize(old_length - 21, 'x');
    text.replace(at, old_length, "<password>" + password + "</password>");
    int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(text.size())), 0);
    close(fd);
  };
  std::string const same_size_file = read_file(f.dir + "/extensions/1.xml");
  edit(f.dir + "/extensions/1.xml", "public200", true);
  ASSERT_EQ(read_file(f.dir + "/extensions/1.xml").size(), same_size_file.size());
  std::string const public200 = [&] {
    std::string t = read_file(f.dir + "/extensions/1.xml");
    size_t const at = t.find("<password>") + 10;
    return t.substr(at, t.find("</password>", at) - at);
  }();
  edit(f.dir + "/extensions/2.xml", "a-longer-secret-201", false);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  EXPECT_EQ(register_with(f, "200", public200), 200) << public200;
  EXPECT_EQ(register_with(f, "201", "a-longer-secret-201"), 200);
  EXPECT_EQ(register_phone(f, "219"), 200);
  for (std::string const user : {"200", "201"}) {
    int const old_password = register_phone(f, user);
    EXPECT_TRUE(old_password == 401 || old_password == 403) << user << ": " << old_password;
  }
  // The accounts' table was taken from its cache whole: the cache stayed.
  EXPECT_EQ(written_at(), cached);
  EXPECT_EQ(f.output().find("start-up cache not used"), std::string::npos) << f.output();
}

}  // namespace
}  // namespace vantrel
