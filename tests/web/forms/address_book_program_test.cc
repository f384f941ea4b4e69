// The address book through the whole program, in a private network
// namespace: the user 100 of localhost loads a CSV file (curl's multipart
// upload) into its personal book and sees the entries in its directory; the
// same user asking to replace the domain's shared book leaves the shared
// entry in place and writes its personal book only. The JSON list of the
// user's contacts reads back with python3's json.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/fixtures/python_run.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

TEST(web_forms_address_book_program, csv_load_and_shared_book_refused) {
  if (!usable() || !have_tool("curl")) GTEST_SKIP() << "needs root, ip, ss and curl";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_login_configuration(f.dir, "");
  login_tables_of(f.dir, [] {
    add_login_admin("ladmin", "1", "lpw");
    (void)save_config();
  });
  std::string const csv = f.base.path + "/book.csv";
  std::ofstream(csv) << "Ann;Lee;201;*12;\nBob;Ray;202;12;\nCid;Nonumber;;*13;\n";
  std::string const other = f.base.path + "/other.csv";
  std::ofstream(other) << "Dan,Roe,203,*14,\n";
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();

  std::string const url = "http://127.0.0.1:8080";
  auto as_login = [&](std::string const& who, std::string const& password,
                      std::string const& data, std::string const& page) {
    std::string const jar = f.base.path + "/" + who + ".jar";
    std::string const script = f.base.path + "/" + who + ".sh";
    std::ofstream out(script);
    if (access(jar.c_str(), F_OK) != 0) {
      out << login_into_jar(jar, url,
                            "login=1&login_account=" + who + "&login_password=" + password);
    }
    out << "curl -s -m 10 -b " << jar << " " << data << " '" << url << "/" << page << "'\n";
    out.close();
    return run("timeout 30 " + f.ns.exec() + "sh " + script);
  };
  auto as_user = [&](std::string const& data, std::string const& page) {
    return as_login("100@localhost", "pw100", data, page);
  };
  // The domain's shared entry, made by its administrator.
  (void)as_login("ladmin", "lpw",
                 "-F addadrbook=Add -F mode=domain -F adrbook=0 -F first=Shared -F last=Desk "
                 "-F number=555",
                 "dom_lists.htm");
  (void)as_user("-F loadadrbook=Load -F mode=user -F clear=true -F csv=@" + csv, "usr_lists.htm");
  std::string page = as_user("", "usr_directory.htm");
  EXPECT_NE(page.find("Ann"), std::string::npos) << page;
  EXPECT_NE(page.find("Bob"), std::string::npos) << page;
  EXPECT_EQ(page.find("Cid"), std::string::npos) << page;  // no number: skipped
  EXPECT_NE(page.find("Desk"), std::string::npos) << page;
  // The same entries as the JSON list of the contacts page, read by python3.
  std::string const json = as_user("", "usr_contacts.txt");
  std::string const entries = testing_python::run_python_on(
      "import json, sys\n"
      "for e in json.load(open(sys.argv[1])):\n"
      "    print(\"%s|%s|%s|%s\" % (e[\"first\"], e[\"last\"], e[\"number\"], e[\"speed\"]))\n",
      json);
  EXPECT_NE(entries.find("Ann|Lee|201|*12\n"), std::string::npos) << entries << json;
  EXPECT_NE(entries.find("Bob|Ray|202|\n"), std::string::npos) << entries << json;
  EXPECT_EQ(entries.find("Cid"), std::string::npos) << entries;

  // The shared book asked for by a user: its own book instead.
  (void)as_user("-F loadadrbook=Load -F mode=domain -F clear=true -F csv=@" + other,
                "usr_lists.htm");
  page = as_user("", "usr_directory.htm");
  EXPECT_NE(page.find("Desk"), std::string::npos) << page;
  EXPECT_NE(page.find("Dan"), std::string::npos) << page;
  EXPECT_NE(program_logs(f.dir).find("the personal book is used"), std::string::npos)
      << program_logs(f.dir);
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
