// The set-up wizard and the address list against the running program in a
// private network namespace (one start for all cases): an administrator
// posts a wizard description without a domain name (refused with its result
// line, nothing changed), then two descriptions (the second run removes the
// first run's domain), the second with extensions 40 to 42 and a gateway trunk at
// 127.0.0.2:5080; the old domains are gone, SIPp registers 40 in the new
// domain and its call to an outside number reaches a python3 gateway.
// Then an address blocked by hand gets no SIP answer and no web page,
// while 127.0.0.1 keeps both. Headless Chromium switches domains and runs
// the wizard page, which answers with its result line. Music on hold and audio files uploaded with curl -F land
// byte for byte where they belong, and refused ones store nothing. An
// openssl-made certificate pair is imported per type (a foreign key
// refused) and deleted by its row's link; Chromium uploads a WAV and a PEM
// pair on their pages. The page's test e-mail reaches a python3 SMTP
// server. A certificate imported for a host is the one openssl s_client
// is served on the HTTPS port; an edited translation page changes one cell
// of dict.txt as python3's csv reads it; Chromium edits a page in the
// template editor and reverts it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "config/settings.h"
#include "tests/server/call_util.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

// The system's administrator table entry "200@localhost" logs in as an
// admin (type 1), not as the system administrator.
char const admin_login[] = "login=1&login_account=200@localhost&login_password=same";

char const wizard_description[] =
    "<WizardConfig><system><TimeZone>Europe/Berlin</TimeZone><log_event_sip>9</log_event_sip>"
    "</system>"
    "<domain><name>localhost</name></domain>"
    "<extensions><extension><primary_name>40</primary_name><password>secret40</password>"
    "</extension><range>40-42</range></extensions>"
    "<pstngw><name>gateway</name><type>gateway</type>"
    "<reg_registrar>127.0.0.2:5080</reg_registrar></pstngw></WizardConfig>";

// The gateway: prints the first INVITE's request line, answers it with 486
// and ends at the ACK (or after 15 s).
char const busy_gateway[] = R"PY(
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.2', 5080))
s.settimeout(0.5)
end = time.time() + 15
seen = False
while time.time() < end:
    try:
        data, src = s.recvfrom(65535)
    except socket.timeout:
        continue
    lines = data.decode('latin-1').split('\r\n\r\n')[0].split('\r\n')
    method = lines[0].split(' ')[0]
    if method == 'INVITE':
        if not seen:
            print('invite', lines[0])
            seen = True
        kept = [l for l in lines[1:] if l.split(':')[0].strip().lower() in ('via', 'from', 'call-id', 'cseq')]
        to = [l for l in lines[1:] if l.split(':')[0].strip().lower() == 'to'][0]
        s.sendto(('SIP/2.0 486 Busy Here\r\n' + '\r\n'.join(kept) + '\r\n' + to + ';tag=gw1\r\n'
                  'Content-Length: 0\r\n\r\n').encode(), src)
    elif method == 'ACK':
        print('ack')
        break
)PY";

// A REGISTER without credentials to the exchange from the address:
// "answered" (a challenge or a refusal) or "silent" after 1.5 s.
std::string register_from(fixture const& f, std::string const& address) {
  std::string const source =
      "import socket\n"
      "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
      "import random\n"
      "tag = '%08x' % random.getrandbits(32)\n"
      "s.bind(('" + address + "', 0))\n"
      "s.settimeout(1.5)\n"
      "port = s.getsockname()[1]\n"
      "s.sendto(('REGISTER sip:localhost SIP/2.0\\r\\nVia: SIP/2.0/UDP " + address +
      ":%d;branch=z9hG4bK%s;rport\\r\\nFrom: <sip:40@localhost>;tag=p1\\r\\n"
      "To: <sip:40@localhost>\\r\\nCall-ID: %s@probe\\r\\nCSeq: 1 REGISTER\\r\\n"
      "Contact: <sip:40@" + address + ":%d>\\r\\nMax-Forwards: 70\\r\\nExpires: 60\\r\\n"
      "Content-Length: 0\\r\\n\\r\\n' % (port, tag, tag, port)).encode(), ('127.0.0.1', 5060))\n"
      "try:\n"
      "    s.recvfrom(65535)\n"
      "    print('answered')\n"
      "except socket.timeout:\n"
      "    print('silent')\n";
  std::string out = python_in(f, "options", source, 10);
  return out.substr(0, out.find('\n'));
}

