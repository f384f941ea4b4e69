// Button lists through the whole program, in a private network namespace:
// extensions 100 and 101 of localhost use the list "Desk", each with a
// python3 phone registered (Digest) from its own port. The domain's
// administrator saves the list from the page; both phones then receive
// their keys ("application/x-buttons" MESSAGE) and a NOTIFY
// "check-sync;reboot=false", and the keys are on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

// Two phones that show keys ("Supported: buttons-Desk"): each registers
// with Digest; once both are and the keys sent at registration are
// answered, "ready" goes to the file named by argv[1]. From then on every
// request is answered with 200 and printed as "<user> <method> <Event or
// Content-Type>", with "with-office" when it carries a key labelled
// Office; the phones end once both have had a check-sync NOTIFY, or after
// 20 s.
char const two_phones[] = R"PY(
import hashlib, random, re, socket, sys, time

def md5(text):
    return hashlib.md5(text.encode()).hexdigest()

def head(lines, name):
    for l in lines[1:]:
        k, _, v = l.partition(':')
        if k.strip().lower() == name:
            return v.strip()
    return ''

def register(s, user, port, auth):
    tag = '%08x' % random.getrandbits(32)
    msg = ('REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK%s;rport\r\n'
           'From: <sip:%s@localhost>;tag=%s\r\nTo: <sip:%s@localhost>\r\nCall-ID: reg%s@phone\r\n'
           'CSeq: %d REGISTER\r\nContact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\nExpires: 60\r\n'
           'Supported: buttons-Desk\r\n'
           '%sContent-Length: 0\r\n\r\n') % (port, tag, user, tag, user, user, 2 if auth else 1,
                                              user, port, auth)
    s.sendto(msg.encode(), ('127.0.0.1', 5060))

def answer(s, lines, src):
    kept = [l for l in lines[1:] if l.split(':')[0].strip().lower() in ('via', 'from', 'to', 'call-id', 'cseq', 'v', 'f', 't', 'i')]
    s.sendto(('SIP/2.0 200 OK\r\n' + '\r\n'.join(kept) + '\r\nContent-Length: 0\r\n\r\n').encode(), src)

phones = {}
for user, port in (('100', 5071), ('101', 5072)):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', port))
    s.settimeout(0.2)
    phones[user] = s
    register(s, user, port, '')
    end = time.time() + 5
    while time.time() < end:
        try:
            data, src = s.recvfrom(65535)
        except socket.timeout:
            continue
        lines = data.decode('latin-1').split('\r\n\r\n')[0].split('\r\n')
        if not lines[0].startswith('SIP/2.0'):
            answer(s, lines, src)
            continue
        code = lines[0].split(' ')[1]
        if code == '401' or code == '407':
            c = head(lines, 'www-authenticate') or head(lines, 'proxy-authenticate')
            f = dict(re.findall(r'(\w+)="?([^",]*)"?', c))
            ha1 = md5('%s:%s:secret%s' % (user, f['realm'], user))
            ha2 = md5('REGISTER:sip:localhost')
            extra = ''
            if 'qop' in f:
                resp = md5('%s:%s:00000001:abcdef:auth:%s' % (ha1, f['nonce'], ha2))
                extra = ', qop=auth, nc=00000001, cnonce="abcdef"'
            else:
                resp = md5('%s:%s:%s' % (ha1, f['nonce'], ha2))
            auth = ('Authorization: Digest username="%s", realm="%s", nonce="%s", '
                    'uri="sip:localhost", response="%s", algorithm=MD5%s\r\n') % (
                        user, f['realm'], f['nonce'], resp, extra)
            register(s, user, port, auth)
        elif code == '200':
            print(user, 'registered', flush=True)
            break
# The keys sent at registration (and their repeats) are answered unseen.
end = time.time() + 1.5
while time.time() < end:
    for s in phones.values():
        try:
            data, src = s.recvfrom(65535)
        except socket.timeout:
            continue
        lines = data.decode('latin-1').split('\r\n\r\n')[0].split('\r\n')
        if not lines[0].startswith('SIP/2.0'):
            answer(s, lines, src)
