// The e-mail spool: the file a message becomes, reading it back, the
// senders' choice of sender, recipients and credentials, failed writes, and
// processes killed while they write.
#include "clients/email_spool.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "tests/clients/clients_test_util.h"

namespace vantrel {
namespace {

using testing_clients::mail_fixture;
using testing_clients::read_text;
using testing_clients::s;

std::vector<std::string> spool_names() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir("spool")) {
    while (dirent* e = ::readdir(d)) {
      std::string const name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Takes the "Message-ID: ..." line out of a spool file's text; its value.
std::string take_message_id(std::string& text) {
  size_t const at = text.find("Message-ID: ");
  if (at == std::string::npos) return "";
  size_t const end = text.find("\r\n", at);
  std::string const id = text.substr(at + 12, end - at - 12);
  text.erase(at, end + 2 - at);
  return id;
}

// "<serial.12 characters of [0-9a-z]@host>".
bool spool_id(std::string const& id, int serial, std::string const& host) {
  std::string const front = "<" + std::to_string(serial) + ".";
  std::string const back = "@" + host + ">";
  if (id.size() != front.size() + 12 + back.size()) return false;
  if (id.compare(0, front.size(), front) != 0 || !id.ends_with(back)) return false;
  for (size_t i = front.size(); i < front.size() + 12; i++) {
    if (!std::isdigit(static_cast<unsigned char>(id[i])) && !std::islower(static_cast<unsigned char>(id[i])))
      return false;
  }
  return true;
}

TEST(email_spool, serial_numbers_and_file_layout) {
  mail_fixture f;
  // No counter file: the first message is serial 1.
  ASSERT_EQ(send_email(0, "Alice <alice@a.example>", "bob@b.example", "", "", "Hi\r\n", {}), 1);
  EXPECT_EQ(read_text("spool/index.txt"), "1");
  std::string first = read_text("spool/0000001-00.msg");
  // Every message gets a Message-ID of its own (the From address's domain
  // while `email_domain` is empty).
  EXPECT_TRUE(spool_id(take_message_id(first), 1, "a.example")) << first;
  // Domain 0 without credentials: the file starts with the first header.
  EXPECT_EQ(first,
            "From: Alice <alice@a.example>\r\nTo: bob@b.example\r\n"
            "A: From: <alice@a.example>\r\nA: To: <bob@b.example>\r\n\r\nHi\r\n");

  // The counter holding 41 gives serial 42, written back.
  testing_clients::write_text("spool/index.txt", "41");
  email_headers const headers{{"Subject", "Report"}, {"Cc", "Carol <carol@c.example>"},
                              {"to", "replaced@x.example"}, {"Bcc", "hidden@d.example"}};
  ASSERT_EQ(send_email(7, "pbx@a.example", "Dan <dan@d.example>", "smtp-user", "secret",
                       "body", headers),
            1);
  EXPECT_EQ(read_text("spool/index.txt"), "42");
  std::string const whole = read_text("spool/0000042-00.msg");
  std::string text = whole;
  EXPECT_TRUE(spool_id(take_message_id(text), 42, "a.example")) << whole;
  EXPECT_EQ(text,
            "User: smtp-user\r\nDomain: 7\r\nSubject: Report\r\nCc: Carol <carol@c.example>\r\n"
            "to: Dan <dan@d.example>\r\nBcc: hidden@d.example\r\nFrom: pbx@a.example\r\n"
            "A: From: <pbx@a.example>\r\nA: Cc: <carol@c.example>\r\nA: to: <dan@d.example>\r\n"
            "A: Bcc: <hidden@d.example>\r\n\r\nbody");
  // No password reaches the disk; the files are private.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat("spool/0000042-00.msg", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat("spool", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Read back: the Bcc header is gone, its envelope entry stays.
  email const back = email_from_spool_text(str(whole));
  EXPECT_EQ(s(back.user), "smtp-user");
  EXPECT_EQ(back.domain, 7);
  EXPECT_EQ(s(back.body), "body");
  std::vector<std::string> names;
  for (namepair const& h : back.headers) names.push_back(s(h.name));
  EXPECT_EQ(names, (std::vector<std::string>{"Subject", "Cc", "to", "From", "Message-ID"}));
  ASSERT_EQ(back.recipients.size(), 4u);
  EXPECT_EQ(s(back.recipients[3].name), "Bcc");
  EXPECT_EQ(s(back.recipients[3].value), "<hidden@d.example>");

  // A caller's own Message-ID is kept; `email_domain` names the host of
  // the ones made here.
  ASSERT_EQ(send_email(0, "a@a.example", "b@b.example", "", "", "x", {{"Message-ID", "<mine@x>"}}),
            1);
  std::string const own = read_text("spool/0000043-00.msg");
  EXPECT_EQ(own.rfind("Message-ID: <mine@x>\r\n", 0), 0u) << own;
  EXPECT_EQ(own.find("Message-ID"), own.rfind("Message-ID")) << own;
  ctrl_write_setting(setting::email_domain, "pbx.example");
  ASSERT_EQ(send_email(0, "a@a.example", "b@b.example", "", "", "x", {}), 1);
  std::string fourth = read_text("spool/0000044-00.msg");
  EXPECT_TRUE(spool_id(take_message_id(fourth), 44, "pbx.example")) << fourth;
  ctrl_write_setting(setting::email_domain, "");
  // The spool hands out the oldest first.
  EXPECT_EQ(s(next_spool_file()), "spool/0000001-00.msg");
  EXPECT_EQ(spool_names(), (std::vector<std::string>{"0000001-00.msg", "0000042-00.msg",
                                                      "0000043-00.msg", "0000044-00.msg",
                                                      "index.txt"}));
}

TEST(email_spool, header_values_cannot_add_lines) {
  mail_fixture f;
  // A caller's display name holding CR LF and a forged envelope line.
  str const name("Mallory\r\nA: To: <x@y>\r\nBcc: z@w\r\n\r\nforged body");
  email_headers const headers{{"Subject", str("Hi\r\nA: Cc: <evil@e.example>")},
                              {str("X-Na\r\nme"), "v"}};
  ASSERT_EQ(send_email(0, str("\"") + name + "\" <m@m.example>", "bob@b.example", "u\r\nA: x",
                       "", "real body", headers),
            1);
  std::string const text = read_text("spool/0000001-00.msg");
  email const back = email_from_spool_text(str(text));
  ASSERT_EQ(back.recipients.size(), 2u) << text;
  EXPECT_EQ(s(back.recipients[0].value), "<m@m.example>");
  EXPECT_EQ(s(back.recipients[1].value), "<bob@b.example>");
  EXPECT_EQ(s(back.body), "real body");
  ASSERT_EQ(back.headers.size(), 5u) << text;  // with the Message-ID
  EXPECT_EQ(s(back.headers[0].value), "Hi  A: Cc: <evil@e.example>");
  EXPECT_EQ(s(back.headers[1].name), "X-Na  me");
}

TEST(email_spool, reading_older_and_odd_files) {
  // A file that still carries a password line, colons runs, an unknown key
  // and a non-numeric domain.
  email const m = email_from_spool_text(
      "User: u\r\nPassword: p\r\nDomain: x\r\nX-Custom:: a: b \r\nbcc: gone@x\r\n"
      "A: BCC: <gone@x>\r\nA:To:<t@x>\r\n  \r\nline1\r\n\r\nline3");
  EXPECT_EQ(s(m.password), "p");
  EXPECT_EQ(m.domain, 0);
  ASSERT_EQ(m.headers.size(), 1u);
  EXPECT_EQ(s(m.headers[0].name), "X-Custom");
  EXPECT_EQ(s(m.headers[0].value), "a: b");
  ASSERT_EQ(m.recipients.size(), 2u);
  EXPECT_EQ(s(m.recipients[0].name), "BCC");
  EXPECT_EQ(s(m.recipients[1].name), "To");
  EXPECT_EQ(s(m.recipients[1].value), "<t@x>");
  EXPECT_EQ(s(m.body), "line1\r\n\r\nline3");
  // An empty text and one without a blank line.
  EXPECT_TRUE(email_from_spool_text("").headers.empty());
  EXPECT_EQ(email_from_spool_text("Subject: s").headers.size(), 1u);
}

TEST(email_spool, refusals_and_failed_writes) {
  mail_fixture f;
  EXPECT_EQ(send_email(0, "", "b@b.example", "", "", "x", {}), 0);
  EXPECT_EQ(send_email(0, "a@a.example", "", "", "", "x", {}), 0);
  EXPECT_TRUE(testing_clients::logged("Dont send email because To/From header is empty"));
  EXPECT_TRUE(spool_names().empty());

  // A counter that cannot be written: nothing is queued, the mail is lost.
  ASSERT_EQ(::mkdir("spool", 0700), 0);
  ASSERT_EQ(::mkdir("spool/index.txt", 0700), 0);
  EXPECT_EQ(send_email(0, "a@a.example", "b@b.example", "", "", "x", {}), 0);
  EXPECT_TRUE(testing_clients::logged("E-mail lost: could not write the spool counter"));
  ASSERT_EQ(::rmdir("spool/index.txt"), 0);
  // A message file that cannot be written.
  ASSERT_EQ(::mkdir("spool/0000001-00.msg", 0700), 0);
  EXPECT_EQ(send_email(0, "a@a.example", "b@b.example", "", "", "x", {}), 0);
  EXPECT_TRUE(testing_clients::logged("E-mail lost: could not write spool/0000001-00.msg"));
  // An address that does not parse adds no envelope entry; still queued.
  EXPECT_EQ(send_email(0, "a@a.example", "b@b.example", "", "", "x", {{"Cc", "\"open"}}), 1);
  email const m = email_from_spool_text(str(read_text("spool/0000002-00.msg")));
  EXPECT_EQ(m.recipients.size(), 2u);
}

TEST(email_spool, senders_choose_addresses_and_credentials) {
  mail_fixture f;
  int const d = testing_rows::make_domain("a.example");
  tables::domains.set(d, "email_from", "PBX A <pbx@a.example>");
  tables::domains.set(d, "email_user", "domain-user");
  int const bare = testing_rows::make_domain("b.example");
  int const alice = testing_rows::make_account(d, "40");
  testing_rows::set_ext(alice, "email_address", "Alice <alice@a.example>; ;\"open;alice2@a.example");
  int const nobody = testing_rows::make_account(d, "41");
  ctrl_write_setting(setting::email_from, "System <sys@pbx.example>");
  ctrl_write_setting(setting::email_user, "system-user");

  // set_email_source: the bare sender address.
  std::map<str, str> vars;
  set_email_source(0, vars);
  EXPECT_EQ(s(vars["email_source"]), "sys@pbx.example");
  set_email_source(d, vars);
  EXPECT_EQ(s(vars["email_source"]), "pbx@a.example");
  set_email_source(bare, vars);
  EXPECT_EQ(s(vars["email_source"]), "");

  struct row {
    char const* what;
    int result;
    char const* log;
  };
  // The domain's own sender and credentials.
  EXPECT_EQ(send_email_to_address(d, " Bob  <bob@b.example> ", "b", {}), 1);
  email m = email_from_spool_text(str(read_text("spool/0000001-00.msg")));
  EXPECT_EQ(s(m.user), "domain-user");
  EXPECT_EQ(m.domain, d);
  EXPECT_EQ(s(m.headers[0].value), "PBX A<pbx@a.example>");
  EXPECT_EQ(s(m.headers[1].value), "Bob<bob@b.example>");

  row const refusals[] = {
      {"no sender", send_email_to_address(bare, "bob@b.example", "b", {}),
       "No valid source address for sending email to user"},
      {"no target", send_email_to_address(d, "  ", "b", {}),
       "No valid destination address for sending email to user"},
      {"account 0", send_email_to_user(0, "b", {}), "Cannot send Email to user 0"},
      {"no address", send_email_to_user(nobody, "b", {}),
       "No valid destination address for sending email to user"},
  };
  for (row const& r : refusals) {
    EXPECT_EQ(r.result, 0) << r.what;
    EXPECT_TRUE(testing_clients::logged(r.log)) << r.what;
  }

  // One file per address that parses; the unparsable entry is skipped.
  EXPECT_EQ(send_email_to_user(alice, "hello", {{"Subject", "S"}}), 1);
  m = email_from_spool_text(str(read_text("spool/0000002-00.msg")));
  EXPECT_EQ(s(m.recipients[1].value), "<alice@a.example>");
  m = email_from_spool_text(str(read_text("spool/0000003-00.msg")));
  EXPECT_EQ(s(m.recipients[1].value), "<alice2@a.example>");
  EXPECT_EQ(read_text("spool/index.txt"), "3");

  // email_global: the system's sender and credentials for every domain.
  ctrl_write_setting(setting::email_global, "true");
  EXPECT_EQ(send_email_to_address(bare, "bob@b.example", "b", {}), 1);
  m = email_from_spool_text(str(read_text("spool/0000004-00.msg")));
  EXPECT_EQ(s(m.user), "system-user");
  EXPECT_EQ(s(m.recipients[0].value), "<sys@pbx.example>");
}

TEST(email_spool, multipart_message_reads_back_whole) {
  mail_fixture f;
  str const boundary = mime_boundary();
  str body("This is a multi-part message in MIME format.\r\n");
  mime_boundary_line(body, boundary);
  mime_header_line(body, "Content-Transfer-Encoding", "8bit");
  mime_body_part(body, "text/plain; charset=utf-8", "You have a new message.\n.\nBye", true);
  mime_boundary_line(body, boundary);
  mime_header_line(body, "Content-Disposition", "attachment; filename=\"msg12.wav\"");
  mime_header_line(body, "Content-Transfer-Encoding", "base64");
  mime_body_part(body, "audio/wav", "<<attachment recordings/msg12.wav>>", false);
  mime_final_boundary(body, boundary);
  email_headers const headers{
      {"Subject", "Voice message from J\xc3\xb6rg"},
      {"MIME-Version", "1.0"},
      {"Content-Type", str("multipart/mixed; boundary=\"") + boundary + "\""}};
  ASSERT_EQ(send_email(3, "PBX <pbx@a.example>", "Alice <alice@a.example>", "", "", body,
                       headers),
            1);
  // What goes on the wire: the encoded header lines, a blank line, the body.
  email const m = email_from_spool_text(str(read_text("spool/0000001-00.msg")));
  str wire;
  for (namepair const& h : m.headers) {
    wire += encode_header_line(h.name, h.value);
    wire += "\r\n";
  }
  wire += "\r\n";
  wire += m.body;
  testing_clients::write_text("wire.eml", s(wire));
  std::string const script =
      "import sys, email\n"
      "from email import policy\n"
      "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"), policy=policy.default)\n"
      "print(m[\"Subject\"]); print(m[\"From\"].addresses[0].addr_spec); print(m[\"To\"])\n"
      "print(m.get_content_type(), m.is_multipart(), len(m.get_payload()))\n"
      "for p in m.iter_parts():\n"
      "  print(p.get_content_type(), p.get_filename(), repr(p.get_payload()))\n"
      "print(repr(m.preamble))\n";
  std::string const out = testing_clients::run_python(script, "wire.eml");
  EXPECT_EQ(out,
            "Voice message from J\xc3\xb6rg\n"
            "pbx@a.example\n"
            "Alice <alice@a.example>\n"
            "multipart/mixed True 2\n"
            "text/plain None 'You have a new message.\\n..\\nBye\\n'\n"
            "audio/wav msg12.wav '<<attachment recordings/msg12.wav>>'\n"
            "'This is a multi-part message in MIME format.'\n");
}

// A child that queues mail without end is killed at random points; every
// message file is whole, no serial is handed out twice, and the next start
// removes the temporaries.
TEST(email_spool, killed_writers_leave_whole_files) {
  mail_fixture f;
  std::mt19937 rng(std::random_device{}());
  std::string const filler(2000, 'x');
  int const runs = 6;
  for (int run = 0; run < runs; run++) {
    int const before = static_cast<int>(spool_names().size());
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int seq = 1;; seq++) {
        str const subject = str_format("run %d seq %d", str::arg_int(run), str::arg_int(seq));
        str const body = str(filler.c_str()) + "\r\nend " + subject + "\r\n";
        send_email(0, "a@a.example", "b@b.example", "", "", body, {{"Subject", subject}});
      }
    }
    // Wait until the child has written something, then kill it a moment
    // later.
    for (int i = 0; i < 2000 && static_cast<int>(spool_names().size()) <= before + 1; i++) {
      ::usleep(1000);
    }
    ::usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }

  std::map<int, std::set<int>> seqs;  // run -> sequence numbers found
  std::set<int> serials;
  int temporaries = 0;
  for (std::string const& name : spool_names()) {
    if (name[0] == '.') {
      temporaries++;
      continue;
    }
    if (name == "index.txt") continue;
    ASSERT_EQ(name.size(), 14u) << name;
    ASSERT_EQ(name.substr(7), "-00.msg");
    EXPECT_TRUE(serials.insert(std::stoi(name.substr(0, 7))).second);
    email const m = email_from_spool_text(str(read_text("spool/" + name)));
    ASSERT_EQ(m.headers.size(), 4u) << name;  // with the Message-ID
    std::string const subject = s(m.headers[0].value);
    int run = -1, seq = -1;
    ASSERT_EQ(std::sscanf(subject.c_str(), "run %d seq %d", &run, &seq), 2) << subject;
    EXPECT_EQ(s(m.body), filler + "\r\nend " + subject + "\r\n") << name;
    EXPECT_TRUE(seqs[run].insert(seq).second);
  }
  // No message overwrote another: each run's messages are 1..n without a
  // gap (only the one being written when the kill came may be missing, and
  // it is the last).
  for (auto const& [run, found] : seqs) {
    EXPECT_EQ(*found.rbegin(), static_cast<int>(found.size())) << "run " << run;
  }
  EXPECT_GE(std::stoi(read_text("spool/index.txt")), *serials.rbegin());

  EXPECT_EQ(prepare_spool(), temporaries);
  for (std::string const& name : spool_names()) EXPECT_NE(name[0], '.') << name;
}

TEST(email_spool, start_removes_temporaries_only) {
  mail_fixture f;
  ASSERT_EQ(send_email(0, "a@a.example", "b@b.example", "", "", "x", {}), 1);
  testing_clients::write_text("spool/.0000002-00.msg.tmp123-4", "From: half");
  testing_clients::write_text("spool/.index.txt.tmp123-5", "2");
  ::chmod("spool", 0755);
  EXPECT_EQ(prepare_spool(), 2);
  EXPECT_EQ(spool_names(), (std::vector<std::string>{"0000001-00.msg", "index.txt"}));
  struct stat st {};
  ASSERT_EQ(::stat("spool", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(s(next_spool_file()), "spool/0000001-00.msg");
  ::unlink("spool/0000001-00.msg");
  EXPECT_EQ(s(next_spool_file()), "");
}

}  // namespace
}  // namespace vantrel
