// Calls out through a trunk, through the whole program in a private network
// namespace: extension 100 registers, dials 95551234, the domain's dial plan
// sends 9* to the gateway trunk "carrier" at 127.0.0.2:5080 with the 9
// stripped, a python3 gateway there answers, the caller hears the answer and
// hangs up, and the BYE reaches the gateway.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The gateway: answers the first INVITE with 100, 180 and 200 (SDP), repeats
// the 200 until the ACK, answers the BYE, and prints what it saw.
char const gateway[] = R"PY(
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.2', 5080))
s.settimeout(0.5)
def header(lines, name):
    for l in lines[1:]:
        n, _, v = l.partition(':')
        if n.strip().lower() == name:
            return v.strip()
    return ''
def answer(lines, code, phrase, body=''):
    kept = [l for l in lines[1:] if l.split(':')[0].strip().lower() in ('via', 'from', 'call-id', 'cseq')]
    to = header(lines, 'to')
    if ';tag=' not in to:
        to += ';tag=gw77'
    extra = 'Content-Type: application/sdp\r\n' if body else ''
    return ('SIP/2.0 %d %s\r\n' % (code, phrase) + '\r\n'.join(kept) + '\r\nTo: ' + to +
            '\r\nContact: <sip:gw@127.0.0.2:5080>\r\n' + extra +
            'Content-Length: %d\r\n\r\n' % len(body) + body).encode()
sdp = 'v=0\r\no=gw 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n'
invite = None
peer = None
acked = False
end = time.time() + 20
while time.time() < end:
    try:
        data, src = s.recvfrom(65535)
    except socket.timeout:
        if invite and not acked:
            s.sendto(answer(invite, 200, 'OK', sdp), peer)
        continue
    lines = data.decode('latin-1').split('\r\n\r\n')[0].split('\r\n')
    method = lines[0].split(' ')[0]
    if method == 'INVITE':
        if invite is None:
            print('invite', lines[0])
            print('from', header(lines, 'from'))
            print('to', header(lines, 'to'))
        invite, peer = lines, src
        s.sendto(answer(lines, 100, 'Trying'), src)
        s.sendto(answer(lines, 180, 'Ringing'), src)
        s.sendto(answer(lines, 200, 'OK', sdp), src)
    elif method == 'ACK':
        if not acked:
            print('ack')
        acked = True
    elif method == 'BYE':
        print('bye')
        s.sendto(answer(lines, 200, 'OK'), src)
        break
    elif method == 'CANCEL':
        print('cancel')
        s.sendto(answer(lines, 200, 'OK'), src)
)PY";

// The gateway trunk "carrier" at 127.0.0.2:5080.
char const gateway_trunk[] =
    "<name>carrier</name><type>gateway</type><domain>1</domain>"
    "<reg_registrar>127.0.0.2:5080</reg_registrar>";

// The folder: domain "localhost" with dial plan 1 as its default, extension
// 100, the trunk row and the plan's one entry 9* -> * to it; with `co_line`,
// the trunk has one CO line "line1" that puts line=7 into the Request-URI of
// the calls it carries.
void write_trunk_rows(std::string const& dir, std::string const& trunk, bool co_line) {
  write_localhost(dir, "<default_dialplan>1</default_dialplan>");
  write_extension(dir, 1, "100", "secret100", co_line ? 3 : 2);
  write_row(dir, "trunks", 1, trunk, 2);
  if (co_line) {
    write_row(dir, "users", 2, "<alias>2</alias><domain>1</domain><type>colines</type><id>1</id>", 3);
    write_row(dir, "user_alias", 2, "<user>2</user><domain>1</domain><name>line1</name>", 3);
    write_row(dir, "colines", 1, "<trunk>1</trunk><on>line</on><ov>7</ov><oh>ruri</oh>", 2);
  }
  write_row(dir, "dial_plan", 1, "<name>Outbound</name><domain>1</domain>", 2);
  write_row(dir, "dial_plan_entry", 1,
            "<id>1</id><preference>100</preference><trunk>1</trunk><pattern>9*</pattern>"
            "<replacement>*</replacement>",
            2);
  write_pbx_settings(dir,
                 "<ring180>true</ring180><log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>"
                 "<log_event_trunk>9</log_event_trunk><log_event_general>9</log_event_general>");
}

