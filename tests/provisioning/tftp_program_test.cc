// The provisioning servers through the running program in a private
// namespace. TFTP on port 69 with tftp-hpa's client: a folder file with and
// without a leading slash, a generated file that binds a "$" account, a
// "?mac=" name, an unknown name, and uploads before and after `tftp_write`
// is switched on through the REST interface (refused with ERROR 2 before). With a python3 phone: blocks of
// 512, 512 and 0 bytes, an ACK from a stranger's port, an upload with a
// repeated block, a phone that never acknowledges, and a web request
// answered while ten transfers wait for their phones. HTTP and HTTPS with
// curl: an anonymous file, a guarded one without, with wrong and with right
// credentials (the query parameter form not echoed). And a flood of TFTP
// requests from one address beside an honest phone.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

// One command of tftp-hpa's client in the namespace, bounded in time: what it
// printed and its exit status ("rc=0" on success).
std::string tftp_client(fixture const& f, std::string const& command) {
  return run("timeout 10 " + f.ns.exec() + "tftp -m binary 127.0.0.1 -c " + command +
             " 2>&1; echo rc=$?");
}

TEST(provisioning_program, phones_fetch_by_tftp_http_and_https) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  bool const client =
      system("tftp -V >/dev/null 2>&1") == 0 && system("curl --version >/dev/null 2>&1") == 0;
  if (!client) ADD_FAILURE() << "tftp-hpa's client (tftp) and curl are needed";
  write_localhost(f.dir, "<prov_pass>prov-pass</prov_pass>");
  write_extension(f.dir, 1, "100", "sip-secret", 2);
  // Account 100 takes the MAC of the first phone that asks for a generated file.
  write_row(f.dir, "extensions", 1, "<password>sip-secret</password><mac>$</mac>", 2);
  mkdir((f.dir + "/html").c_str(), 0700);
  std::ofstream(f.dir + "/html/pnp.xml")
      << "<plug-and-play>"
         "<file name=\"open.cfg\"><pattern>open.cfg</pattern><anonymous>true</anonymous></file>"
         "<file name=\"open.xml\"><pattern>open.xml</pattern><anonymous>true</anonymous></file>"
         "<file name=\"guarded.cfg\"><pattern>guarded.cfg</pattern></file>"
         "<file name=\"p-mac.cfg\"><pattern>p############.cfg</pattern><macpos>1</macpos>"
         "<protocol>tftp</protocol></file></plug-and-play>";
  std::ofstream(f.dir + "/html/open.cfg") << "[open]";
  std::ofstream(f.dir + "/html/open.xml") << "<open/>";
  std::ofstream(f.dir + "/html/guarded.cfg") << "[guarded|{attribute authorization}]";
  std::ofstream(f.dir + "/html/p-mac.cfg") << "[{account}|{mac}]";
  // Uploads start refused; the REST interface switches them on below.
  write_pbx_settings(f.dir, "<tftp_write>false</tftp_write><log_event_tftp>9</log_event_tftp>");
  mkdir((f.dir + "/tftp").c_str(), 0700);
  std::string folder_file;
  for (int i = 0; i < 1024; i++) folder_file += static_cast<char>(i * 7 % 256);
  std::ofstream(f.dir + "/tftp/phone.cfg", std::ios::binary) << folder_file;
  std::string upload;
  for (int i = 0; i < 700; i++) upload += static_cast<char>(255 - i % 256);
  std::ofstream(f.base.path + "/upload.bin", std::ios::binary) << upload;
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();

  if (client) {
    std::string const got = f.base.path + "/got";
    struct fetch {
      char const* name;
      std::string want;  // the file's bytes
    } const fetches[] = {
        {"/phone.cfg", folder_file},
        {"phone.cfg", folder_file},
        // The first generated file binds the "$" account to the phone's MAC.
        // A "mac" parameter stands for the MAC of the name: that MAC is now
        // known, and with its account's window closed the file names no
        // account.
        {"p0004f2000001.cfg", "[100|0004F2000001]"},
        {"'p0004f2000009.cfg?mac=0004F2000001'", "[|0004F2000001]"},
    };
    for (auto const& r : fetches) {
      unlink(got.c_str());
      std::string const said = tftp_client(f, std::string("get ") + r.name + " " + got);
      EXPECT_NE(said.find("rc=0"), std::string::npos) << r.name << "\n" << said;
      EXPECT_EQ(read_file(got), r.want) << r.name << "\n" << said;
    }
    EXPECT_NE(f.output().find("TFTP: Bound (permanent) 0004F2000001 to sip:100@localhost"),
              std::string::npos)
        << f.output();
    EXPECT_NE(read_file(f.dir + "/extensions/1.xml").find("<mac>0004F2000001</mac>"),
              std::string::npos)
        << read_file(f.dir + "/extensions/1.xml");
    std::string const unknown = tftp_client(f, "get nothing.cfg " + got);
    EXPECT_NE(unknown.find("Error code 1: File Not Found"), std::string::npos) << unknown;

    // Refused at once while `tftp_write` is off.
    std::string const refused = tftp_client(f, "put " + f.base.path + "/upload.bin off.bin");
    EXPECT_NE(refused.find("Error code 2: Access violation"), std::string::npos) << refused;
    EXPECT_FALSE(std::filesystem::exists(f.dir + "/tftp/off.bin"));
    EXPECT_NE(f.output().find("TFTP: Upload of off.bin from 127.0.0.1:"), std::string::npos)
        << f.output();

    // The administrator (no password from 127.0.0.1) switches uploads on.
    std::string const jar = " -b " + f.base.path + "/admin.jar -c " + f.base.path + "/admin.jar";
    std::string const url = " http://127.0.0.1:8080/";
    std::ofstream(f.base.path + "/write.json") << R"({"tftp_write":"true"})";
    std::ofstream(f.base.path + "/write.sh")
        << "curl -s -m 10" << jar << " -o /dev/null" << url << "login.htm\n"
        << "curl -s -m 10" << jar << " -o /dev/null"
        << " --data 'login=1&login_account=admin&login_password='" << url << "login.htm\n"
        << "curl -s -m 10" << jar << " -X PUT --data-binary @" << f.base.path << "/write.json"
        << " -o /dev/null -w '%{http_code}'" << url << "rest/system/config\n";
    std::string const put = run("timeout 30 " + f.ns.exec() + "sh " + f.base.path + "/write.sh");
    EXPECT_EQ(put, "200") << f.output();

    std::string const stored = tftp_client(f, "put " + f.base.path + "/upload.bin on.bin");
    EXPECT_NE(stored.find("rc=0"), std::string::npos) << stored;
    EXPECT_EQ(read_file(f.dir + "/tftp/on.bin"), upload) << stored;
  }

  std::string const out = python_in(f, "tftp_phone", tftp_phone, 25);
  for (char const* line : {"stranger (5, 5) Unknown transfer ID", "sizes [512, 512, 0]",
                           "unknown (5, 1) File Not Found", "wrq ack (4, 0)", "data ack (4, 1)",
                           "data ack (4, 2)", "web HTTP/1.1 404 Not Found fast",
                           "unacknowledged sends 4"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out << f.output();
  }
  if (client) {  // `tftp_write` was switched on above
    EXPECT_EQ(read_file(f.dir + "/tftp/up.cfg"), std::string(512, 'a') + "end") << out;
  }

  if (!client) return;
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
      {"HTTPS", "-k --tlsv1.2 "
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

// 2,000 requests from one address, at about 500 a second and never
// acknowledged: uploads (refused while `tftp_write` is off) and reads of a
// generated file under ever new names. Then a phone at another address
// fetches its folder file.
char const tftp_flood[] = R"PY(
import socket, struct, sys, time
SERVER = ('127.0.0.1', 69)
socks = []
for i in range(20):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    s.setblocking(False)
    socks.append(s)
answers = {}
def drain():
    for s in socks:
        while True:
            try:
                data = s.recv(1000)
            except BlockingIOError:
                break
            op, code = struct.unpack('!HH', data[:4])
            key = '%d %d %s' % (op, code, data[4:-1].decode() if op == 5 else '')
            answers[key] = answers.get(key, 0) + 1
for i in range(2000):
    s = socks[i % len(socks)]
    if i % 2:
        s.sendto(b'\x00\x02up%d.bin\x00octet\x00' % i, SERVER)
    else:
        s.sendto(b'\x00\x01open.cfg?n=%d\x00octet\x00' % i, SERVER)
    if i % 10 == 9:
        time.sleep(0.02)
        drain()
time.sleep(0.5)
drain()
for k in sorted(answers):
    print('answer', k, answers[k])
print('flood done', flush=True)
)PY";

char const tftp_honest_phone[] = R"PY(
import socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.2', 0))
s.settimeout(3)
s.sendto(b'\x00\x01phone.cfg\x00octet\x00', ('127.0.0.1', 69))
sizes = []
while True:
    data, peer = s.recvfrom(1000)
    op, block = struct.unpack('!HH', data[:4])
    if op != 3:
        print('error', block, data[4:-1].decode())
        break
    sizes.append(len(data) - 4)
    s.sendto(struct.pack('!HH', 4, block), peer)
    if len(data) - 4 < 512:
        break
print('honest sizes', sizes)
)PY";