struct admin_pages_server {
  fixture f;
  std::unique_ptr<server_process> server;

  admin_pages_server() {
    write_login_configuration(f.dir, "");
    login_tables_of(f.dir, [] {
      for (char const* name : {"log_event_sip", "log_event_trunk", "log_event_app"})
        ctrl_write_setting(setting_index(str(name)), str("9"));
      // The engine's audio-cache lines; translations also go to dict.txt.
      ctrl_write_setting(setting_index(str("log_event_media")), str("7"));
      ctrl_write_setting(setting_index(str("write_dict")), str("true"));
      // The test e-mail goes to the performance list through the sink of
      // its case.
      ctrl_write_setting(setting_index(str("email_from")), str("PBX <pbx@localhost>"));
      ctrl_write_setting(setting_index(str("email_smtp")), str("127.0.0.1:2526"));
      ctrl_write_setting(setting_index(str("email_list_performance")), str("ops@example.com"));
      (void)save_config();
    });
    server = std::make_unique<server_process>(f.ns, f.dir);
  }

  bool up() { return f.ns.usable() && wait_listening(f.ns, 8080) && wait_sip(f.ns); }

  // Logs in as the administrator, then runs curl with the arguments on the
  // page; the answer's body.
  std::string curl_as_admin(std::string const& arguments, std::string const& page) {
    static int next = 0;
    std::string const jar = f.base.path + "/ajar" + std::to_string(++next);
    std::string const script = f.base.path + "/apost" + std::to_string(next) + ".sh";
    std::ofstream(script) << login_into_jar(jar, "http://127.0.0.1:8080", admin_login)
                          << "curl -s -m 20 -b " << jar << " " << arguments
                          << " 'http://127.0.0.1:8080/" << page << "'\n";
    return run("timeout 40 " + f.ns.exec() + "sh " + script);
  }
};

class web_forms_admin_pages_program : public shared_server_suite<admin_pages_server> {};

// Headless Chromium as the administrator: a domain switched to from the
// domain list, then the wizard page run once with its confirmation; the
// page lists the domain the rows on disk hold. Runs first: it needs the
// two domains of the start.
TEST_F(web_forms_admin_pages_program, browser_switches_domains_and_runs_the_wizard) {
  if (!testing_browser::browser_present())
    GTEST_SKIP() << "needs chromium, chromium-driver and python3-selenium";
  admin_pages_server& p = *server_;
  std::string const profile = p.f.base.path + "/wizard_profile";
  mkdir(profile.c_str(), 0700);
  std::string const shown =
      run("HOME=" + p.f.base.path + " timeout 150 " + p.f.ns.exec() + "/usr/bin/python3 " +
          std::string(VANTREL_TEST_DATA) + "/web/browser_wizard.py " + profile +
          " http://127.0.0.1:8080 200@localhost same pbx.example browser.example 2>&1");
  EXPECT_NE(shown.find("switched pbx.example"), std::string::npos) << shown;
  EXPECT_NE(shown.find("confirm Every other domain will be removed. Go on?"), std::string::npos)
      << shown;
  // The list's rows (and its total line): the new domain only.
  size_t const listed = shown.find("listed ");
  ASSERT_NE(listed, std::string::npos) << shown;
  std::string const names = shown.substr(listed, shown.find('\n', listed) - listed);
  EXPECT_NE(names.find("browser.example"), std::string::npos) << names;
  EXPECT_EQ(names.find("pbx.example"), std::string::npos) << names;
  EXPECT_EQ(names.find("localhost"), std::string::npos) << names;
  EXPECT_NE(shown.find("result Set up domain browser.example with 2 accounts; every other domain "
                       "is removed.\n"),
            std::string::npos)
      << shown;
  std::string const domains = run("cat " + p.f.dir + "/domains/*.xml");
  EXPECT_NE(domains.find("<name>browser.example</name>"), std::string::npos) << domains;
  EXPECT_EQ(count_of(domains, "<name>"), 1) << domains;
  std::string const aliases = run("cat " + p.f.dir + "/user_alias/*.xml");
  EXPECT_NE(aliases.find("<name>50</name>"), std::string::npos) << aliases;
  EXPECT_NE(aliases.find("<name>51</name>"), std::string::npos) << aliases;
}

