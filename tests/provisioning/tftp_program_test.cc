// The provisioning servers through the running program in a private
// namespace. TFTP on port 69 with a python3 phone: a folder file in blocks
// of 512, 512 and 0 bytes, an unknown name, an ACK from a stranger's port,
// an upload with a repeated block, a phone that never acknowledges, and a
// web request answered while ten transfers wait for their phones. HTTP and
// HTTPS with curl: an anonymous file, a guarded one without, with wrong and
// with right credentials (the query parameter form not echoed).
#include <sys/stat.h>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

char const tftp_phone[] = R"PY(
import socket, struct, time
SERVER = ('127.0.0.1', 69)
def sock():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    s.settimeout(2)
    return s
def rrq(s, name):
    s.sendto(b'\x00\x01' + name.encode() + b'\x00octet\x00', SERVER)

# A folder file asked with a leading slash, acknowledged block by block.
s = sock()
rrq(s, '/phone.cfg')
sizes = []
while True:
    data, peer = s.recvfrom(70000)
    op, block = struct.unpack('!HH', data[:4])
    sizes.append(len(data) - 4)
    if block == 1:
        # A stranger's ACK gets ERROR 5 and leaves the transfer alone.
        t = sock()
        t.sendto(b'\x00\x04\x00\x01', peer)
        e = t.recv(100)
        print('stranger', struct.unpack('!HH', e[:4]), e[4:-1].decode())
    s.sendto(struct.pack('!HH', 4, block), peer)
    if len(data) - 4 < 512:
        break
print('sizes', sizes)

s = sock()
rrq(s, 'nothing.cfg')
e = s.recv(100)
print('unknown', struct.unpack('!HH', e[:4]), e[4:-1].decode())

# An upload whose second DATA repeats the first block.
s = sock()
s.sendto(b'\x00\x02up.cfg\x00octet\x00', SERVER)
data, peer = s.recvfrom(100)
print('wrq ack', struct.unpack('!HH', data))
for block, payload in ((1, b'a' * 512), (1, b'a' * 512), (2, b'end')):
    s.sendto(struct.pack('!HH', 3, block) + payload, peer)
    print('data ack', struct.unpack('!HH', s.recv(100)))

# Ten phones that never acknowledge; the web server answers meanwhile.
quiet = []
for i in range(10):
    q = sock()
    rrq(q, 'phone.cfg')
    quiet.append(q)
start = time.time()
w = socket.create_connection(('127.0.0.1', 8080), timeout=3)
w.sendall(b'GET /prov/nothing.cfg HTTP/1.1\r\nHost: localhost\r\n\r\n')
print('web', w.recv(200).split(b'\r\n')[0].decode(), 'fast' if time.time() - start < 1 else 'slow')
sends = 0
end = time.time() + 6
quiet[0].settimeout(0.5)
while time.time() < end:
    try:
        data = quiet[0].recv(1000)
        if data[:4] == b'\x00\x03\x00\x01':
            sends += 1
    except socket.timeout:
        pass
print('unacknowledged sends', sends)
)PY";

TEST(provisioning_program, phones_fetch_by_tftp_http_and_https) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir, "<prov_pass>prov-pass</prov_pass>");
  write_extension(f.dir, 1, "100", "sip-secret", 2);
  mkdir((f.dir + "/html").c_str(), 0700);
  std::ofstream(f.dir + "/html/pnp.xml")
      << "<plug-and-play>"
         "<file name=\"open.cfg\"><pattern>open.cfg</pattern><anonymous>true</anonymous></file>"
         "<file name=\"open.xml\"><pattern>open.xml</pattern><anonymous>true</anonymous></file>"
         "<file name=\"guarded.cfg\"><pattern>guarded.cfg</pattern></file></plug-and-play>";
  std::ofstream(f.dir + "/html/open.cfg") << "[open]";
  std::ofstream(f.dir + "/html/open.xml") << "<open/>";
  std::ofstream(f.dir + "/html/guarded.cfg") << "[guarded|{attribute authorization}]";
  write_pbx_settings(f.dir, "<tftp_write>true</tftp_write><log_event_tftp>9</log_event_tftp>");
  mkdir((f.dir + "/tftp").c_str(), 0700);
  std::ofstream(f.dir + "/tftp/phone.cfg") << std::string(1024, 'p');
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const out = python_in(f, "tftp_phone", tftp_phone, 25);
  for (char const* line : {"stranger (5, 5) Unknown transfer ID", "sizes [512, 512, 0]",
                           "unknown (5, 1) File Not Found", "wrq ack (4, 0)", "data ack (4, 1)",
                           "data ack (4, 2)", "web HTTP/1.1 404 Not Found fast",
                           "unacknowledged sends 4"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out << f.output();
  }
  EXPECT_EQ(read_file(f.dir + "/tftp/up.cfg"), std::string(512, 'a') + "end") << out;

  if (system("curl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no curl for HTTP";
  std::string const good = "MTAwQGxvY2FsaG9zdDpwcm92LXBhc3M=";  // 100@localhost:prov-pass
  std::string const wrong = "MTAwQGxvY2FsaG9zdDp3cm9uZw==";    // 100@localhost:wrong
  struct row {
    char const* what;
    std::string curl;
    std::vector<std::string> parts;
    std::string absent;
  } const rows[] = {
      {"anonymous", "http://127.0.0.1:8080/prov/open.cfg",
       {"HTTP/1.1 200", "Content-Type: text/plain", "[open]"}, "WWW"},
      {"anonymous XML", "http://127.0.0.1:8080/provisioning/open.xml",
       {"HTTP/1.1 200", "Content-Type: text/xml", "<open/>"}, "text/plain"},
      {"no credentials", "http://127.0.0.1:8080/prov/guarded.cfg", {"HTTP/1.1 401", "Basic"},
       "[guarded"},
      {"wrong password", "-H 'Authorization: Basic " + wrong + "' http://127.0.0.1:8080/prov/guarded.cfg",
       {"400 Check Authorization"}, "[guarded"},
      {"right password", "-H 'Authorization: Basic " + good + "' http://127.0.0.1:8080/prov/guarded.cfg",
       {"HTTP/1.1 200", "[guarded|]"}, "401"},
      {"parameter", "'http://127.0.0.1:8080/prov/guarded.cfg?authorization=Basic%20" + good.substr(0, good.size() - 1) + "%3D'",
       {"HTTP/1.1 200", "[guarded|]"}, good},
      {"HTTPS", "-k --tlsv1.0 --tls-max 1.0 --ciphers 'DEFAULT@SECLEVEL=0' "
                "https://127.0.0.1:8443/prov/open.cfg",
       {"HTTP/1.1 200", "[open]"}, "WWW"},
  };
  for (auto const& r : rows) {
    std::string const answer = run(f.ns.exec() + "curl -s -i -m 8 " + r.curl + " 2>&1");
    for (auto const& part : r.parts)
      EXPECT_NE(answer.find(part), std::string::npos) << r.what << "\n" << answer;
    EXPECT_EQ(answer.find(r.absent), std::string::npos) << r.what << "\n" << answer;
  }
}

}  // namespace
}  // namespace vantrel