// The caller's scenario for a number: 100 calls it and hangs up after the
// answer.
sipp_run call_number(fixture const& f, std::string const& number) {
  return sipp(f, "uac" + number, "call_uac.xml",
              {{"sip:40@localhost", "sip:" + number + "@localhost"},
               {"<sip:41@localhost>", "<sip:100@localhost>"},
               {"sip:41@", "sip:100@"},
               {"username=41 password=secret41", "username=100 password=secret100"},
               {"<!-- HANGUP -->", hangup(true, "[last_From:]", "[last_To:]")}},
              5072, "127.0.0.1:5060 -timeout 20 -timeout_error -recv_timeout 8000");
}

// Extension 100 registers and calls 95551234 while the gateway answers:
// what the gateway saw, and the messages of the caller checked.
std::string call_out(fixture const& f) {
  sipp_run const reg = register_phone(f, "100", 5072);
  EXPECT_EQ(reg.status, 0) << reg.messages;
  std::string seen;
  std::thread gw([&] { seen = python_in(f, "gateway", gateway, 25); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sipp_run const caller = call_number(f, "95551234");
  gw.join();
  std::string missing;
  EXPECT_NE(seen.find("from <sip:100@localhost;user=phone>;tag="), std::string::npos) << seen;
  EXPECT_TRUE(in_order(seen, {"invite", "ack", "bye"}, missing)) << "missing " << missing << "\n"
                                                                 << seen;
  EXPECT_EQ(caller.status, 0) << caller.messages;
  // The gateway's 180 and 200 leave back to back; when both are in before
  // the caller's leg is told of the ringing, only the answer is relayed.
  EXPECT_TRUE(in_order(caller.messages,
                       {"SIP/2.0 100", "SIP/2.0 200", "Content-Type: application/sdp",
                        "ACK sip:", "BYE sip:", "SIP/2.0 200"},
                       missing))
      << "missing " << missing << "\n"
      << caller.messages;
  // Both legs are gone after the hang-up.
  int removed = 0;
  for (int i = 0; i < 50 && (removed = count_of(f.output(), "Remove leg ")) < 2; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(removed, 2);
  return seen;
}

TEST(trunk_call_program, extension_calls_out_through_a_gateway_trunk) {
  if (!usable() || system("command -v sipp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and sipp";
  struct {
    bool co_line;
    char const* request_line;
  } const cases[] = {
      {false, "invite INVITE sip:5551234@127.0.0.2:5080;user=phone SIP/2.0"},
      {true, "invite INVITE sip:5551234@127.0.0.2:5080;user=phone;line=7 SIP/2.0"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.co_line ? "through a CO line" : "no CO line");
    fixture f;
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    write_trunk_rows(f.dir, gateway_trunk, c.co_line);
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    // The dial plan's replacement with the 9 taken off is the Request-URI.
    std::string const seen = call_out(f);
    EXPECT_NE(seen.find(c.request_line), std::string::npos) << seen;
    if (HasFailure()) ADD_FAILURE() << f.output();
  }
}

// Regression: the caller number of the extension did not reach the trunk;
// From and P-Asserted-Identity carried the extension's own number. 100's
// outbound caller number is 9785550100 (domain in country 1, area 978) and
// SIPp answers as the carrier at 127.0.0.1:5080: through the trunk "auto"
// (no number form, so the North American one) the number leaves as
// 9785550100, through "plus" as +19785550100, in From and in
// P-Asserted-Identity (the trunks' templates: the defaults and one for the
// asserted identity; a trunk whose From template is set keeps them all at
// start-up).
TEST(trunk_call_program, the_caller_number_leaves_in_from_and_asserted_identity) {
  if (!usable() || system("command -v sipp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and sipp";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  std::string const templates = "<hru>{request-uri}</hru><hf>{from}</hf><ht>{to}</ht>";
  write_trunk_rows(f.dir,
                   "<name>auto</name><type>gateway</type><domain>1</domain>"
                   "<reg_registrar>127.0.0.1:5080</reg_registrar>" + templates +
                       "<hpai>&lt;{from-uri}&gt;</hpai>",
                   false);
  write_localhost(f.dir, "<default_dialplan>1</default_dialplan><country_code>1</country_code>"
                         "<area_code>978</area_code>");
  write_row(f.dir, "users", 1,
            "<alias>1</alias><domain>1</domain><type>extensions</type><id>1</id>"
            "<ani>9785550100</ani>",
            2);
  write_row(f.dir, "trunks", 2,
            "<name>plus</name><type>gateway</type><domain>1</domain><glob>plus</glob>"
            "<reg_registrar>127.0.0.1:5080</reg_registrar>" + templates + "<hpai>{from}</hpai>",
            3);
  write_row(f.dir, "dial_plan_entry", 2,
            "<id>1</id><preference>90</preference><trunk>2</trunk><pattern>8*</pattern>"
            "<replacement>*</replacement>",
            3);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  sipp_run const reg = register_phone(f, "100", 5072);
  ASSERT_EQ(reg.status, 0) << reg.messages;
  struct {
    char const* dialled;
    char const* number;
  } const cases[] = {{"95551234", "9785550100"}, {"85551234", "+19785550100"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.dialled);
    sipp_run carrier;
    std::thread uas([&] {
      carrier = sipp(f, std::string("carrier") + c.dialled, "call_uas.xml",
                     {{"<!-- HANGUP -->", hangup(false, "", "")}}, 5080,
                     "-timeout 20 -timeout_error");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sipp_run const caller = call_number(f, c.dialled);
    uas.join();
    EXPECT_EQ(caller.status, 0) << caller.messages;
    EXPECT_EQ(carrier.status, 0) << carrier.messages;
    std::string const identity = std::string("<sip:") + c.number + "@localhost;user=phone>";
    EXPECT_NE(carrier.messages.find("From: " + identity + ";tag="), std::string::npos)
        << carrier.messages;
    EXPECT_NE(carrier.messages.find("P-Asserted-Identity: " + identity + "\r\n"),
              std::string::npos)
        << carrier.messages;
  }
  if (HasFailure()) ADD_FAILURE() << f.output();
}

// A registering trunk at kamailio: the trunk registers with Digest, then the
// call goes to kamailio with the trunk's credentials (407 answered) and on
// to the gateway; ACK and BYE follow kamailio's Record-Route.
TEST(trunk_call_program, registers_at_kamailio_and_calls_through_it) {
  if (!usable() || system("command -v sipp >/dev/null 2>&1") != 0 ||
      system("command -v kamailio >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, sipp and kamailio";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_trunk_rows(f.dir,
                   "<name>carrier</name><type>register</type><domain>1</domain>"
                   "<reg_account>carrier1</reg_account><reg_registrar>127.0.0.3:5090</reg_registrar>"
                   "<reg_pass>trunksecret</reg_pass>",
                   false);
  peer_process kamailio(f,
                        {"kamailio", "-f", std::string(VANTREL_TEST_DATA) + "/kamailio/trunk_proxy.cfg",
                         "-DD", "-E", "-w", f.base.path, "-Y", f.base.path},
                        f.base.path + "/kamailio-output.txt");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(kamailio.wait_for("registered sip:carrier1@", 15)) << kamailio.output() << f.output();
  // The trunk's status reaches the control half right after the 200.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string const seen = call_out(f);
  EXPECT_NE(seen.find("invite INVITE sip:5551234@127.0.0.3:5090;user=phone SIP/2.0"),
            std::string::npos)
      << seen;
  EXPECT_NE(kamailio.output().find("relaying sip:5551234@127.0.0.3:5090"), std::string::npos)
      << kamailio.output();
  if (HasFailure()) ADD_FAILURE() << kamailio.output() << f.output();
}

}  // namespace
}  // namespace vantrel
