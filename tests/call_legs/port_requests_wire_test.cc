// An incoming call on the wire: a python3 caller over UDP on loopback in a
// private network namespace, the real SIP thread, request dispatch and call
// ports, and this test in the place of call control. The caller sees one
// 100, a 180 and a 183 that ask for PRACK with RSeq 1 and then 2 (the 183
// with the description), the 200 with the description after its PRACKs,
// the exchange's new offer in the dialog (a re-INVITE with the answers'
// headers), and the 200 to its BYE with a Contact.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "call_legs/answers.h"
#include "call_legs/call_port.h"
#include "call_legs/hooks.h"
#include "call_legs/install.h"
#include "call_legs/port_requests.h"
#include "call_legs/port_table.h"
#include "call_legs/session_hooks.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/fields.h"
#include "engine_control/queues.h"
#include "media/codecs/codec_numbers.h"
#include "sip/transport/request_dispatch.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

char const caller[] = R"PY(
import os, socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 5080))
s.settimeout(8)
open(DIR + '/ready', 'w').close()

def header(text, name):
    for line in text.split('\r\n')[1:]:
        if not line:
            break
        n, _, v = line.partition(':')
        if n.strip().lower() == name:
            return v.strip()
    return ''

def body(text):
    return text.partition('\r\n\r\n')[2]

sdp = ('v=0\r\no=- 7 7 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n'
       'm=audio 40000 RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n'
       'a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n')

def request(method, cseq, to_tag='', extra='', content=''):
    to = '<sip:bob@127.0.0.1>' + (';tag=' + to_tag if to_tag else '')
    text = (method + ' sip:bob@127.0.0.1:5060 SIP/2.0\r\n'
            'Via: SIP/2.0/UDP 127.0.0.1:5080;branch=z9hG4bK-w' + str(cseq) + method + ';rport\r\n'
            'Max-Forwards: 70\r\nFrom: <sip:alice@127.0.0.1>;tag=a1\r\nTo: ' + to + '\r\n'
            'Call-ID: wire-1\r\nCSeq: ' + str(cseq) + ' ' + method + '\r\n'
            'Contact: <sip:alice@127.0.0.1:5080>\r\n' + extra)
    if content:
        text += 'Content-Type: application/sdp\r\n'
    text += 'Content-Length: ' + str(len(content)) + '\r\n\r\n' + content
    s.sendto(text.encode(), ('127.0.0.1', 5060))

# The next response with that code and CSeq method; others are counted.
seen = []
def expect(code, method):
    while True:
        text = s.recvfrom(65535)[0].decode('latin-1')
        first = text.split('\r\n')[0].split()
        got = (int(first[1]), header(text, 'cseq').split()[1])
        seen.append(got)
        if got == (code, method):
            return text

request('INVITE', 1, extra='Supported: 100rel\r\n', content=sdp)
t = expect(100, 'INVITE')
print('trying', seen.count((100, 'INVITE')))
r = expect(180, 'INVITE')
tag = header(r, 'to').split('tag=')[1]
print('180', header(r, 'require'), header(r, 'rseq'), len(body(r)))
request('PRACK', 2, tag, 'RAck: ' + header(r, 'rseq') + ' 1 INVITE\r\n')
expect(200, 'PRACK')
open(DIR + '/prack1', 'w').close()
r = expect(183, 'INVITE')
print('183', header(r, 'require'), header(r, 'rseq'), 'm=audio' in body(r))
request('PRACK', 3, tag, 'RAck: ' + header(r, 'rseq') + ' 1 INVITE\r\n')
expect(200, 'PRACK')
open(DIR + '/prack2', 'w').close()
r = expect(200, 'INVITE')
print('200', 'm=audio' in body(r), header(r, 'contact') != '')
request('ACK', 1, tag)
open(DIR + '/acked', 'w').close()

# The exchange's new offer in the dialog (its 200s repeated meanwhile are
# passed over); answered with 200, and acknowledged.
def next_request():
    while True:
        text = s.recvfrom(65535)[0].decode('latin-1')
        if not text.startswith('SIP/2.0'):
            return text

r = next_request()
print('offer', r.split(' ')[0], header(r, 'cseq').split()[1], header(r, 'content-type'),
      header(r, 'to').endswith('tag=a1'), header(r, 'from').endswith('tag=' + tag),
      'UPDATE' in header(r, 'allow'), header(r, 'user-agent').endswith('/5.1.1'), 'm=audio' in body(r))
answer = 'SIP/2.0 200 OK\r\n'
for name in ('via', 'from', 'to', 'call-id', 'cseq'):
    answer += name + ': ' + header(r, name) + '\r\n'