TEST_F(web_forms_admin_pages_program, wizard_domain_registers_and_calls_out) {
  if (system("command -v sipp >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs sipp and python3";
  admin_pages_server& p = *server_;
  // A description without a domain name sets nothing up and says so.
  std::string const nameless = p.f.base.path + "/nameless.xml";
  std::ofstream(nameless) << "<WizardConfig><extensions><range>60-61</range></extensions>"
                             "</WizardConfig>";
  std::string const before = run("cat " + p.f.dir + "/domains/*.xml");
  std::string answer = p.curl_as_admin(
      "--data wizard_submit=1 --data-urlencode to_post@" + nameless, "reg_wizard.htm");
  EXPECT_NE(answer.find("Nothing set up: the description names no domain"), std::string::npos)
      << answer;
  EXPECT_EQ(run("cat " + p.f.dir + "/domains/*.xml"), before);
  // A first run makes interim.example and removes localhost and
  // pbx.example; the second makes localhost anew and removes interim.example.
  std::string const interim = p.f.base.path + "/interim.xml";
  std::ofstream(interim) << "<WizardConfig><domain><name>interim.example</name></domain>"
                            "</WizardConfig>";
  answer = p.curl_as_admin("--data wizard_submit=1 --data-urlencode to_post@" + interim,
                           "reg_wizard.htm");
  EXPECT_NE(answer.find("Set up domain interim.example with 0 accounts; every other domain is "
                        "removed."),
            std::string::npos)
      << answer;
  std::string domains = run("cat " + p.f.dir + "/domains/*.xml");
  EXPECT_NE(domains.find("<name>interim.example</name>"), std::string::npos) << domains;
  EXPECT_EQ(domains.find("<name>localhost</name>"), std::string::npos) << domains;
  EXPECT_EQ(domains.find("<name>pbx.example</name>"), std::string::npos) << domains;
  std::string const description = p.f.base.path + "/wizard.xml";
  std::ofstream(description) << wizard_description;
  p.curl_as_admin("--data wizard_submit=1 --data-urlencode to_post@" + description,
                  "reg_wizard.htm");
  domains = run("cat " + p.f.dir + "/domains/*.xml");
  EXPECT_NE(domains.find("<name>localhost</name>"), std::string::npos) << domains;
  EXPECT_EQ(domains.find("<name>interim.example</name>"), std::string::npos) << domains;
  std::string const plans = run("cat " + p.f.dir + "/dial_plan_entry/*.xml");
  EXPECT_NE(plans.find("<preference>200</preference>"), std::string::npos) << plans;

  // The trunk made while the program runs carries the call at once, with
  // no restart between.
  sipp_run const reg =
      sipp(p.f, "register40", "register_digest.xml",
           {{"100@", "40@"}, {"username=100", "username=40"}, {"password=secret", "password=secret40"}},
           5072, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 3000");
  EXPECT_EQ(reg.status, 0) << reg.messages << p.f.output();

  std::string seen;
  std::thread gw([&] { seen = python_in(p.f, "gateway", busy_gateway, 20); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sipp_run const caller =
      sipp(p.f, "uac40", "call_uac.xml",
           {{"sip:40@localhost", "sip:95551234@localhost"},
            {"<sip:41@localhost>", "<sip:40@localhost>"},
            {"sip:41@", "sip:40@"},
            {"username=41 password=secret41", "username=40 password=secret40"}},
           5074, "127.0.0.1:5060 -timeout 10 -recv_timeout 5000");
  gw.join();
  EXPECT_NE(seen.find("invite INVITE sip:95551234@127.0.0.2:5080"), std::string::npos)
      << seen << "\n" << caller.messages;
  EXPECT_NE(caller.messages.find("SIP/2.0 486"), std::string::npos) << caller.messages;
  if (HasFailure()) ADD_FAILURE() << program_logs(p.f.dir);
}

TEST_F(web_forms_admin_pages_program, blocked_address_gets_no_answer) {
  if (system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3";
  admin_pages_server& p = *server_;
  EXPECT_EQ(register_from(p.f, "127.0.0.5"), "answered");
  p.curl_as_admin("--data 'addaccess=1&ip=127.0.0.5&netmask=32&type=false&comment=test'",
                  "reg_access.htm");
  std::string const rows = run("cat " + p.f.dir + "/accesslist/*.xml");
  EXPECT_NE(rows.find("<adr>127.0.0.5</adr>"), std::string::npos) << rows;
  EXPECT_EQ(register_from(p.f, "127.0.0.5"), "silent");
  EXPECT_EQ(register_from(p.f, "127.0.0.1"), "answered");
  std::string const codes = run(
      "timeout 20 " + p.f.ns.exec() +
      "sh -c \"curl -s -m 5 --interface 127.0.0.5 -o /dev/null -w '%{http_code} ' "
      "http://127.0.0.1:8080/login.htm; curl -s -m 5 -o /dev/null -w '%{http_code}' "
      "http://127.0.0.1:8080/login.htm\"");
  EXPECT_EQ(codes, "000 200");
}

// The page's test e-mail reaches a python3 SMTP server as a plain-text
// message to the performance list.
TEST_F(web_forms_admin_pages_program, test_email_reaches_the_mail_server) {
  if (system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs python3 and aiosmtpd";
  admin_pages_server& p = *server_;
  std::string const mail = p.f.base.path + "/mail";
  mkdir(mail.c_str(), 0700);
  peer_process sink(p.f,
                    {"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/fixtures/smtp_sink.py", "--out",
                     mail, "--port", "2526"},
                    p.f.base.path + "/sink.txt");
  ASSERT_TRUE(sink.wait_for("ready 2526", 30)) << sink.output();
  p.curl_as_admin("--data 'testemail=1'", "reg_settings.htm");
  // The list also gets the start notice, queued until the sink listens:
  // the test message is whichever file holds its text.
  std::string message, envelope;
  for (int i = 0; i < 100 && message.empty(); i++) {
    for (int n = 1; n <= 3 && message.empty(); n++) {
      std::string const base = mail + "/msg-" + std::to_string(n);
      envelope = read_file(base + ".env");
      std::string const text = read_file(base + ".eml");
      if (!envelope.empty() && text.find("This is a test email.") != std::string::npos)
        message = text;
    }
    if (message.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(message.empty()) << run("cat " + mail + "/* 2>&1") << p.f.output();
  EXPECT_NE(envelope.find("to ops@example.com"), std::string::npos) << envelope;
  EXPECT_NE(message.find("Content-Type:text/plain"), std::string::npos) << message;
  EXPECT_NE(message.find("Subject:Test"), std::string::npos) << message;
}

TEST_F(web_forms_admin_pages_program, music_on_hold_and_audio_uploads) {
  if (system("command -v sox >/dev/null 2>&1 && command -v cmp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs sox and cmp";
  admin_pages_server& p = *server_;
  std::string const wav = p.f.base.path + "/tone.wav";
  std::string const text = p.f.base.path + "/notes.txt";
  run("sox -n -r 8000 -c 1 -b 16 " + wav + " synth 0.2 sine 440 2>&1");
  std::ofstream(text) << "not audio\n";
  p.curl_as_admin("-F savemoh=1 -F name=Jazz -F type=wav -F file=jazz.wav -F moh=0 "
                  "-F 'upload=@" + wav + "'",
                  "reg_audio.htm");
  EXPECT_EQ(run("cmp " + wav + " " + p.f.dir + "/audio_moh/jazz.wav && echo same"), "same\n");
  std::string const row = run("cat " + p.f.dir + "/mohs/*.xml 2>/dev/null");
  EXPECT_NE(row.find("<string>wav:jazz.wav</string>"), std::string::npos) << row;
  // A text file in place of the WAV: the row stays as it was.
  p.curl_as_admin("-F savemoh=1 -F name=Other -F type=wav -F file=jazz.wav -F moh=0 "
                  "-F 'upload=@" + text + "'",
                  "reg_audio.htm");
  EXPECT_EQ(run("cat " + p.f.dir + "/mohs/*.xml 2>/dev/null"), row);
  EXPECT_EQ(run("cmp " + wav + " " + p.f.dir + "/audio_moh/jazz.wav && echo same"), "same\n");

  // saveaudio: a path, a path leaving the folder, and a name alone.
  for (std::string const& fields : {std::string("-F file=audio_de/x.wav -F name=x"),
                                    std::string("-F file=../x.wav -F name=x"),
                                    std::string("-F file= -F name=hello")}) {
    p.curl_as_admin("-F saveaudio=1 -F audio=0 " + fields + " -F 'upload=@" + wav + "'",
                    "reg_audio.htm");
  }
  EXPECT_EQ(run("cmp " + wav + " " + p.f.dir + "/audio_de/x.wav && echo same"), "same\n");
  EXPECT_EQ(run("cmp " + wav + " " + p.f.dir + "/audio_en/hello && echo same"), "same\n");
  EXPECT_EQ(access((p.f.base.path + "/x.wav").c_str(), F_OK), -1);
  std::string const files = run("cat " + p.f.dir + "/audiofiles/*.xml 2>/dev/null");
  EXPECT_EQ(count_of(files, "<name>"), 2) << files;

  // The audio cache: an empty name posts nothing, a name is logged and its
  // DeleteFile reaches the engine, which drops the cache entry only.
  p.curl_as_admin("--data 'clear_wavcache=1&file='", "reg_audio.htm");
  p.curl_as_admin("--data 'clear_wavcache=1&file=audio_moh/jazz.wav'", "reg_audio.htm");
  std::string const logs =
      wait_login_logged(p.f.dir, {"Clearing audio_moh/jazz.wav from the wav cache",
                                  "Media: Dropped audio_moh/jazz.wav from the audio cache"});
  EXPECT_NE(logs.find("Clearing  from the wav cache"), std::string::npos);
  EXPECT_NE(logs.find("Clearing audio_moh/jazz.wav from the wav cache"), std::string::npos);
  EXPECT_NE(logs.find("Media: Dropped audio_moh/jazz.wav from the audio cache"), std::string::npos);
  EXPECT_EQ(count_of(logs, "from the audio cache"), 1);
  EXPECT_EQ(run("cmp " + wav + " " + p.f.dir + "/audio_moh/jazz.wav && echo same"), "same\n");
}

TEST_F(web_forms_admin_pages_program, certificates_imported_and_deleted) {
  if (system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs openssl";
  admin_pages_server& p = *server_;
  std::string const d = p.f.base.path;
  // The pair's key as openssl writes it ("PRIVATE KEY", PKCS #8); the
  // foreign key as PKCS #1 ("RSA PRIVATE KEY").
  run("cd " + d +
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
      "-subj /CN=cert.example.test -days 2 >/dev/null 2>&1 && "
      "openssl genrsa -traditional -out other.pem 2048 >/dev/null 2>&1");
  auto import = [&](char const* type, char const* key) {
    p.curl_as_admin(std::string("--data importcert=1 --data type=") + type +
                        " --data-urlencode public@" + d + "/cert.pem --data-urlencode private@" +
                        d + "/" + key,
                    "reg_certificates.htm");
  };
  auto rows = [&] { return run("cat " + p.f.dir + "/certificates/*.xml 2>/dev/null"); };
  int const before = count_of(rows(), "<subject>");
  import("web", "other.pem");  // the key of another pair
  EXPECT_EQ(count_of(rows(), "<subject>cert.example.test</subject>"), 0) << rows();
  import("web", "key.pem");
  import("web", "key.pem");
  EXPECT_EQ(count_of(rows(), "<subject>cert.example.test</subject>"), 1) << rows();
  import("sip", "key.pem");
  EXPECT_EQ(count_of(rows(), "<subject>cert.example.test</subject>"), 2) << rows();
  std::string const page = p.curl_as_admin("", "reg_certificates.htm");
  EXPECT_NE(page.find("cert.example.test"), std::string::npos) << page;

  // The image click alone deletes nothing; the row's link deletes it.
  p.curl_as_admin("--data 'deletecert.x=3'", "reg_certificates.htm");
  EXPECT_EQ(count_of(rows(), "<subject>"), before + 2);
  std::string const id = run("cd " + p.f.dir + "/certificates && grep -l '<type>web</type>' "
                             "$(grep -l cert.example.test *.xml) | head -1 | cut -d. -f1");
  ASSERT_FALSE(id.empty());
  p.curl_as_admin("--data deletecert=" + id.substr(0, id.find('\n')), "reg_certificates.htm");
  EXPECT_EQ(count_of(rows(), "<subject>cert.example.test</subject>"), 1) << rows();
}

// A certificate imported for a host (type "domain", a PKCS #8 key as
// openssl writes it) is the one the HTTPS port presents for that name at
// once; deleted, the default one is presented again.
TEST_F(web_forms_admin_pages_program, imported_certificate_is_served_over_tls) {
  if (system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs openssl";
  admin_pages_server& p = *server_;
  ASSERT_TRUE(wait_listening(p.f.ns, 8443)) << p.f.output();
  std::string const d = p.f.base.path;
  run("cd " + d +
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout tls_key.pem "
      "-out tls_cert.pem -subj /CN=tls.example.test -days 2 >/dev/null 2>&1");
  auto served_subject = [&] {
    std::string const out =
        run("timeout 20 " + p.f.ns.exec() +
            "sh -c \"openssl s_client -connect 127.0.0.1:8443 -servername tls.example.test "
            "-tls1_2 </dev/null 2>/dev/null\"");
    size_t const at = out.find("subject=");
    return at == std::string::npos ? "none: " + out.substr(0, 300)
                                   : out.substr(at, out.find('\n', at) - at);
  };
  std::string const before = served_subject();
  EXPECT_EQ(before.find("tls.example.test"), std::string::npos) << before;
  EXPECT_EQ(before.find("none"), std::string::npos) << before;
  p.curl_as_admin("--data importcert=1 --data type=domain --data-urlencode public@" + d +
                      "/tls_cert.pem --data-urlencode private@" + d + "/tls_key.pem",
                  "reg_certificates.htm");
  EXPECT_EQ(served_subject(), "subject=CN = tls.example.test");
  std::string const id = run("cd " + p.f.dir +
                             "/certificates && grep -l tls.example.test *.xml "
                             "| head -1 | cut -d. -f1");
  ASSERT_FALSE(id.empty());
  p.curl_as_admin("--data deletecert=" + id.substr(0, id.find('\n')), "reg_certificates.htm");
  EXPECT_EQ(served_subject(), before);
}

// A translation page saved on the editor (write_dict on): the stored
// dict.txt, read by python3's csv with a TAB delimiter, equals the built-in
// one but for the one edited text.
TEST_F(web_forms_admin_pages_program, dictionary_edit_changes_one_cell) {
  if (system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3";
  admin_pages_server& p = *server_;
  std::string const d = p.f.base.path;
  std::string const built_in = VANTREL_SOURCE_DIR "/web/server/files/dict.txt";
  std::string const content = d + "/translation.txt";
  // The German texts of the page as the editor holds them, one changed.
  std::ofstream(d + "/translation.py") << R"PY(
import csv, sys
page, lines = '', []
with open(sys.argv[1], newline='') as f:
    rows = list(csv.reader(f, delimiter='\t'))
languages = rows[0][2:]
for row in rows[1:]:
    page = row[0] or page
    if page == 'email_missed.htm':
        text = row[2 + languages.index('de')]
        lines.append('%s: %s' % (row[1], 'Angerufene Nummer' if row[1] == 'missed_to' else text))
open(sys.argv[2], 'w').write('\r\n'.join(lines))
)PY";
  run("/usr/bin/python3 " + d + "/translation.py " + built_in + " " + content);
  p.curl_as_admin(
      "--data translation=1 --data page=email_missed.htm --data lang=de "
      "--data-urlencode content@" +
          content,
      "reg_templates.htm");
  std::ofstream(d + "/compare.py") << R"PY(
import csv, sys
def read(name):
    with open(name, newline='') as f:
        return list(csv.reader(f, delimiter='\t'))
old, new = read(sys.argv[1]), read(sys.argv[2])
print('rows', len(old), len(new))
page = ''
for a, b in zip(old, new):
    page = a[0] or page
    for i in range(max(len(a), len(b))):
        x = a[i] if i < len(a) else None
        y = b[i] if i < len(b) else None
        if x != y:
            column = old[0][i] if i < len(old[0]) else i
            print('diff %s %s %s: %s -> %s' % (page, a[1], column, x, y))
)PY";
  std::string const rows = std::to_string(count_of(read_file(built_in), "\n"));
  EXPECT_EQ(
      run("/usr/bin/python3 " + d + "/compare.py " + built_in + " " + p.f.dir + "/dict.txt 2>&1"),
      "rows " + rows + " " + rows + "\n" +
          "diff email_missed.htm missed_to de: Angerufen -> Angerufene Nummer\n");
}

// Headless Chromium as the administrator: the template editor loads a
// page, a changed heading saved shows on that page, and "Revert" brings
// the page's own text back.
TEST_F(web_forms_admin_pages_program, browser_edits_a_template_and_reverts_it) {
  if (!testing_browser::browser_present())
    GTEST_SKIP() << "needs chromium, chromium-driver and python3-selenium";
  admin_pages_server& p = *server_;
  std::string const profile = p.f.base.path + "/templates_profile";
  mkdir(profile.c_str(), 0700);
  std::string const shown =
      run("HOME=" + p.f.base.path + " timeout 120 " + p.f.ns.exec() + "/usr/bin/python3 " +
          std::string(VANTREL_TEST_DATA) + "/web/browser_templates.py " + profile +
          " http://127.0.0.1:8080 200@localhost same 2>&1");
  EXPECT_NE(shown.find("loaded yes\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("edited Zertifikate\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("editor Certificates\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("reverted Certificates\n"), std::string::npos) << shown;
}

// Headless Chromium as the administrator: a WAV uploaded on the
// music-on-hold page is listed and on disk unchanged; a PEM pair imported on
// the certificate page is listed, and its delete link removes it.
TEST_F(web_forms_admin_pages_program, browser_uploads_music_and_a_certificate) {
  if (!testing_browser::browser_present() ||
      system("command -v sox >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs chromium, chromium-driver, python3-selenium, sox and openssl";
  admin_pages_server& p = *server_;
  std::string const d = p.f.base.path;
  run("cd " + d + " && sox -n -r 8000 -c 1 -b 16 b.wav synth 0.1 sine 300 2>&1 && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout bkey8.pem -out bcert.pem "
      "-subj /CN=browser.cert.test -days 2 >/dev/null 2>&1 && "
      "openssl rsa -in bkey8.pem -traditional -out bkey.pem >/dev/null 2>&1");
  std::string const profile = d + "/uploads_profile";
  mkdir(profile.c_str(), 0700);
  std::string const shown =
      run("HOME=" + d + " timeout 150 " + p.f.ns.exec() + "/usr/bin/python3 " +
          std::string(VANTREL_TEST_DATA) + "/web/browser_uploads.py " + profile +
          " http://127.0.0.1:8080 200@localhost same " + d + "/b.wav " + d + "/bcert.pem " + d +
          "/bkey.pem 2>&1");
  EXPECT_NE(shown.find("moh ") , std::string::npos) << shown;
  EXPECT_NE(shown.find("Browser"), std::string::npos) << shown;
  EXPECT_EQ(run("cmp " + d + "/b.wav " + p.f.dir + "/audio_moh/browser.wav && echo same"),
            "same\n");
  size_t const certs = shown.find("certs ");
  ASSERT_NE(certs, std::string::npos) << shown;
  EXPECT_NE(shown.find("browser.cert.test", certs), std::string::npos) << shown;
  size_t const after = shown.find("after");
  ASSERT_NE(after, std::string::npos) << shown;
  EXPECT_EQ(shown.find("browser.cert.test", after), std::string::npos) << shown;
  EXPECT_EQ(run("grep -l browser.cert.test " + p.f.dir + "/certificates/*.xml 2>/dev/null"), "");
}

}  // namespace
}  // namespace vantrel
