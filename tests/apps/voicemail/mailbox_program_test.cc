// The mailbox through the whole program, in a private network namespace
// with the rendered prompts and a python3 caller on loopback: 100 dials
// 101's mailbox (prefix 8, 101 has no registration), hears the greeting
// that names "1 0 1" and the beep, leaves a 4 s tone and hangs up; the
// message is on disk with its row, and 101's subscribed phone is told
// (message-summary NOTIFY, "no" first, then "yes"); its feature-event
// subscription gets one NOTIFY of four parts that python3's email module
// splits and xmllint reads. 103 mirrors 101's lamp through `cfr`: its
// registration's web contact gets the summary by POST at a python3
// collector, which also gets the written file's one MailboxFile request.
// A 0.5 s message is discarded, and a
// "fax" mailbox ends the call after its busy prompt. 101 gets the message
// by e-mail (an SMTP sink in python3 on loopback: the domain's sender, the
// template's title as subject, the recording attached), its cell phone the
// template's SMS (a python3 http.server as the gateway; one GET per number), and a caller who
// hangs up during the greeting brings the missed-call e-mail.
//
// The owner at his mailbox, with callers sending RFC 4733 keys and 101's
// phone subscribed to its message summary: 101 logs in with its PIN, hears
// its new message, saves it (the lamp reads "0/1 (0/0)"), reads it again and
// deletes it (row and file gone, "0/0 (0/0)"). A caller who keys "*" and
// three wrong PINs with `mb_fail_count` 2 is hung up and never hears the
// message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string const prompts_dir = std::string(VANTREL_BINARY_DIR) + "/prompts";
std::string const caller_script =
    std::string(VANTREL_SOURCE_DIR) + "/tests/data/apps/mailbox_caller.py";
std::string const phone_script = std::string(VANTREL_SOURCE_DIR) + "/tests/data/apps/mwi_phone.py";

bool peers_usable() {
  return usable() && have_tool("python3") && have_tool("sox") && have_tool("soxi") &&
         access((prompts_dir + "/audio_en/mb_leave_msg_after_tone.wav").c_str(), R_OK) == 0;
}

// The text of element `name` in a row file.
std::string row_value(std::string const& row, std::string const& name) {
  size_t const a = row.find("<" + name + ">");
  if (a == std::string::npos) return "";
  size_t const b = row.find("</" + name + ">", a);
  return row.substr(a + name.size() + 2, b - a - name.size() - 2);
}

// The row files of `messages` holding the text, after at most `seconds`.
std::string find_row(std::string const& dir, std::string const& text, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    std::string const hit =
        run("grep -l -F -- '" + text + "' " + dir + "/messages/*.xml 2>/dev/null | head -1");
    if (!hit.empty()) return hit.substr(0, hit.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// Whether the file holds the text, after at most `seconds`.
bool file_shows(std::string const& path, std::string const& text, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class mailbox_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers_usable()) GTEST_SKIP() << "needs root, ip, ss, python3, sox and the rendered prompts";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100", "101", "102", "103"},
                    "<log_event_app>9</log_event_app><log_event_media>8</log_event_media>"
                    "<log_event_webclient>9</log_event_webclient>"
                    "<soap_mailbox_file>http://127.0.0.1:8084/mailbox</soap_mailbox_file>");
    write_row(f.dir, "domains", 1,
              "<name>localhost</name><mb_prefix>8</mb_prefix><email_from>Voice Mail "
              "&lt;vm@localhost&gt;</email_from><email_smtp>127.0.0.1:2525</email_smtp>"
              "<sms_adr>http://127.0.0.1:8300/sms?to={to}&amp;text={text}</sms_adr>",
              2);
    write_row(f.dir, "extensions", 2,
              "<password>secret101</password><email_address>ann@example.com</email_address>"
              "<email_vmail>attach</email_vmail><cell_dis>+4917012345 +4917099999</cell_dis>",
              3);
    write_row(f.dir, "extensions", 3, "<password>secret102</password><mb_enable>fax</mb_enable>", 5);
    // 103 mirrors 101's lamp; its one registration is a web contact that
    // takes the message summary by HTTP POST.
    write_row(f.dir, "extensions", 4, "<password>secret103</password><cfr>101</cfr>", 5);
    write_row(f.dir, "registrations", 1,
              "<tuser>4</tuser><fuser>4</fuser><contact>http://127.0.0.1:8084/mwi</contact>"
              "<callid>web-103@test</callid>",
              2);
    ASSERT_EQ(system(("cp -r " + prompts_dir + "/audio_en " + prompts_dir + "/audio_moh " + f.dir + "/")
                         .c_str()),
              0);
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  // The python3 caller from SIP port `port` to `target`: a tone of `tone`
  // seconds once the greeting's beep has played.
  std::unique_ptr<child_process> start_call(std::string const& target, double tone, int port) {
    std::string const tag = std::to_string(port);
    return std::make_unique<child_process>(
        f.ns,
        "python3 " + caller_script + " localhost secret100 " + target + " " + std::to_string(tone) +
            " " + f.base.path + "/heard-" + tag + ".wav 25 " + tag,
        f.base.path + "/caller-" + tag + ".txt");
  }
  std::string caller_output(int port) {
    return read_file(f.base.path + "/caller-" + std::to_string(port) + ".txt");
  }
  wav_audio heard(int port) {
    return read_wav(f.base.path + "/heard-" + std::to_string(port) + ".wav");
  }

  fixture f;
};

