// Exchange contacts of the running program, in a private network
// namespace: extension 100 synchronises with a python3 ActiveSync server on
// plain HTTP (started by its user's form command), and ldapsearch then reads
// the contacts back from the LDAP port. Names with "&", "<" and text that
// looks like elements must be stored and served exactly as the server sent
// them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string const exchange_peer = VANTREL_SOURCE_DIR "/tests/fixtures/activesync_peer.py";

// Prints every entry of ldapsearch's LDIF (stdin) as "cn|telephoneNumber|
// mobile", values that LDIF writes in Base64 decoded.
char const ldif_reader[] = R"(
import base64, sys
entries, entry, last = [], {}, None
for line in sys.stdin.read().split("\n"):
    if line.startswith(" ") and last:
        entry[last] += line[1:]
        continue
    if not line:
        if entry: entries.append(entry)
        entry, last = {}, None
        continue
    name, _, value = line.partition(":")
    if value.startswith(":"):
        value = base64.b64decode(value[1:].strip()).decode("utf-8")
    else:
        value = value.strip()
    entry[name] = value
    last = name
if entry: entries.append(entry)
for e in sorted(entries, key=lambda e: e.get("cn", "")):
    print("%s|%s|%s" % (e.get("cn", ""), e.get("telephoneNumber", ""), e.get("mobile", "")))
)";

void write_exchange_configuration(std::string const& dir) {
  set_setting_defaults();
  enciphered_values_seen = false;  // this folder gets a column key of its own
  testing_login::login_tables_of(dir, [] {
    int const domain = testing_rows::make_domain("localhost");
    int const row = tables::users.get(testing_rows::make_account(domain, "100"), "id").to_int();
    tables::extensions.set(row, "web_pass", "pw100");
    tables::extensions.set(row, "first_name", "Ann");
    tables::extensions.set(row, "actsync_username", "ann@localhost");
    tables::extensions.set(row, "actsync_password", "secret");
    tables::extensions.set(row, "actsync_address", "http://127.0.0.1:8089");
    tables::extensions.write_row(row, false);
    ctrl_write_setting(setting::log_event_webclient, str("9"));
    (void)save_config();
  });
}

// One contact of a Sync answer, as the server's JSON element list.
std::string contact(std::string const& id, std::string const& first, std::string const& last,
                    std::string const& phone) {
  return R"(,["Add",["ServerId","2:)" + id + R"("],["ApplicationData",["FirstName",")" + first +
         R"("],["LastName",")" + last + R"("],["BusinessPhoneNumber",")" + phone + R"("]]])";
}

// Regression: the decoder copied contact text into XML unescaped, so "&"
// and "<" corrupted the name and element-like text set other fields.
TEST(clients_exchange_program, contact_names_round_trip_to_ldap) {
  if (!usable() || system("ldapsearch -VV >/dev/null 2>&1") != 0 ||
      system("command -v curl >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, curl and ldapsearch";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_exchange_configuration(f.dir);

  std::string const hostile =
      "AT&T </FirstName><MobilePhoneNumber>+19005550199</MobilePhoneNumber><FirstName>";
  std::string const script = f.base.path + "/script.json";
  std::ofstream(script)
      << R"([{"wbxml":["FolderSync",["Status","1"],["SyncKey","1"],["Changes",["Count","1"],)"
      << R"(["Add",["ServerId","2"],["ParentId","0"],["DisplayName","Contacts"],["Type","9"]]]]},)"
      << R"({"wbxml":["Sync",["Collections",["Collection",["SyncKey","1"],["CollectionId","2"],)"
      << R"(["Status","1"]]]]},)"
      << R"({"wbxml":["Sync",["Collections",["Collection",["SyncKey","2"],["CollectionId","2"],)"
      << R"(["Status","1"],["Commands")"
      << contact("1", "A&B <x>", "Lee &amp; Co", "+15550101")
      << contact("2", hostile, "Corp", "+15550102") << "]]]]}]";
  std::string const seen = f.base.path + "/seen.txt";
  peer_process exchange(f,
                        {"python3", exchange_peer, "serve", "--script", script, "--out", seen,
                         "--http", "8089"},
                        f.base.path + "/exchange.txt");
  ASSERT_TRUE(exchange.wait_for("ready", 20)) << exchange.output();

  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080) && wait_listening(f.ns, 2345)) << f.output();
  std::string const jar = f.base.path + "/jar";
  std::ofstream(f.base.path + "/sync.sh")
      << testing_login::login_into_jar(jar, "http://127.0.0.1:8080",
                                       "login=1&login_account=100&login_password=pw100")
      << "curl -s -m 10 -b " << jar
      << " -o /dev/null -w '%{http_code}\\n' --data 'activesync=Sync' "
         "http://127.0.0.1:8080/usr_index.htm\n";
  EXPECT_EQ(run("timeout 40 " + f.ns.exec() + "sh " + f.base.path + "/sync.sh"), "200\n");

  // The three requests, then the contacts stored.
  auto lines = [&] {
    std::string const text = read_file(seen);
    return std::count(text.begin(), text.end(), '\n');
  };
  for (int i = 0; i < 150 && lines() < 3; ++i) usleep(100000);
  ASSERT_EQ(lines(), 3) << read_file(seen) << exchange.output() << f.output();
  std::string const search =
      "cd / && HOME=/nonexistent LDAPNOINIT=1 timeout 20 " + f.ns.exec() +
      "ldapsearch -LLL -o ldif-wrap=no -o nettimeout=5 -l 5 -x -H ldap://127.0.0.1:2345 "
      "-D 'cn=100,dc=localhost' -w pw100 -b '' '(telephoneNumber=+1555*)' cn telephoneNumber "
      "mobile 2>&1 | python3 -c '" +
      std::string(ldif_reader) + "'";
  std::string got;
  for (int i = 0; i < 50; ++i) {
    got = run(search);
    if (std::count(got.begin(), got.end(), '\n') >= 2) break;
    usleep(100000);
  }
  EXPECT_EQ(got, "A&B <x> Lee &amp; Co|+15550101|\n" + hostile + " Corp|+15550102|\n")
      << f.output();
}

}  // namespace
}  // namespace vantrel
