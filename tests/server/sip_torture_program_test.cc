// The RFC 4475 torture messages sent to the whole program over UDP and TCP,
// in a private network namespace: what each gets back, and how many of the
// fifty are treated as the RFC expects.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Sends every message of the folder at once, each from its own socket
// (UDP) or on its own connection (TCP), then for 2 s collects the final
// status codes that come back: one line per file, "name codes" (sorted, or
// "none").
char const torture_peer[] = R"PY(
import os, select, socket, time
folder, transport = 'FOLDER', 'TRANSPORT'
socks = {}
for n in sorted(n for n in os.listdir(folder) if n.endswith('.dat')):
    data = open(os.path.join(folder, n), 'rb').read()
    if transport == 'udp':
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(('127.0.0.1', 0))
        s.sendto(data, ('127.0.0.1', 5060))
    else:
        s = socket.create_connection(('127.0.0.1', 5060), timeout=3)
        s.sendall(data)
    s.setblocking(False)
    socks[s] = [n, b'', set()]
end = time.time() + 2
while time.time() < end:
    for s in select.select([s for s in socks if socks[s][1] is not None], [], [], 0.1)[0]:
        entry = socks[s]
        try:
            d = s.recv(65535)
        except OSError:
            d = b''
        if not d:
            if transport != 'udp':
                entry[1] = None
            continue
        entry[1] = entry[1] + d if transport != 'udp' else d
        while entry[1].startswith(b'SIP/2.0 '):
            code = entry[1].split(b'\r\n', 1)[0].split(b' ')[1].decode()
            if code != '100':
                entry[2].add(code)
            cut = entry[1].find(b'\r\n\r\n')
            if transport == 'udp' or cut < 0:
                entry[1] = b''
                break
            entry[1] = entry[1][cut + 4:]
for entry in socks.values():
    print(entry[0], ' '.join(sorted(entry[2])) or 'none')
)PY";

// What each message gets, over UDP and over TCP: status codes, "none", or
// "handled" (any answer of the ordinary road: not 400, not 5xx; the
// callers are strangers to the domain, so their calls are refused).
// `rfc` is 0 where the answer is kept as this system decides rather than
// as the RFC expects: one Contact per registration, and a Contact on every
// new call.
struct torture_answer {
  char const* name;
  char const* udp;
  char const* tcp;
  int rfc;
};

torture_answer const torture_answers[] = {
    {"badaspec.dat", "200", "200", 1},  // blanks inside <> read past
    {"badbranch.dat", "200", "200", 1},
    {"baddate.dat", "handled", "handled", 1},
    {"baddn.dat", "400", "none", 1},  // no empty line: over TCP it never completes
    {"badinv01.dat", "400", "400", 1},
    {"badvers.dat", "505", "505", 1},
    {"bcast.dat", "none", "none", 1},
    {"bext01.dat", "420", "420", 1},
    {"bigcode.dat", "none", "none", 1},
    {"clerr.dat", "400", "none", 1},  // over TCP: waits for the rest
    {"cparam01.dat", "401", "401", 1},
    {"cparam02.dat", "401", "401", 1},
    {"dblreq.dat", "401", "400 401", 1},  // over TCP the INVITE is a message of its own
    {"esc01.dat", "handled", "handled", 1},
    {"esc02.dat", "501", "501", 1},
    {"escnull.dat", "500", "500", 0},  // two contacts
    {"escruri.dat", "handled", "handled", 1},
    {"insuf.dat", "400", "400", 1},
    {"intmeth.dat", "501", "501", 1},
    {"inv2543.dat", "400", "400", 0},  // no Contact
    {"invut.dat", "handled", "handled", 1},
    {"longreq.dat", "handled", "handled", 1},
    {"ltgtruri.dat", "400", "400", 1},
    {"lwsdisp.dat", "200", "200", 1},
    {"lwsruri.dat", "400", "400", 1},
    {"lwsstart.dat", "handled", "handled", 1},
    {"mcl01.dat", "400", "400", 1},
    {"mismatch01.dat", "400", "400", 1},
    {"mismatch02.dat", "400", "400", 1},
    {"mpart01.dat", "200", "200", 1},
    {"multi01.dat", "400", "400", 1},
    {"ncl.dat", "400", "400", 1},
    {"noreason.dat", "none", "none", 1},
    {"novelsc.dat", "416", "416", 1},
    {"quotbal.dat", "400", "400", 1},
    {"regaut01.dat", "500", "500", 0},  // no Contact: not a binding query here
    {"regbadct.dat", "401", "401", 1},
    {"regescrt.dat", "401", "401", 1},
    {"scalar02.dat", "400", "400", 1},
    {"scalarlg.dat", "none", "none", 1},
    {"sdp01.dat", "handled", "handled", 1},
    {"semiuri.dat", "200", "200", 1},
    {"test.dat", "none", "none", 1},
    {"transports.dat", "200", "200", 1},
    {"trws.dat", "200", "200", 1},
    {"unkscm.dat", "416", "416", 1},
    {"unksm2.dat", "400", "400", 1},
    {"unreason.dat", "none", "none", 1},
    {"wsinv.dat", "481", "481", 1},
    {"zeromf.dat", "200", "200", 1},
};