answer += ('Contact: <sip:alice@127.0.0.1:5080>\r\nContent-Type: application/sdp\r\n'
           'Content-Length: ' + str(len(sdp)) + '\r\n\r\n' + sdp)
s.sendto(answer.encode(), ('127.0.0.1', 5060))
number = header(r, 'cseq').split()[0]
r = next_request()
print('ack', r.split(' ')[0], header(r, 'cseq') == number + ' ACK')
request('BYE', 4, tag)
r = expect(200, 'BYE')
print('bye', header(r, 'contact') != '', header(r, 'user-agent').endswith('/5.1.1'))
print('trying total', seen.count((100, 'INVITE')), '180 total', seen.count((180, 'INVITE')))
print('done')
)PY";

struct joined_thread {
  std::thread thread;
  ~joined_thread() {
    if (thread.joinable()) thread.join();
  }
};

// The next event of that name (others are passed over), its fields.
std::string next_event(char const* name, std::string const& field) {
  std::string const open = std::string("<sns:") + name + ">";
  std::string const close = std::string("</sns:") + name + ">";
  std::string value;
  eventually([&] {
    for (str e = take_event_text(); !e.empty(); e = take_event_text()) {
      std::string const t = s(e);
      size_t const b = t.find(open);
      if (b == std::string::npos) continue;
      size_t const end = t.find(close, b);
      std::string const content = t.substr(b + open.size(), end - b - open.size());
      value = s(soap_fields(str(content.c_str())).text(field.c_str()));
      return true;
    }
    return false;
  });
  return value;
}

TEST(port_requests_wire, incoming_call_with_reliable_provisional_answers) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("5060", "", "");
  testing_config::temp_workdir dir;
  testing_config::start_log_capture();
  codec_registry_reset();
  default_codec_map.clear();
  ctrl_write_setting(setting::codec_preference, str("0 8"));
  init_codec_table();
  clear_soap_queues();
  new_call_rate_reset();
  {
    engine_lock lock;
    reset_call_port_table();
  }
  install_call_legs_hooks();

  std::string const program = "DIR = '" + dir.path + "'\n" + caller;
  std::string out;
  joined_thread peer{std::thread([&] { out = python(program, 30); })};
  {
    sip_thread_runner sip_thread;
    if (!eventually([&] { return access((dir.path + "/ready").c_str(), F_OK) == 0; }, 15000)) {
      peer.thread.join();
      FAIL() << "the caller did not start:\n" << out;
    }
    int const index = std::stoi("0" + next_event("GetDialogPolicy", "Call-ID"));
    {
      engine_lock lock;
      set_dialog_policy_input policy;
      policy.found = 1;
      policy.trunk = 1;  // a caller without credentials
      EXPECT_EQ(set_dialog_policy(*get_call_port(index), policy), 1);
    }
    EXPECT_EQ(next_event("GetDialogState", "SIP-ID"), "wire-1");
    {
      engine_lock lock;
      call_port& p = *get_call_port(index);
      p.state_known = 1;
      p.ring_180 = 1;
      set_state_code(p, 180, str("Ringing"));
    }
    EXPECT_TRUE(eventually([&] { return access((dir.path + "/prack1").c_str(), F_OK) == 0; }));
    {
      engine_lock lock;
      call_port& p = *get_call_port(index);
      p.ring_180 = 0;
      set_state_code(p, 183, str("Session Progress"));
    }
    EXPECT_TRUE(eventually([&] { return access((dir.path + "/prack2").c_str(), F_OK) == 0; }));
    {
      engine_lock lock;
      set_state_code(*get_call_port(index), 200, str("Ok"));
    }
    // Once the 200 is acknowledged, a new offer (as a re-INVITE on a peer
    // without UPDATE) goes out through the installed session entry.
    EXPECT_TRUE(eventually([&] { return access((dir.path + "/acked").c_str(), F_OK) == 0; }));
    {
      engine_lock lock;
      call_port& p = *get_call_port(index);
      call_hook(legs_session_hook, &legs_session_hooks::send_dialog_request, p, str("INVITE"), p.local_sdp);
    }
    EXPECT_EQ(next_event("DialogHangup", "Reason"), "bye");
    peer.thread.join();
    engine_lock lock;
    EXPECT_TRUE(get_call_port(index)->empty());  // the dispatcher released it after the BYE
  }
  for (char const* line : {"trying 1", "180 100rel 1 0", "183 100rel 2 True", "200 True True",
                           "offer INVITE INVITE application/sdp True True True True True", "ack ACK True",
                           "bye True True", "trying total 1 180 total 1", "done"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

  engine_lock lock;
  call_leg_hook.reset();
  legs_sender_hook.reset();
  legs_session_hook.reset();
  reset_call_port_table();
  clear_soap_queues();
}

}  // namespace
}  // namespace vantrel
