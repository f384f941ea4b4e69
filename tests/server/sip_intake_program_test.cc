// SIP intake of the whole program under the traffic of busy offices, in a
// private network namespace: TCP phones that find every connection slot
// taken, honest phones and password guessers at the black list, new calls
// over the limit, answers to a Via that names another host, and a repeated
// REGISTER challenged as the first time.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Domain "localhost" with extension 100 (password "secret100").
void write_office(std::string const& dir, std::string const& settings) {
  write_localhost(dir);
  write_extension(dir, 1, "100", "secret100", 2);
  write_pbx_settings(dir, "<log_event_sip>9</log_event_sip><log_event_general>9</log_event_general>" +
                          settings);
}

// 150 idle connections from 127.0.0.5 (more than the 100 slots of
// `sip_threads`, all begun at once), then a phone at 127.0.0.1 connects and
// registers over TCP.
char const idle_flood[] = R"PY(
import socket, time
idle = []
for i in range(150):
    s = socket.socket()
    s.bind(('127.0.0.5', 0))
    s.setblocking(False)
    s.connect_ex(('127.0.0.1', 5060))
    idle.append(s)
time.sleep(2)
p = socket.socket()
p.bind(('127.0.0.1', 0))
p.settimeout(4)
p.connect(('127.0.0.1', 5060))
port = p.getsockname()[1]
p.sendall(('REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:%d;branch=z9hG4bK-tcp1\r\n'
           'From: <sip:100@localhost>;tag=t1\r\nTo: <sip:100@localhost>\r\nCall-ID: tcp-phone-1\r\n'
           'CSeq: 1 REGISTER\r\nContact: <sip:100@127.0.0.1:%d;transport=tcp>\r\nExpires: 60\r\n'
           'Content-Length: 0\r\n\r\n' % (port, port)).encode())
try:
    print('answer', p.recv(65535).split(b'\r\n')[0].decode())
except socket.timeout:
    print('no answer')
)PY";

// Regression: idle connections of one address held every connection slot
// (and the listener took 2 connections a second behind a queue of 10), so a
// phone's TCP REGISTER got no answer.
TEST(sip_intake_program, tcp_phone_gets_in_while_idle_connections_hold_every_slot) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_office(f.dir, "");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const out = python_in(f, "idle_flood", idle_flood, 20);
  EXPECT_NE(out.find("answer SIP/2.0 401"), std::string::npos) << out << f.output();
  EXPECT_NE(f.output().find("closed to make room for 127.0.0.1"), std::string::npos);
}

// Thirty phones behind one address (127.0.0.6) register at once with
// Digest; then a guesser at 127.0.0.7 tries wrong passwords until it gets
// no answer; then the office registers again.
char const office_and_guesser[] = R"PY(
import socket, hashlib, re
def md5(t):
    return hashlib.md5(t.encode()).hexdigest()
def register(s, user, call_id, cseq, auth=''):
    host, port = s.getsockname()
    s.sendto(('REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/UDP %s:%d;branch=z9hG4bK-%s-%d;rport\r\n'
              'From: <sip:%s@localhost>;tag=f%s\r\nTo: <sip:%s@localhost>\r\nCall-ID: %s\r\n'
              'CSeq: %d REGISTER\r\nContact: <sip:%s@%s:%d>\r\nExpires: 120\r\n%s'
              'Content-Length: 0\r\n\r\n' % (host, port, call_id, cseq, user, call_id, user, call_id,
                                             cseq, user, host, port, auth)).encode(), ('127.0.0.1', 5060))
def answer(s):
    try:
        return s.recv(65535).decode('latin-1')
    except socket.timeout:
        return ''
def credentials(user, password, text):
    nonce = re.search('nonce="([^"]*)"', text).group(1)
    response = md5(md5('%s:localhost:%s' % (user, password)) + ':' + nonce + ':' + md5('REGISTER:sip:localhost'))
    return ('Authorization: Digest username="%s",realm="localhost",nonce="%s",uri="sip:localhost",'
            'response="%s",algorithm=MD5\r\n' % (user, nonce, response))
phones = []
for i in range(30):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.6', 0))
    s.settimeout(2)
    phones.append(s)
for i, s in enumerate(phones):
    register(s, str(100 + i), 'office-%d' % i, 1)
challenges = [answer(s) for s in phones]
for i, s in enumerate(phones):
    if challenges[i].startswith('SIP/2.0 401'):
        user = str(100 + i)
        register(s, user, 'office-%d' % i, 2, credentials(user, 'secret' + user, challenges[i]))