bool answer_fits(std::string const& got, std::string const& expected) {
  if (expected != "handled") return got == expected;
  return got.size() == 3 && got != "400" && got[0] >= '1' && got[0] <= '4';
}

// Domain example.com with the users the registrations name, OPTIONS outside
// dialogs answered, no new-call rate limit, and no black list for the
// strangers' refused calls (all from 127.0.0.1).
void write_torture_office(std::string const& dir) {
  write_row(dir, "domains", 1, "<name>example.com</name>", 2);
  write_row(dir, "domain_alias", 1, "<domain>1</domain><name>example.com</name>", 2);
  int id = 1;
  for (char const* name : {"watson", "user", "j.user"}) {
    write_extension(dir, id, name, "secret", 4);
    ++id;
  }
  write_pbx_settings(dir,
                     "<log_event_sip>5</log_event_sip><out_of_dialog_options>true</out_of_dialog_options>"
                     "<max_udp_invite>0</max_udp_invite><blacklist_attempts>1000</blacklist_attempts>");
}

TEST(sip_torture_program, rfc_messages_over_udp_and_tcp) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  std::map<std::string, torture_answer const*> rows;
  for (torture_answer const& a : torture_answers) rows[a.name] = &a;
  for (char const* transport : {"udp", "tcp"}) {
    fixture f;
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    write_torture_office(f.dir);
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    std::string peer = torture_peer;
    replace_all(peer, "FOLDER", std::string(VANTREL_TEST_DATA) + "/sip-torture");
    replace_all(peer, "TRANSPORT", transport);
    std::istringstream out(python_in(f, "torture_peer", peer, 20));
    int seen = 0;
    int as_rfc = 0;
    std::string line;
    while (std::getline(out, line)) {
      std::string const name = line.substr(0, line.find(' '));
      std::string const got = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      auto const it = rows.find(name);
      if (it == rows.end()) {
        ADD_FAILURE() << transport << ": " << line;
        continue;
      }
      ++seen;
      std::string const expected = transport == std::string("udp") ? it->second->udp : it->second->tcp;
      bool const fits = answer_fits(got, expected);
      EXPECT_TRUE(fits) << transport << " " << name << ": got " << got << ", expected " << expected;
      as_rfc += fits && it->second->rfc;
    }
    EXPECT_EQ(seen, 50) << transport;
    EXPECT_GE(as_rfc, 45) << transport;
    if (HasFailure()) ADD_FAILURE() << f.output();
  }
}

}  // namespace
}  // namespace vantrel
