// The plug-and-play catalogue through the running program: a phone's
// ua-profile SUBSCRIBE whose vendor matches an entry of the pnp.xml in the
// working folder's html/ gets a NOTIFY with that entry's URL filled in,
// its web port included.
#include <sys/stat.h>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

char const booting_phone[] = R"PY(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
s.settimeout(3)
port = s.getsockname()[1]
s.sendto(('SUBSCRIBE sip:MAC0004f2abcdef@localhost SIP/2.0\r\n'
          'Via: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-pnp-1;rport\r\n'
          'From: <sip:MAC0004f2abcdef@localhost>;tag=pnp1\r\n'
          'To: <sip:MAC0004f2abcdef@localhost>\r\nCall-ID: pnp-call-1\r\n'
          'CSeq: 1 SUBSCRIBE\r\nContact: <sip:phone@127.0.0.1:%d>\r\n'
          'Event: ua-profile;profile-type="device";vendor="Testvendor";model="T1";version="1.0"\r\n'
          'Expires: 0\r\nContent-Length: 0\r\n\r\n' % (port, port)).encode(), ('127.0.0.1', 5060))
for _ in range(4):
    try:
        text = s.recv(65535).decode('latin-1')
    except socket.timeout:
        break
    first = text.split('\r\n')[0]
    print('got', first)
    if first.startswith('NOTIFY'):
        print('body', text.split('\r\n\r\n', 1)[1])
        break
)PY";

TEST(catalogue_program, ua_profile_subscribe_gets_the_catalogue_url) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  mkdir((f.dir + "/html").c_str(), 0700);
  std::ofstream(f.dir + "/html/pnp.xml")
      << "<plug-and-play><file name=\"t.cfg\"><pattern>t.cfg</pattern>"
         "<pnp-vendor>Testvendor</pnp-vendor><pnp-url>{http-url}/t-{mac}.cfg?m={model}</pnp-url>"
         "<pnp-content-type>application/url</pnp-content-type></file></plug-and-play>";
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const out = python_in(f, "booting_phone", booting_phone, 15);
  EXPECT_NE(out.find("got SIP/2.0 200"), std::string::npos) << out << f.output();
  // The entry's URL with {mac} and {model} filled from the request, and
  // the web port of the phone's address family (once left empty).
  EXPECT_NE(out.find("body http://127.0.0.1:8080/prov/t-0004f2abcdef.cfg?m=T1"), std::string::npos)
      << out << f.output();
}

}  // namespace
}  // namespace vantrel