print('office registered', sum(1 for s in phones if answer(s).startswith('SIP/2.0 200')))
g = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
g.bind(('127.0.0.7', 0))
g.settimeout(1)
answered = 0
for n in range(200):
    register(g, '100', 'guess-%d' % n, 1)
    text = answer(g)
    if not text.startswith('SIP/2.0 401'):
        break
    register(g, '100', 'guess-%d' % n, 2, credentials('100', 'guess%d' % n, text))
    if not answer(g).startswith('SIP/2.0 401'):
        break
    answered += 1
print('wrong passwords answered', answered)
register(phones[0], '100', 'office-again', 1)
print('office afterwards', answer(phones[0]).split('\r\n')[0])
)PY";

// Regression: every request counted as a failed attempt until one
// authenticated, so the phones of an office behind one address were
// black-listed for an hour; wrong passwords must still black-list at once.
TEST(sip_intake_program, honest_phones_behind_one_address_are_not_black_listed) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  for (int i = 0; i < 30; i++)
    write_extension(f.dir, i + 1, std::to_string(100 + i), "secret" + std::to_string(100 + i), 31);
  write_pbx_settings(f.dir, "<log_event_sip>9</log_event_sip>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const out = python_in(f, "office_and_guesser", office_and_guesser, 30);
  EXPECT_NE(out.find("office registered 30"), std::string::npos) << out;
  // The default blacklist_attempts (10): the tenth wrong answer is the last
  // that is answered.
  EXPECT_NE(out.find("wrong passwords answered 10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("office afterwards SIP/2.0 401"), std::string::npos) << out;
  EXPECT_NE(f.output().find("Traffic from 127.0.0.7 ignored"), std::string::npos);
  if (HasFailure()) ADD_FAILURE() << f.output();
}

// Twelve callers at 127.0.0.8 (more than `blacklist_attempts`) are
// challenged; a one-second call limit ends each port before its caller
// acknowledges and answers the challenge, as a busy exchange may; then one
// more call from that address.
char const late_answers[] = R"PY(
import hashlib, re, select, socket, time
CALLS = 12
def md5(t):
    return hashlib.md5(t.encode()).hexdigest()
def send(s, n, method, cseq, to='<sip:101@localhost>', auth=''):
    host, port = s.getsockname()
    branch = 'z9hG4bK-late-%d-%d%s' % (n, cseq, '-ack' if method == 'ACK' else '')
    s.sendto(('%s sip:101@localhost SIP/2.0\r\nVia: SIP/2.0/UDP %s:%d;branch=%s;rport\r\n'
              'From: <sip:100@localhost>;tag=late%d\r\nTo: %s\r\nCall-ID: late-%d\r\n'
              'CSeq: %d %s\r\nContact: <sip:100@%s:%d>\r\nMax-Forwards: 70\r\n%s'
              'Content-Length: 0\r\n\r\n'
              % (method, host, port, branch, n, to, n, cseq, method, host, port, auth)).encode(),
             ('127.0.0.1', 5060))
def header(text, name):
    line = [l for l in text.split('\r\n') if l.lower().startswith(name + ':')][0]
    return line.split(':', 1)[1].strip()
def collect(socks, seconds):
    got = []
    end = time.time() + seconds
    while time.time() < end:
        ready = select.select(socks, [], [], max(0.0, end - time.time()))[0]
        for s in ready:
            text = s.recv(65535).decode('latin-1')
            got.append((socks.index(s), text))
    return got
def credentials(text):
    nonce = re.search('nonce="([^"]*)"', text).group(1)
    response = md5(md5('100:localhost:secret100') + ':' + nonce + ':' +
                   md5('INVITE:sip:101@localhost'))
    return ('Authorization: Digest username="100",realm="localhost",nonce="%s",'
            'uri="sip:101@localhost",response="%s",algorithm=MD5\r\n' % (nonce, response))
socks = []
for n in range(CALLS):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.8', 0))
    socks.append(s)
    send(s, n, 'INVITE', 1)
challenge = {}
for n, text in collect(socks, 1):
    if text.startswith('SIP/2.0 401') and n not in challenge:
        challenge[n] = text
print('challenged', len(challenge))
# The call limit of one second ends each challenged port before its caller
# acknowledges the challenge and answers it.
time.sleep(1.3)
for n in sorted(challenge):
    send(socks[n], n, 'ACK', 1, header(challenge[n], 'to'))
    send(socks[n], n, 'INVITE', 2, auth=credentials(challenge[n]))
answers = collect(socks, 0.6)
finals = dict((n, t.split(' ')[1]) for n, t in answers
              if header(t, 'cseq') == '2 INVITE' and not t.startswith('SIP/2.0 1'))
print('credentials refused', sum(1 for code in finals.values() if code == '401'))
print('credentials taken', sum(1 for code in finals.values() if code != '401'))
# The address is still served: a new call is challenged, not ignored.
send(socks[0], 99, 'INVITE', 1)
print('afterwards', [t.split('\r\n')[0] for n, t in collect(socks[:1], 1)
                     if header(t, 'call-id') == 'late-99'][-1:])
)PY";

// Regression: a caller whose answer to a challenge came after its port was
// released met a new port that had issued no nonce, got a fresh challenge
// and counted as a failed login, so a busy exchange black-listed honest
// callers.
TEST(sip_intake_program, late_answers_to_a_call_challenge_are_no_failed_logins) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_office(f.dir,
               "<max_call_duration>1</max_call_duration><max_udp_invite>100</max_udp_invite>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const out = python_in(f, "late_answers", late_answers, 20);
  EXPECT_NE(out.find("challenged 12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("credentials refused 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("credentials taken 12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("afterwards ['SIP/2.0 401 Authentication Required']"), std::string::npos)
      << out;
  EXPECT_EQ(f.output().find("Traffic from 127.0.0.8 ignored"), std::string::npos);
  if (HasFailure()) ADD_FAILURE() << f.output();
}

// Six new calls within a few milliseconds; every answer's status line and
// Retry-After, once per call (the answers are repeated until an ACK).
char const call_burst[] = R"PY(
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
port = s.getsockname()[1]
for n in range(6):
    s.sendto(('INVITE sip:100@localhost SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-burst-%d\r\n'
              'From: <sip:200@localhost>;tag=b%d\r\nTo: <sip:100@localhost>\r\nCall-ID: burst-%d\r\n'
              'CSeq: 1 INVITE\r\nContact: <sip:200@127.0.0.1:%d>\r\nContent-Length: 0\r\n\r\n'
              % (port, n, n, n, port)).encode(), ('127.0.0.1', 5060))
s.settimeout(0.3)
end = time.time() + 2
printed = set()
while time.time() < end:
    try:
        lines = s.recv(65535).decode('latin-1').split('\r\n')
    except socket.timeout:
        continue
    retry = [l for l in lines if l.lower().startswith('retry-after:')]
    call = [l for l in lines if l.lower().startswith('call-id:')]
    seen = (call[0] if call else '', lines[0], retry[0] if retry else '')
    if seen not in printed:
        printed.add(seen)
        print(seen[1], seen[2])
)PY";

// Regression: a new call over the limit got 501 "Temporarily Unavailable",
// which tells phones never to try again.
TEST(sip_intake_program, new_calls_over_the_limit_get_503_with_retry_after) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_office(f.dir, "<max_udp_invite>2</max_udp_invite>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const out = python_in(f, "call_burst", call_burst, 20);
  // Three of the six are over the limit; on a loaded machine the burst may
  // take longer than the window's second, and the window then takes more.
  int const refused = count_of(out, "SIP/2.0 503 Service Unavailable Retry-After: 2");
  EXPECT_GE(refused, 1) << out;
  EXPECT_LE(refused, 3) << out;
  EXPECT_EQ(out.find("SIP/2.0 501"), std::string::npos) << out;
  // The three refusals, one after the other, may fold into one line and
  // the count of the line's occurrences, written when another line follows:
  // the stop's lines do.
  server.stop(SIGTERM);
  std::istringstream log(f.output());
  int refusals = 0;
  bool after_refusal = false;
  for (std::string line; std::getline(log, line);) {
    int repeated = 0;
    if (line.find("DoS protection: Not accepting more calls") != std::string::npos) {
      refusals++;
      after_refusal = true;
    } else if (after_refusal &&
               sscanf(line.c_str(), "[%*d] %*d: Last message repeated %d times", &repeated) == 1) {
      refusals += repeated - 1;
      after_refusal = false;
    } else {
      after_refusal = false;
    }
  }
  EXPECT_EQ(refusals, refused) << f.output();
}

// Requests over UDP whose top Via names another host (and claims another
// transport, or none with rport): each answer's status line, or "none".
char const other_host_vias[] = R"PY(
import socket
vias = ['SIP/2.0/TCP host1.example.com;branch=z9hG4bK-via1',
        'SIP/2.0/UDP host2.example.com:5999;branch=z9hG4bK-via2;rport',
        'SIP/2.0/UDP 192.0.2.44;branch=z9hG4bK-via3']
for n, via in enumerate(vias):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    s.settimeout(2)
    s.sendto(('FOO sip:100@localhost SIP/2.0\r\nVia: %s\r\nFrom: <sip:200@localhost>;tag=v%d\r\n'
              'To: <sip:100@localhost>\r\nCall-ID: via-%d\r\nCSeq: 1 FOO\r\nMax-Forwards: 70\r\n'
              'Content-Length: 0\r\n\r\n' % (via, n, n)).encode(), ('127.0.0.1', 5060))
    try:
        lines = s.recv(65535).decode('latin-1').split('\r\n')
        print(n, lines[0], [l for l in lines if l.lower().startswith('via:')][0])
    except socket.timeout:
        print(n, 'none')
)PY";

// Regression: answers over UDP to a request whose Via named another host
// with another transport went to a connection that never existed (RFC 3261
// §18.2.1 and §18.2.2: received is added and the answer goes to the source).
TEST(sip_intake_program, answers_over_udp_go_to_the_source_whatever_the_via_names) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_office(f.dir, "");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const out = python_in(f, "other_host_vias", other_host_vias, 20);
  EXPECT_NE(out.find("0 SIP/2.0 501 Not Supported Via: "), std::string::npos) << out;
  EXPECT_NE(out.find(" host1.example.com;branch=z9hG4bK-via1;rport="), std::string::npos) << out;
  EXPECT_NE(out.find(";received=127.0.0.1"), std::string::npos) << out;
  EXPECT_NE(out.find("1 SIP/2.0 501 Not Supported"), std::string::npos) << out;
  EXPECT_NE(out.find("2 SIP/2.0 501 Not Supported"), std::string::npos) << out;
}

// A phone whose challenge came late sends its REGISTER again (the same
// datagram: same branch and CSeq), then answers the first challenge.
char const repeated_register[] = R"PY(
import socket, hashlib, re
def md5(t):
    return hashlib.md5(t.encode()).hexdigest()
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
s.settimeout(3)
host, port = s.getsockname()
def register(cseq, branch, auth=''):
    return ('REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/UDP %s:%d;branch=z9hG4bK-%s;rport\r\n'
            'From: <sip:100@localhost>;tag=rr1\r\nTo: <sip:100@localhost>\r\nCall-ID: repeated-1\r\n'
            'CSeq: %d REGISTER\r\nContact: <sip:100@%s:%d>\r\nExpires: 120\r\n%s'
            'Content-Length: 0\r\n\r\n' % (host, port, branch, cseq, host, port, auth)).encode()
def answer():
    try:
        return s.recv(65535).decode('latin-1')
    except socket.timeout:
        return ''
first = register(1, 'rep-1')
s.sendto(first, ('127.0.0.1', 5060))
a = answer()
s.sendto(first, ('127.0.0.1', 5060))
b = answer()
print('challenges', a.split('\r\n')[0], 'same' if a == b else 'differ:\n' + a + b)
nonce = re.search('nonce="([^"]*)"', a).group(1) if 'nonce="' in a else ''
response = md5(md5('100:localhost:secret100') + ':' + nonce + ':' + md5('REGISTER:sip:localhost'))
s.sendto(register(2, 'rep-2', 'Authorization: Digest username="100",realm="localhost",nonce="%s",'
                  'uri="sip:localhost",response="%s",algorithm=MD5\r\n' % (nonce, response)),
         ('127.0.0.1', 5060))
print('registered', answer().split('\r\n')[0])
)PY";

// Regression: a REGISTER sent again (its challenge came late) was
// challenged with a new nonce, so a client that tells repetitions by their
// text (a load generator without a transaction layer) took the second 401
// for a new answer and gave up the registration.
TEST(sip_intake_program, a_repeated_register_gets_the_same_challenge) {
  if (!usable() || system("python3 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_office(f.dir, "");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const out = python_in(f, "repeated_register", repeated_register, 20);
  EXPECT_NE(out.find("challenges SIP/2.0 401 Authentication Required same\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("registered SIP/2.0 200 Ok"), std::string::npos) << out << f.output();
}

}  // namespace
}  // namespace vantrel