TEST_F(mailbox_program, a_caller_leaves_a_message) {
  // The collector starts first; it is needed only once the phone is up.
  std::string const posts = f.base.path + "/posts.txt";
  peer_process collector(f, {"python3", VANTREL_SOURCE_DIR "/tests/fixtures/post_collector.py", "8084", posts},
                         f.base.path + "/collector.txt");
  std::string const mail = f.base.path + "/mail";
  ASSERT_EQ(::mkdir(mail.c_str(), 0700), 0);
  peer_process sink(f,
                    {"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/fixtures/smtp_sink.py",
                     "--out", mail, "--port", "2525"},
                    f.base.path + "/sink.txt");
  ASSERT_TRUE(sink.wait_for("ready 2525", 30)) << sink.output();
  peer_process gateway(f, {"python3", "-m", "http.server", "8300", "--bind", "127.0.0.1"},
                       f.base.path + "/gateway.txt");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(collector.wait_for("ready 8084", 30)) << collector.output();

  // 101's phone registers and subscribes to its message summary and its
  // feature events: the first summary says no message waits, the feature
  // events come as one body of four parts.
  std::string const notifies = f.base.path + "/notifies.txt";
  std::string const raw = f.base.path + "/raw";
  ASSERT_EQ(::mkdir(raw.c_str(), 0700), 0);
  child_process phone(f.ns,
                      "python3 " + phone_script + " localhost 101 secret101 5100 message-summary,as-feature-event " +
                          notifies + " 40 " + raw,
                      f.base.path + "/phone.txt");
  auto notified = [&](std::string const& text) { return file_shows(notifies, text, 10); };
  EXPECT_TRUE(notified("Messages-Waiting: no")) << read_file(f.base.path + "/phone.txt");
  EXPECT_TRUE(notified("NOTIFY as-feature-event")) << read_file(f.base.path + "/phone.txt");
  // The NOTIFY as the phone's MIME reader sees it: headers after the
  // request line, four parts in order, each well-formed XML.
  std::string const feature_reader =
      "import email, glob, subprocess, sys, tempfile\n"
      "for name in sorted(glob.glob(sys.argv[1] + \"/notify-*.txt\")):\n"
      "    data = open(name, \"rb\").read()\n"
      "    m = email.message_from_bytes(data[data.index(b\"\\r\\n\") + 2:])\n"
      "    if m[\"Event\"] != \"as-feature-event\":\n"
      "        continue\n"
      "    print(m.get_content_type(), len(m.get_payload()))\n"
      "    for p in m.get_payload():\n"
      "        f = tempfile.NamedTemporaryFile(suffix=\".xml\")\n"
      "        f.write(p.get_payload(decode=True)); f.flush()\n"
      "        r = subprocess.run([\"xmllint\", \"--xpath\", \"concat(local-name(/*), \\\" \\\","
      " string(//*[local-name()=\\\"forwardingType\\\"]))\", f.name], capture_output=True, text=True)\n"
      "        print(p.get_content_type(), r.returncode, r.stdout.strip())\n";
  std::ofstream(f.base.path + "/features.py") << feature_reader;
  // Read while the calls run; checked at the end.
  std::future<std::string> features = std::async(std::launch::async, [&] {
    return run("python3 " + f.base.path + "/features.py " + raw + " 2>&1");
  });

  // Three calls at once: a message of 4 s, one of 0.5 s, and a call to the
  // fax mailbox.
  std::unique_ptr<child_process> fax_caller = start_call("8102", 0, 5080);
  std::unique_ptr<child_process> caller = start_call("8101", 4.0, 5070);
  std::unique_ptr<child_process> short_caller = start_call("8101", 0.5, 5090);
  // This caller gives up after 2 s, while the greeting still plays.
  child_process gives_up(f.ns,
                         "python3 " + caller_script + " localhost secret100 8101 0 " + f.base.path +
                             "/heard-5110.wav 2 5110",
                         f.base.path + "/caller-5110.txt");
  EXPECT_TRUE(caller->wait(30));
  std::string const out = caller_output(5070);
  ASSERT_NE(out.find("answered 200"), std::string::npos) << out;
  EXPECT_NE(out.find("bye 200"), std::string::npos) << out;
  size_t const id_at = out.find("call-id ") + 8;
  std::string const call_id = out.substr(id_at, out.find('\n', id_at) - id_at);
  // The greeting names the mailbox digit by digit, then the beep.
  std::string missing;
  EXPECT_TRUE(in_order(f.output(), {"mb_this_is_the_mailbox_of.wav", "bi_1.wav", "bi_0.wav", "bi_1.wav",
                                    "mb_leave_msg_after_tone.wav", "mb_beep.wav"},
                       missing))
      << missing;
  wav_audio const greeting = heard(5070);
  EXPECT_GT(greeting.seconds(), 3.0);
  // The greeting ends with the 1 kHz beep.
  double beep = -200;
  for (double at = 1.0; at + 0.2 < greeting.seconds(); at += 0.05) {
    beep = std::max(beep, tone_dbfs(greeting, 1000, at, at + 0.2));
  }
  EXPECT_GT(beep, -20.0);

  std::string const row_file = find_row(f.dir, "<callid>" + call_id + "</callid>", 10);
  ASSERT_FALSE(row_file.empty()) << run("cat " + f.dir + "/messages/*.xml");
  std::string row;
  for (int i = 0; i < 50 && row_value(row, "duration").empty(); i++) {
    row = read_file(row_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(row_value(row, "type"), "vmail") << row;
  EXPECT_EQ(row_value(row, "user"), "2") << row;
  EXPECT_EQ(row_value(row, "duration"), "4") << row;
  std::string const file = f.dir + "/" + row_value(row, "filename");
  EXPECT_NE(file.find("/recordings/msg"), std::string::npos) << row;
  // The engine closes the file after the hang-up.
  double length = 0;
  for (int i = 0; i < 50; i++) {
    length = std::atof(run("soxi -D " + file + " 2>/dev/null").c_str());
    if (length > 3.0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NEAR(length, 4.0, 0.5) << run("soxi " + file + " 2>&1");
  std::string const pcm = f.base.path + "/message.wav";
  ASSERT_EQ(system(("sox " + file + " -b 16 -e signed-integer " + pcm + " 2>/dev/null").c_str()), 0);
  wav_audio const recorded = read_wav(pcm);
  EXPECT_GT(tone_dbfs(recorded, 1000, 0.5, 3.5), -25.0);
  EXPECT_LT(tone_dbfs(recorded, 2000, 0.5, 3.5), -40.0);

  // The phone's lamp lights.
  EXPECT_TRUE(notified("Messages-Waiting: yes\r\nMessage-Account: sip:8101@localhost\r\n"
                       "Voice-Message: 1/0 (0/0)"))
      << read_file(notifies);
  // 103 mirrors the lamp: its web contact gets the same summary by POST,
  // and the collector gets the written file's MailboxFile request.
  std::string const post_reader =
      "import ast, sys, xml.dom.minidom\n"
      "for line in open(sys.argv[1]):\n"
      "    path, ctype, action, body = line.rstrip(\"\\n\").split(\"\\t\", 3)\n"
      "    body = ast.literal_eval(body)\n"
      "    if path == \"/mwi\":\n"
      "        print(path, ctype, action, body.replace(\"\\r\\n\", \"|\"))\n"
      "    else:\n"
      "        d = xml.dom.minidom.parseString(body)\n"
      "        v = lambda n: d.getElementsByTagName(n)[0].firstChild.data\n"
      "        print(path, ctype, action, d.documentElement.localName, v(\"Purpose\"), v(\"CallID\") == sys.argv[2],"
      " v(\"File\").startswith(\"recordings/msg\"))\n";
  std::ofstream(f.base.path + "/posts.py") << post_reader;
  auto posted = [&](std::string const& text) { return file_shows(posts, text, 10); };
  EXPECT_TRUE(posted("Voice-Message: 1/0 (0/0)")) << read_file(posts);
  EXPECT_TRUE(posted("MailboxFile")) << read_file(posts);
  std::future<std::string> kept = std::async(std::launch::async, [&] {
    return run("sort " + posts + " > " + posts + ".sorted; python3 " + f.base.path + "/posts.py " + posts +
               ".sorted '" + call_id + "' 2>&1");
  });

  // The message of 0.5 s was too short.
  EXPECT_TRUE(short_caller->wait(30));
  EXPECT_NE(caller_output(5090).find("bye 200"), std::string::npos) << caller_output(5090);
  for (int i = 0; i < 50 && f.output().find("too short, discarding it") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(f.output().find("Voicemail from <sip:100@localhost> to 101 too short, discarding it"),
            std::string::npos);

  // The fax mailbox played busy and ended the call.
  EXPECT_TRUE(fax_caller->wait(30));
  std::string const fax_out = caller_output(5080);
  EXPECT_NE(fax_out.find("answered 200"), std::string::npos) << fax_out;
  EXPECT_NE(fax_out.find("bye-received"), std::string::npos) << fax_out;
  EXPECT_TRUE(in_order(f.output(), {"Play space50 space50 audio_en/busy.wav", "state code from 200 to 487"},
                       missing))
      << missing;

  // The e-mails: the message with its recording, and the missed call.
  auto mail_with = [&](std::string const& subject) {
    for (int i = 0; i < 200; i++) {
      std::string const hit = run("grep -l -F -- '" + subject + "' " + mail + "/*.eml 2>/dev/null | head -1");
      if (!hit.empty()) return hit.substr(0, hit.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
  };
  std::string const message_mail = mail_with("Subject:New voice message from");
  ASSERT_FALSE(message_mail.empty()) << run("ls " + mail) << f.output();
  std::string const env = message_mail.substr(0, message_mail.size() - 4) + ".env";
  EXPECT_EQ(read_file(env), "from vm@localhost\nto ann@example.com\nuser \n");
  std::string const check =
      "import sys, email, subprocess\n"
      "from email import policy\n"
      "m = email.message_from_bytes(open(sys.argv[1], \"rb\").read(), policy=policy.default)\n"
      "parts = list(m.iter_parts())\n"
      "html = parts[0].get_payload(decode=True).decode()\n"
      "print(m.get_content_type(), [p.get_content_type() for p in parts],\n"
      "      \"<title>\" + str(m[\"Subject\"]) + \"</title>\" in html, m[\"From\"])\n"
      "open(sys.argv[2], \"wb\").write(parts[1].get_payload(decode=True))\n"
      "d = subprocess.run([\"soxi\", \"-D\", sys.argv[2]], capture_output=True, text=True)\n"
      "print(round(float(d.stdout)))\n";
  std::ofstream(f.base.path + "/check.py") << check;
  EXPECT_EQ(run("python3 " + f.base.path + "/check.py " + message_mail + " " + f.base.path +
                "/attached.wav 2>&1"),
            "multipart/mixed [\'text/html\', \'audio/wav\'] True Voice Mail "
            "<vm@localhost>\n4\n");
  EXPECT_TRUE(gives_up.wait(30));
  EXPECT_FALSE(mail_with("Subject:Missed call from").empty()) << run("ls " + mail);
  // The template's SMS went to both of 101's cell phones through the
  // gateway, one GET each.
  EXPECT_TRUE(gateway.wait_for("GET /sms?to=%2b4917012345&text=Voice+message+from", 10))
      << gateway.output();
  EXPECT_TRUE(gateway.wait_for("GET /sms?to=%2b4917099999&text=Voice+message+from", 10))
      << gateway.output();
  EXPECT_EQ(features.get(),
            "multipart/mixed 4\n"
            "application/x-as-feature-event+xml 0 DoNotDisturbEvent\n"
            "application/x-as-feature-event+xml 0 ForwardingEvent forwardImmediate\n"
            "application/x-as-feature-event+xml 0 ForwardingEvent forwardBusy\n"
            "application/x-as-feature-event+xml 0 ForwardingEvent forwardNoAns\n")
      << run("cat " + raw + "/*");
  std::string const posted_lines = kept.get();
  EXPECT_NE(posted_lines.find("/mailbox text/xml MailboxFile Envelope mailbox True True\n"), std::string::npos)
      << posted_lines;
  EXPECT_NE(posted_lines.find("/mwi application/simple-message-summary None Messages-Waiting: yes|"
                              "Message-Account: sip:8101@localhost|Voice-Message: 1/0 (0/0)|\n"),
            std::string::npos)
      << posted_lines;
  // By now every file is written: the message's file was posted once.
  std::string const all_posts = read_file(posts);
  size_t mailbox_files = 0;
  for (size_t at = all_posts.find("\tMailboxFile\t"); at != std::string::npos;
       at = all_posts.find("\tMailboxFile\t", at + 1)) {
    ++mailbox_files;
  }
  EXPECT_EQ(mailbox_files, 1u) << all_posts;
}

class mailbox_keys_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers_usable()) GTEST_SKIP() << "needs root, ip, ss, python3, sox and the rendered prompts";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100", "101"}, "<log_event_app>9</log_event_app>");
    write_row(f.dir, "domains", 1, "<name>localhost</name><mb_prefix>8</mb_prefix><mb_fail_count>2</mb_fail_count>",
              2);
    write_row(f.dir, "extensions", 2, "<password>secret101</password><mb_pin>1234</mb_pin><name_use>true</name_use>",
              3);
    // One new message of 2 s at 2.5 kHz, a tone no prompt carries.
    ASSERT_EQ(::mkdir((f.dir + "/recordings").c_str(), 0700), 0);
    message_file = f.dir + "/recordings/msg1.wav";
    ASSERT_EQ(system(("sox -n -r 8000 -b 16 -c 1 " + message_file + " synth 2 sine 2500 vol 0.5").c_str()), 0);
    write_row(f.dir, "messages", 1,
              "<user>2</user><type>vmail</type><new>true</new><from>&lt;sip:100@localhost&gt;</from>"
              "<callid>m1@test</callid><start>1767268800.0</start><duration>2</duration>"
              "<filename>recordings/msg1.wav</filename>",
              2);
    ASSERT_EQ(system(("cp -r " + prompts_dir + "/audio_en " + prompts_dir + "/audio_moh " + f.dir + "/").c_str()),
              0);
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  // A call of `user` to 8101 from SIP port `port` that sends the keys (no
  // blanks) and hangs up after `seconds`.
  std::unique_ptr<child_process> start_call(std::string const& user, std::string const& keys, int seconds,
                                            int port) {
    std::string const tag = std::to_string(port);
    return std::make_unique<child_process>(
        f.ns,
        "python3 " + caller_script + " localhost secret" + user + " 8101 0 " + f.base.path + "/heard-" + tag +
            ".wav " + std::to_string(seconds) + " " + tag + " " + keys + " " + user,
        f.base.path + "/caller-" + tag + ".txt");
  }
  std::string caller_output(int port) { return read_file(f.base.path + "/caller-" + std::to_string(port) + ".txt"); }

  fixture f;
  std::string message_file;
};

TEST_F(mailbox_keys_program, owner_reads_saves_and_deletes_and_a_stranger_is_hung_up) {
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const notifies = f.base.path + "/notifies.txt";
  child_process phone(f.ns,
                      "python3 " + phone_script + " localhost 101 secret101 5100 message-summary " + notifies +
                          " 40",
                      f.base.path + "/phone.txt");
  auto notified = [&](std::string const& text) { return file_shows(notifies, text, 5); };
  // The subscription stands once the first NOTIFY came.
  ASSERT_TRUE(notified("NOTIFY message-summary")) << read_file(notifies) << read_file(f.base.path + "/phone.txt");

  // At the same time a stranger keys "*" during the greeting, then three
  // wrong PINs; the owner logs in with the PIN, "#" starts reading, the
  // message plays to its end, "9" saves it; "1" and "#" read it again, "7"
  // deletes it.
  std::unique_ptr<child_process> stranger_call = start_call("100", "1.0:*,1.5:9999,2.5:9999,3.5:9999", 6, 5070);
  std::unique_ptr<child_process> owner_call = start_call("101", "1.0:1234,2.0:#,5.0:9,5.5:1,6.0:#,7.0:7", 8, 5080);
  EXPECT_TRUE(stranger_call->wait(20));
  EXPECT_TRUE(owner_call->wait(20));
  std::string const stranger = caller_output(5070);
  EXPECT_NE(stranger.find("answered 200"), std::string::npos) << stranger;
  EXPECT_NE(stranger.find("bye-received"), std::string::npos) << stranger;
  EXPECT_NE(f.output().find("User 101@localhost failed 2 times trying to access the mailbox"), std::string::npos);
  wav_audio const heard = read_wav(f.base.path + "/heard-5070.wav");
  EXPECT_GT(heard.seconds(), 1.0);
  double loudest = -200;
  for (double at = 0; at + 0.2 < heard.seconds(); at += 0.1) {
    loudest = std::max(loudest, tone_dbfs(heard, 2500, at, at + 0.2));
  }
  EXPECT_LT(loudest, -30.0);

  std::string const owner = caller_output(5080);
  EXPECT_NE(owner.find("answered 200"), std::string::npos) << owner;
  wav_audio const read = read_wav(f.base.path + "/heard-5080.wav");
  double message = -200;
  for (double at = 1.5; at + 0.2 < read.seconds(); at += 0.1) {
    message = std::max(message, tone_dbfs(read, 2500, at, at + 0.2));
  }
  EXPECT_GT(message, -25.0);
  EXPECT_TRUE(notified("Voice-Message: 0/1 (0/0)")) << read_file(notifies);
  EXPECT_TRUE(notified("Voice-Message: 0/0 (0/0)")) << read_file(notifies);
  EXPECT_NE(access((f.dir + "/messages/1.xml").c_str(), F_OK), 0);
  bool gone = false;
  for (int i = 0; i < 30 && !gone; i++) {
    gone = access(message_file.c_str(), F_OK) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace vantrel
