// The shared connection slots of the running program (web, websocket, LDAP
// and CSTA share `http_threads`, 50) in a private network namespace: one
// address opens 200 connections to the LDAP port and leaves them silent;
// meanwhile the log-in page from the holding address itself, and the
// log-in page, ldapsearch and a CSTA session from another address, are
// served. The same once 60 addresses hold one silent web connection each.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/server/program_util.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Opens connections to a port and leaves them silent for a minute: COUNT
// from one ADDRESS, or one from each of COUNT addresses 127.0.1.1 and up.
char const slot_holder[] = R"PY(
import socket, sys, time
port, count, source = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
held = []
for i in range(count):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source if source != 'many' else '127.0.1.%d' % (i + 1), 0))
    s.settimeout(2)
    try:
        s.connect(('127.0.0.1', port))
        held.append(s)
    except OSError:
        s.close()
time.sleep(1)
print('holding %d' % len(held), flush=True)
time.sleep(60)
)PY";

// A CSTA session over the HTTP port: the answer to its start.
char const csta_start[] = R"PY(
import socket, struct
ED4 = 'http://www.ecma-international.org/standards/ecma-323/csta/ed4'
xml = ('<StartApplicationSession xmlns="http://www.ecma-international.org/standards/ecma-354/'
       'appl_session"><applicationInfo><applicationID>console</applicationID>'
       '<applicationSpecificInfo><csta:SessionLoginInfo xmlns:csta="%s"><csta:userName>100'
       '</csta:userName><csta:password>pw100</csta:password><csta:domain>localhost</csta:domain>'
       '</csta:SessionLoginInfo></applicationSpecificInfo></applicationInfo>'
       '<requestedProtocolVersions><protocolVersion>%s</protocolVersion>'
       '</requestedProtocolVersions></StartApplicationSession>' % (ED4, ED4)).encode()
s = socket.create_connection(('127.0.0.1', 8080), timeout=5)
s.sendall(struct.pack('>HH', 0, 8 + len(xml)) + b'0001' + xml)
data = b''
try:
    while len(data) < 4 or len(data) < struct.unpack('>H', data[2:4])[0]:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
except OSError:
    pass
import re
m = re.search(r'<([A-Za-z][^ >/]*)', data[8:].decode(errors='replace').split('?>')[-1])
print('csta', m.group(1).split(':')[-1] if m else repr(data[:40]))
)PY";

// Regression: idle connections to any of the shared ports took every slot,
// and every new log-in page, directory search and CSTA client was refused
// until their idle timer closed them.
TEST(web_server_slots_program, idle_ldap_connections_of_one_address_lock_nobody_out) {
  if (!usable() || system("ldapsearch -VV >/dev/null 2>&1") != 0 ||
      system("command -v curl >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, curl, python3 and ldapsearch";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  testing_login::write_login_configuration(f.dir, "");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080) && wait_listening(f.ns, 2345)) << f.output();

  std::ofstream(f.base.path + "/holder.py") << slot_holder;
  auto log_in_page = [&](std::string const& from) {
    return run(f.ns.exec() + "curl -s -m 10 --interface " + from +
               " -o /dev/null -w '%{http_code}' http://127.0.0.1:8080/login.htm 2>&1");
  };
  auto others_are_served = [&] {
    EXPECT_EQ(log_in_page("127.0.0.1"), "200") << f.output();
    std::string const search =
        run("cd / && HOME=/nonexistent LDAPNOINIT=1 timeout 20 " + f.ns.exec() +
            "ldapsearch -LLL -o nettimeout=5 -l 5 -x -H ldap://127.0.0.1:2345 "
            "-D 'cn=100,dc=localhost' -w pw100 -b '' '(telephoneNumber=300)' telephoneNumber "
            "2>&1; echo exit=$?");
    EXPECT_NE(search.find("telephoneNumber: 300\n"), std::string::npos) << search;
    EXPECT_NE(search.find("exit=0"), std::string::npos) << search;
    std::string const csta = python_in(f, "csta_start", csta_start, 20);
    EXPECT_EQ(csta, "csta StartApplicationSessionPosResponse\n") << csta;
  };
  {
    peer_process holder(f, {"python3", f.base.path + "/holder.py", "2345", "200", "127.0.0.2"},
                        f.base.path + "/holder.txt");
    ASSERT_TRUE(holder.wait_for("holding", 60)) << holder.output();
    // The holding address itself reaches the log-in page (one of its own
    // silent connections makes room), then everybody else.
    EXPECT_EQ(log_in_page("127.0.0.2"), "200") << f.output();
    others_are_served();
  }
  {
    peer_process holder(f, {"python3", f.base.path + "/holder.py", "8080", "60", "many"},
                        f.base.path + "/many.txt");
    ASSERT_TRUE(holder.wait_for("holding", 60)) << holder.output();
    others_are_served();
  }
}

}  // namespace
}  // namespace vantrel
