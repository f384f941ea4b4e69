// The directory on the road of registrations and calls, through the whole
// program in a private network namespace: a phone of a domain with country
// code 1 and area code 978 registers with its national number for the
// account named in global form; a disabled account is refused with 404; an
// INVITE to a host that no domain holds reaches the default domain's
// extension. The phones are python3 (tests/data/admin/directory_phones.py).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The rows of a table folder, row 1 first, and its next free id.
void write_rows(std::string const& dir, char const* table, std::vector<std::string> const& rows) {
  std::string const folder = dir + "/" + table;
  mkdir(folder.c_str(), 0700);
  for (size_t i = 0; i < rows.size(); i++) {
    std::ofstream(folder + "/" + std::to_string(i + 1) + ".xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<row>" << rows[i] << "</row>";
  }
  std::ofstream(folder + "/index.txt") << rows.size() + 1;
}

std::string phones(fixture const& f, std::string const& commands) {
  return run("timeout 40 " + f.ns.exec() + "python3 " + VANTREL_TEST_DATA +
             "/admin/directory_phones.py " + commands + " 2>&1");
}

// The `tuser` of every saved binding without an event package.
std::vector<std::string> binding_users(std::string const& dir) {
  std::vector<std::string> users;
  DIR* d = opendir((dir + "/registrations").c_str());
  if (d == nullptr) return users;
  while (dirent* e = readdir(d)) {
    std::string const name = e->d_name;
    if (name.size() < 5 || name.substr(name.size() - 4) != ".xml") continue;
    std::string const row = read_file(dir + "/registrations/" + name);
    if (row.find("<event>") != std::string::npos) continue;
    size_t const at = row.find("<tuser>");
    if (at != std::string::npos) users.push_back(row.substr(at + 7, row.find('<', at + 7) - at - 7));
  }
  closedir(d);
  return users;
}

TEST(directory_program, numbers_disabled_accounts_and_unknown_hosts) {
  if (!usable() || system("command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_rows(f.dir, "domains",
             {"<name>localhost</name>",
              "<name>pbx.example</name><country_code>1</country_code><area_code>978</area_code>"});
  write_rows(f.dir, "domain_alias",
             {"<domain>1</domain><name>localhost</name>",
              "<domain>2</domain><name>pbx.example</name>"});
  struct account {
    char const* name;
    int domain;
    bool disabled;
  } const accounts[] = {
      {"+19785550100", 2, false}, {"+19785550111", 2, true}, {"200", 1, false}, {"201", 1, false}};
  std::vector<std::string> users, aliases, extensions;
  for (size_t i = 0; i < std::size(accounts); i++) {
    std::string const n = std::to_string(i + 1);
    std::string const domain = std::to_string(accounts[i].domain);
    users.push_back("<alias>" + n + "</alias><domain>" + domain +
                    "</domain><type>extensions</type><id>" + n + "</id>" +
                    (accounts[i].disabled ? "<disabled>true</disabled>" : ""));
    aliases.push_back("<user>" + n + "</user><domain>" + domain + "</domain><name>" +
                      accounts[i].name + "</name>");
    extensions.push_back("<password>secret" + n + "</password>");
  }
  write_rows(f.dir, "users", users);
  write_rows(f.dir, "user_alias", aliases);
  write_rows(f.dir, "extensions", extensions);
  std::ofstream(f.dir + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>"
                                       "<save_registration>true</save_registration>"
                                       "<log_event_register>9</log_event_register>"
                                       "<log_event_app>9</log_event_app></pbx-config>";
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  // The national number finds the account named +19785550100 (row 1); the
  // disabled +19785550111 is not found; 201 calls 200 at a host no domain
  // holds, which is the default domain's.
  EXPECT_EQ(phones(f,
                   "register 9785550100 pbx.example secret1 5071 -- "
                   "register 9785550111 pbx.example secret2 5072 -- "
                   "register 200 localhost secret3 5073 -- "
                   "call 201 localhost secret4 5074 sip:200@nowhere.example 5073"),
            "register 9785550100 200\n"
            "register 9785550111 404\n"
            "register 200 200\n"
            "invite-reached sip:200@127.0.0.1:5073\n");
  // Bindings of rows 1 (+19785550100) and 3 (200), none of the disabled 2.
  std::vector<std::string> bound;
  for (int i = 0; i < 20 && (bound = binding_users(f.dir)).size() < 2; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::sort(bound.begin(), bound.end());
  EXPECT_EQ(bound, (std::vector<std::string>{"1", "3"}));
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