open(sys.argv[1], 'w').write('ready')

synced = set()
end = time.time() + 20
while time.time() < end and len(synced) < 2:
    for user, s in phones.items():
        try:
            data, src = s.recvfrom(65535)
        except socket.timeout:
            continue
        text = data.decode('latin-1')
        lines = text.split('\r\n\r\n')[0].split('\r\n')
        method = lines[0].split(' ')[0]
        if method == 'SIP/2.0':
            continue
        answer(s, lines, src)
        event = head(lines, 'event') or head(lines, 'o')
        kind = event or head(lines, 'content-type') or head(lines, 'c')
        print(user, method, kind, 'with-office' if 'l=Office' in text else '', flush=True)
        if method == 'NOTIFY' and event.startswith('check-sync'):
            synced.add(user)
)PY";

TEST(web_forms_button_profiles_program, saved_list_reaches_the_phones) {
  if (!usable() || !have_tool("curl") || !have_tool("python3"))
    GTEST_SKIP() << "needs root, ip, ss, curl and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_login_configuration(f.dir, "");
  int list = 0;
  login_tables_of(f.dir, [&] {
    add_login_admin("ladmin", "1", "lpw");
    (void)testing_rows::make_account(1, "101");
    list = tables::button_lists.create_row(false);
    tables::button_lists.set(list, "name", "Desk");
    tables::button_lists.set(list, "domain", "1", true);
    for (char const* name : {"100", "101"}) {
      int const alias = tables::user_alias.find2("domain", "1", "name", name);
      int const row = tables::users.get(tables::user_alias.get(alias, "user").to_int(), "id").to_int();
      tables::extensions.set(row, "password", str("secret") + str(name));
      tables::extensions.set(row, "profile", testing_rows::decimal(list), true);
    }
    (void)save_config();
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080) && wait_sip(f.ns)) << f.output();

  std::string const ready = f.base.path + "/phones.ready";
  std::ofstream(f.base.path + "/phones.py") << two_phones;
  std::string heard;
  std::thread phone_thread([&] {
    heard = run("timeout 40 " + f.ns.exec() + "python3 " + f.base.path + "/phones.py " + ready +
                " 2>&1");
  });
  for (int i = 0; i < 100 && access(ready.c_str(), F_OK) != 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string const jar = f.base.path + "/admin.jar";
  std::ofstream(f.base.path + "/save.sh")
      << login_into_jar(jar, "http://127.0.0.1:8080", "login=1&login_account=ladmin&login_password=lpw")
      << "curl -s -m 10 -b " << jar << " -F savebutton=Save -F button=" << list
      << " --form-string 'csv=1;speed;200;Office\n2;dnd;;\n' 'http://127.0.0.1:8080/dom_plans.htm'\n";
  std::string const page = run("timeout 30 " + f.ns.exec() + "sh " + f.base.path + "/save.sh");
  phone_thread.join();

  EXPECT_NE(heard.find("100 registered"), std::string::npos) << heard;
  EXPECT_NE(heard.find("101 registered"), std::string::npos) << heard;
  for (char const* user : {"100", "101"}) {
    std::string const message = std::string(user) + " MESSAGE application/x-buttons with-office";
    std::string const notify = std::string(user) + " NOTIFY check-sync;reboot=false";
    size_t const m = heard.find(message);
    EXPECT_NE(m, std::string::npos) << heard;
    EXPECT_NE(heard.find(notify), std::string::npos) << heard;
    EXPECT_LT(m, heard.find(notify)) << "the keys come before the check-sync: " << heard;
  }
  EXPECT_NE(page.find("Office"), std::string::npos) << page;  // the saved list is shown again
  // The keys on disk: one file per row of the buttons table.
  std::string const rows = run("cat " + f.dir + "/buttons/*.xml 2>/dev/null");
  EXPECT_NE(rows.find("Office"), std::string::npos) << rows;
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
