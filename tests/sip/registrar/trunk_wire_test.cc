// A trunk registering over UDP on loopback against a python3 registrar, in
// a private network namespace: the REGISTER's fields on the wire, the
// qop=auth 401 answered (python recomputes the digest), the 200 reported as
// "200 OK"/"1800 s", STUN and zero-byte keep-alives on the pinned flow, the
// refresh with nc=00000002 unchallenged, and a 403 reported as a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "engine_control/queues.h"
#include "sip/registrar/install.h"
#include "sip/registrar/lync_client.h"
#include "sip/registrar/trunk.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

char const registrar_peer[] = R"PY(
import hashlib, re, socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 5070))
s.settimeout(10)
open(READY, 'w').close()

def md5(text):
    return hashlib.md5(text.encode()).hexdigest()

def headers(text):
    out = []
    for line in text.split('\r\n')[1:]:
        if not line:
            break
        name, _, value = line.partition(':')
        out.append((name.strip().lower(), value.strip()))
    return out

def header(text, name):
    for n, v in headers(text):
        if n == name:
            return v
    return ''

def receive(last):
    while True:
        data, peer = s.recvfrom(65535)
        text = data.decode('latin-1')
        cseq = header(text, 'cseq').split()[0]
        if cseq != last:
            return text, peer, cseq

def reply(text, peer, status, extra=''):
    kept = [l for l in text.split('\r\n') if re.match(r'(?i)^(via|from|to|call-id|cseq):', l)]
    s.sendto(('SIP/2.0 ' + status + '\r\n' + '\r\n'.join(kept) + '\r\n' + extra +
              'Content-Length: 0\r\n\r\n').encode(), peer)

def digest_ok(text, nc):
    p = dict(re.findall(r'(\w+)="?([^",]*)"?', header(text, 'authorization')))
    ha1 = md5('4930555:prov:secret')
    ha2 = md5('REGISTER:' + p.get('uri', ''))
    want = md5(':'.join([ha1, p.get('nonce', ''), p.get('nc', ''), p.get('cnonce', ''), 'auth', ha2]))
    return p.get('nc') == nc and p.get('response') == want

first, peer, c1 = receive(None)
contact = header(first, 'contact')
print('first', first.split()[0], ';line=' in contact, '+sip.instance="<urn:uuid:0f0e>"' in contact,
      header(first, 'user-agent').endswith('/5.1.1'), header(first, 'supported'),
      header(first, 'authorization') == '', header(first, 'expires'))
reply(first, peer, '401 Unauthorized', 'WWW-Authenticate: Digest realm="prov", nonce="n1", qop="auth"\r\n')
second, peer, c2 = receive(c1)
print('second', digest_ok(second, '00000001'))
reply(second, peer, '200 OK', 'Contact: ' + header(second, 'contact') + ';expires=3600\r\n')
stun, _ = s.recvfrom(65535)
print('stun', stun[0:4].hex(), len(stun), stun[20:28].hex())
zeros, _ = s.recvfrom(65535)
print('zeros', zeros.hex())
third, peer, c3 = receive(c2)
print('third', digest_ok(third, '00000002'))
reply(third, peer, '403 Forbidden')
print('done')
)PY";

// Joins the peer's thread whatever happens to the test.
struct joined_thread {
  std::thread thread;
  ~joined_thread() {
    if (thread.joinable()) thread.join();
  }
};

// The next TrunkStatus: "message | minor", or empty after 15 s.
std::string next_status() {
  std::string text;
  eventually(
      [&] {
        text = s(take_event_text());
        return !text.empty();
      },
      15000);
  size_t const open = text.find("<Message>");
  if (open == std::string::npos) return text;
  std::string out = text.substr(open + 9, text.find("</Message>") - open - 9);
  size_t const minor = text.find("<Minor>");
  if (minor != std::string::npos) out += " | " + text.substr(minor + 7, text.find("</Minor>") - minor - 7);
  return out;
}

TEST(trunk_wire, register_against_a_python_registrar) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("5060", "", "");
  testing_config::temp_workdir dir;
  testing_config::start_log_capture();
  install_sip_registrar_hooks();
  clear_soap_queues();
  std::string const ready = dir.path + "/ready";
  std::string program = registrar_peer;
  program.replace(program.find("READY"), 5, "'" + ready + "'");
  std::string out;
  joined_thread peer{std::thread([&] { out = python(program, 40); })};
  {
    sip_thread_runner sip_thread;
    // python3 starts slowly on a loaded machine.
    ASSERT_TRUE(eventually([&] { return access(ready.c_str(), F_OK) == 0; }, 15000));
    {
      engine_lock lock;
      trunk& t = srvtrunks()[str("5")];
      t.name = "5";
      t.trunk_name = "Provider";
      t.account = "4930555";
      t.username = "4930555";
      t.password = "secret";
      t.registrar = "127.0.0.1:5070";
      t.uuid = "urn:uuid:0f0e";
      t.fraction = "128";
      t.minimum = "10";
      start_trunk_registration(t);
    }
    EXPECT_EQ(next_status(), "200 OK | 1800 s");
    {
      // Keep-alives on the pinned flow: a STUN Binding Request, then the
      // four zero bytes of a run whose kind was taken away.
      engine_lock lock;
      trunk& t = srvtrunks()[str("5")];
      EXPECT_TRUE(t.flow_transport.is_udp());
      t.keepalive_method = 2;
      t.keepalive_interval = 2;
      send_keep_alive(t.name);
      EXPECT_TRUE(t.keepalive_timer.pending());  // every 2 s
      t.keepalive_timer.clear();                 // as when the timer runs
      t.keepalive_method = 0;
      send_keep_alive(t.name);
      EXPECT_FALSE(t.keepalive_timer.pending());
      refresh_procedure(str("5"));
    }
    EXPECT_EQ(next_status(), "403 Forbidden | Registration failed, retry after 60 seconds");
    peer.thread.join();
  }
  for (char const* line : {"first REGISTER True True True outbound True 3600", "second True",
                           "stun 00010008 28 0003000400000000", "zeros 00000000", "third True", "done"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

  engine_lock lock;
  srvtrunks().clear();
  trunk_call_ids().clear();
  trunk_lines().clear();
  trunk_hook.reset();
  lync_transport_hook.reset();
  registrar_hook.reset();
  clear_soap_queues();
}

}  // namespace
}  // namespace vantrel