// Regression: every write request held a socket for 60 s, writes off or
// not, and every read request of a new name one for its transfer, without
// a limit: one address could take every descriptor of the process.
TEST(provisioning_program, tftp_flood_from_one_address_keeps_descriptors_bounded) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  mkdir((f.dir + "/html").c_str(), 0700);
  std::ofstream(f.dir + "/html/pnp.xml")
      << "<plug-and-play><file name=\"open.cfg\"><pattern>open.cfg</pattern>"
         "<anonymous>true</anonymous></file></plug-and-play>";
  std::ofstream(f.dir + "/html/open.cfg") << std::string(2000, 'o');
  write_pbx_settings(f.dir, "<log_event_tftp>6</log_event_tftp>");
  mkdir((f.dir + "/tftp").c_str(), 0700);
  std::ofstream(f.dir + "/tftp/phone.cfg") << std::string(700, 'p');
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  int const before = open_descriptors(server.pid());
  ASSERT_GT(before, 0);

  std::string const flood = python_in(f, "tftp_flood", tftp_flood, 40);
  int const during = open_descriptors(server.pid());
  EXPECT_NE(flood.find("flood done"), std::string::npos) << flood;
  // Writes are refused at once; reads beyond the share of the address are
  // answered with an error instead of a transfer.
  EXPECT_NE(flood.find("answer 5 2 Access violation"), std::string::npos) << flood;
  EXPECT_EQ(flood.find("answer 4 0"), std::string::npos) << flood;
  EXPECT_NE(flood.find("answer 5 0 Too many transfers, try again later"), std::string::npos)
      << flood;
  EXPECT_LE(during - before, 24) << "descriptors before " << before << ", after " << during;

  std::string const phone = python_in(f, "tftp_honest_phone", tftp_honest_phone, 15);
  EXPECT_NE(phone.find("honest sizes [512, 188]"), std::string::npos) << phone << f.output();
  EXPECT_GT(open_descriptors(server.pid()), 0) << "the program ended";
}

}  // namespace
}  // namespace vantrel
