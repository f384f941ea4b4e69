// The template e-mails of voice mail as they leave the spool: the voice
// message and fax e-mails with their attachment rows and what happens to the
// message afterwards, the missed-call notice with and without images, the
// user and domain notices, and the call trace. Every message is read back by
// python3's e-mail parser (MIME tree, boundaries, Base64 lines, subject,
// attachment bytes, soxi on the WAV).
#include "apps/voicemail/notices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/voicemail/mailbox_recording.h"
#include "clients/email_delivery.h"
#include "clients/email_spool.h"
#include "clients/email_templates.h"
#include "clients/install.h"
#include "clients/smtp_dialog.h"
#include "config/setting_ids.h"
#include "foundation/encoding.h"
#include "foundation/file.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "tests/apps/voicemail/mailbox_fixture.h"
#include "tests/clients/clients_test_util.h"
#include "tests/fixtures/python_run.h"
#include "web/server/dictionary.h"
#include "web/server/install.h"

namespace vantrel::testing_mailbox {
namespace {

std::vector<std::string>& sms_gets() {
  static std::vector<std::string> list;
  return list;
}
void record_sms_get(int, str const&, str const& url, void (*)(str const&, int, str const&)) {
  sms_gets().push_back(s(url));
}

// A WAV file of `seconds` of 8 kHz 16-bit silence.
std::string wav_bytes(int seconds) {
  int const data = seconds * 16000;
  auto le = [](uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += static_cast<char>((v >> (8 * i)) & 255);
    return out;
  };
  return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
         le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

std::string boundary_of(std::string const& file) {
  std::string const text = s(load_file(str(file.c_str())));
  size_t const at = text.find("boundary=\"");
  if (at == std::string::npos) return "";
  return text.substr(at + 10, 28);
}

// Parses every file named and prints one line per message and part.
char const* const mime_script =
    "import sys, email, re, subprocess\n"
    "from email import policy\n"
    "for name in sys.argv[1:]:\n"
    "  m = email.message_from_bytes(open(name, \"rb\").read(), policy=policy.default)\n"
    "  b = m.get_boundary()\n"
    "  print(m.get_content_type(), \"subject=\" + str(m[\"Subject\"]),\n"
    "        \"boundary=\" + str(b is not None and bool(re.fullmatch(\"b-[0-9a-z]{26}\", b))))\n"
    "  for p in (m.iter_parts() if m.is_multipart() else [m]):\n"
    "    raw = p.get_payload(decode=False).strip().split(\"\\n\")\n"
    "    lines = [l.rstrip(\"\\r\") for l in raw]\n"
    "    ok72 = all(len(l) == 72 for l in lines[:-1]) and len(lines[-1]) <= 72\n"
    "    data = p.get_payload(decode=True)\n"
    "    extra = \"\"\n"
    "    if p.get_content_type() == \"text/html\":\n"
    "      t = data.decode(\"ascii\")\n"
    "      extra = \"title=\" + str(\"<title>\" + str(m[\"Subject\"]) in t)"
    " + \" entities=\" + str(\"&#\" in t)\n"
    "    elif p.get_content_type() == \"audio/wav\":\n"
    "      open(\"att.wav\", \"wb\").write(data)\n"
    "      extra = \"name=\" + str(p.get_filename()) + \" soxi=\" + subprocess.run("
    "[\"soxi\", \"-D\", \"att.wav\"], capture_output=True, text=True).stdout.strip()\n"
    "    else:\n"
    "      extra = \"name=\" + str(p.get_filename()) + \" bytes=\" + data.decode(\"latin-1\")[:24]\n"
    "    print(\" \", p.get_content_type(), p[\"Content-Transfer-Encoding\"], \"lines72=\" + "
    "str(ok72), extra)\n";

class notices_test : public mailbox_test {
 protected:
  void SetUp() override {
    mailbox_test::SetUp();
    install_web_server_hooks();
    load_dictionary("dict.txt");
    install_clients_hooks();
    install_apps_voicemail_hooks();
    install_entry(clients_hook, &clients_hooks::http_client_get_url, record_sms_get);
    sms_gets().clear();
    dom("email_from", "Alpha PBX <pbx@a.example>");
    dom("display", "Alpha");
    dom("sms_adr", "http://gw.example/?to={to}&text={text}");
    testing_rows::set_ext(owner, "email_address", "ann@a.example; bob@a.example");
    testing_rows::set_ext(owner, "display_name", "J\xc3\xb6rg");
    int const cell = tables::cells.create_row(false);
    tables::cells.set(cell, "number", "+4917");
    tables::cells.set(cell, "user", decimal(owner), true);
  }
  void TearDown() override {
    clients_hook.reset();
    web_hook.reset();
    mailbox_test::TearDown();
  }

  // The spool's messages as delivery would send them, written to m<n>.eml;
  // "to" lines of their recipients.
  std::vector<std::string> spooled(std::vector<std::string>& recipients) {
    std::vector<std::string> files;
    for (auto const& name : testing_clients::spool_messages()) {
      email const m = email_from_spool_text(load_file(str(("spool/" + name).c_str())));
      for (namepair const& r : m.recipients) recipients.push_back(s(r.name) + " " + s(r.value));
      int row = 0;
      email expanded = m;
      ctrl_run_mutex.unlock("test", __LINE__);
      expanded.body = expand_attachments(m, row);
      ctrl_run_mutex.lock("test", __LINE__);
      str log;
      std::string const file = "m" + std::to_string(files.size()) + ".eml";
      // As the server stores it: without the end-of-data line.
      std::string text = s(smtp_message_text(expanded, 1700000000, log));
      if (text.size() >= 5 && text.substr(text.size() - 5) == "\r\n.\r\n") {
        text.resize(text.size() - 3);
      }
      testing_python::write_text(file, text);
      files.push_back(file);
    }
    return files;
  }
  std::string parse(std::vector<std::string> const& files) {
    std::string list;
    for (auto const& f : files) list += " " + f;
    return testing_python::run_python(mime_script, list.substr(1));
  }
  int voice_message(int seconds) {
    int const id = message(owner, "vmail", "true", false);
    std::string const path = "recordings/msg" + std::to_string(id) + ".wav";
    testing_python::write_text(path, wav_bytes(seconds));
    tables::messages.set(id, "duration", decimal(seconds), true);
    return id;
  }
};

TEST_F(notices_test, voice_message_attached_to_each_address_then_deleted) {
  ext(owner, "email_vmail", "attach");
  ext(owner, "vmail_option", "delete");
  int const id = voice_message(2);
  email_voicemail(id);

  // Two attachment rows keep the file while the message row is gone.
  EXPECT_FALSE(tables::messages.has_row(id));
  EXPECT_EQ(count_rows(owner, "email"), 2);
  EXPECT_TRUE(file_exists(str(("recordings/msg" + std::to_string(id) + ".wav").c_str())));
  EXPECT_TRUE(requests_of(requests(), "DeleteFile").empty());
  std::vector<std::string> to;
  auto const files = spooled(to);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(to, (std::vector<std::string>{"From <pbx@a.example>", "To <ann@a.example>",
                                          "From <pbx@a.example>", "To <bob@a.example>"}));
  std::string const name = "msg" + std::to_string(id) + ".wav";
  std::string const one =
      "multipart/mixed subject=New voice message from 100 boundary=True\n"
      "  text/html base64 lines72=True title=True entities=True\n"
      "  audio/wav base64 lines72=True name=" + name + " soxi=2.000000\n";
  EXPECT_EQ(parse(files), one + one);
  EXPECT_NE(boundary_of(files[0]), boundary_of(files[1]));
  // The template's SMS went to the owner's cell phone.
  EXPECT_EQ(sms_gets(), (std::vector<std::string>{
                        "http://gw.example/?to=%2b4917&text=Voice+message+from+100+%282+s%29"}));
}

TEST_F(notices_test, choices_and_what_happens_to_the_message) {
  struct row {
    char const* style;
    char const* option;
    char const* addresses;
    char const* sender;
    int mails;
    char const* after;  // "new" value, or "gone"
    int sms;
  } const rows[] = {
      {"plain", "read", "ann@a.example", "pbx@a.example", 1, "false", 1},
      {"", "read", "ann@a.example", "pbx@a.example", 0, "true", 0},
      {"other", "delete", "ann@a.example", "pbx@a.example", 0, "true", 0},
      // The message is kept when no e-mail could carry it.
      {"attach", "delete", "", "pbx@a.example", 0, "true", 1},
      {"attach", "delete", "ann@a.example", "", 0, "true", 1},
      {"plain", "read", "", "pbx@a.example", 0, "true", 1},
      {"attach", "keep", "ann@a.example", "pbx@a.example", 1, "true", 1},
  };
  int n = 0;
  for (row const& r : rows) {
    SCOPED_TRACE(n++);
    ::system("rm -rf spool");
    sms_gets().clear();
    ext(owner, "email_vmail", r.style);
    ext(owner, "vmail_option", r.option);
    ext(owner, "email_address", r.addresses);
    dom("email_from", r.sender);
    int const id = voice_message(1);
    email_voicemail(id);
    std::vector<std::string> to;
    auto const files = spooled(to);
    EXPECT_EQ(static_cast<int>(files.size()), r.mails);
    EXPECT_EQ(static_cast<int>(sms_gets().size()), r.sms);
    EXPECT_EQ(tables::messages.has_row(id) ? s(tables::messages.get(id, "new")) : "gone",
              r.after);
    if (std::string(r.style) == "plain" && r.mails == 1) {
      EXPECT_EQ(parse(files),
                "text/html subject=New voice message from 100 boundary=False\n"
                "  text/html base64 lines72=True title=True entities=True\n");
    }
  }
  EXPECT_TRUE(log_has("Mailbox: message"));
  EXPECT_TRUE(log_has("No valid destination address for sending email to user"));
}

TEST_F(notices_test, fax_goes_out_whatever_the_style_and_is_marked_read) {
  ext(owner, "email_vmail", "");
  ext(owner, "vmail_option", "read");
  ext(owner, "email_address", "ann@a.example");
  int const id = message(owner, "fax", "true", false);
  // A file name without a folder is attached under its whole name.
  tables::messages.set(id, "filename", "fax9.pdf", true);
  testing_python::write_text("fax9.pdf", "%PDF-1.4 fax page bytes");
  email_fax(3, id);
  EXPECT_EQ(s(tables::messages.get(id, "new")), "false");
  std::vector<std::string> to;
  auto const files = spooled(to);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(parse(files),
            "multipart/mixed subject=New fax from 100 boundary=True\n"
            "  text/html base64 lines72=True title=True entities=True\n"
            "  application/pdf base64 lines72=True name=fax9.pdf bytes=%PDF-1.4 fax page bytes\n");
}

TEST_F(notices_test, missed_call_by_choice_and_with_images) {
  struct row {
    char const* choice;
    int mails;
    int sms;
  } const rows[] = {{"", 1, 1}, {"email", 1, 0}, {"sms", 0, 1}, {"false", 0, 0}};
  ext(owner, "email_address", "ann@a.example");
  for (row const& r : rows) {
    SCOPED_TRACE(r.choice);
    ::system("rm -rf spool");
    sms_gets().clear();
    ext(owner, "email_missed", r.choice);
    email_missed_call(owner, call);
    std::vector<std::string> to;
    EXPECT_EQ(static_cast<int>(spooled(to).size()), r.mails);
    EXPECT_EQ(static_cast<int>(sms_gets().size()), r.sms);
  }
  // No address: nothing at all.
  ::system("rm -rf spool");
  sms_gets().clear();
  ext(owner, "email_missed", "");
  ext(owner, "email_address", "");
  email_missed_call(owner, call);
  std::vector<std::string> none;
  EXPECT_TRUE(spooled(none).empty());
  EXPECT_TRUE(sms_gets().empty());

  // A template naming two images: multipart/related, images in order.
  ext(owner, "email_address", "ann@a.example");
  ext(owner, "email_missed", "email");
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::web_file,
                +[](str const& name, int) -> str {
                  if (name == "email_missed.htm") {
                    return "<title>Missed {ssi htmvar dest}</title>"
                           "{ssi c2d dest call.png book.png}[{ssi htmvar start}]";
                  }
                  return str();
                });
  web_hook.install({.get_file = [](str const& name) { return str("PNG:") + name; }});
  // A call object without a start renders without it.
  install_entry(clients_hook, &clients_hooks::render_email_template,
                +[](str const& text, std::map<str, str>& values, str const& page,
                    email_headers& headers) {
                  rendered_values() = values;
                  return render_email_template(text, values, page, headers);
                });
  EXPECT_TRUE(s(tables::cobjs.get(call, "ss")).empty());
  email_missed_call(owner, call);
  EXPECT_FALSE(rendered_values().count("start")) << s(rendered_values()["start"]);
  ::system("rm -rf spool");
  load_timezone_list(str());  // GMT alone
  tables::cobjs.set(call, "ss", "1700000000.0", true);
  ::system("rm -rf spool");
  email_missed_call(owner, call);
  std::vector<std::string> to;
  auto const files = spooled(to);
  ASSERT_EQ(files.size(), 1u);
  std::string const text = testing_python::run_python(
      "import sys, email\n"
      "m = email.message_from_bytes(open(sys.argv[1], \"rb\").read())\n"
      "print(m.get_content_type(), m[\"Subject\"], m[\"Content-Transfer-Encoding\"])\n"
      "for p in m.get_payload():\n"
      "  print(p.get_content_type(), p[\"Content-Id\"], p.get_payload(decode=True).rsplit(b\"[\", 1)[-1])\n",
      files[0]);
  EXPECT_EQ(text,
            "multipart/related Missed 100 None\n"
            "text/html None b'2023 11 14 22:13:20]'\n"
            "image/png <call.png> b'PNG:call.png'\n"
            "image/png <book.png> b'PNG:book.png'\n")
      << text;
  mailbox_neighbour_hook.install({});
}

TEST_F(notices_test, user_and_domain_notices) {
  ext(owner, "web_pass", "s3cret");
  ext(owner, "email_address", "ann@a.example");
  struct row {
    char const* what;
    char const* choice;
    int mails;
    int sms;
    char const* log;  // "" when none
  } const rows[] = {
      {"welcome", "", 1, 1, ""},
      {"black", "sms", 0, 1, ""},
      {"black", "", 1, 1, "Sent call dropped due to blacklisted number email for extension 101"},
      {"black", "false", 0, 0, ""},
      {"full", "", 1, 1, "Sent mailbox full email for extension 101"},
      {"full", "email", 1, 0, "Sent mailbox full email for extension 101"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.what) + " " + r.choice);
    ::system("rm -rf spool");
    sms_gets().clear();
    testing_config::start_log_capture();
    std::string const what = r.what;
    if (what == "welcome") email_welcome(owner);
    if (what == "black") {
      ext(owner, "email_black_call", r.choice);
      email_black_call(owner, call, "+4930123");
    }
    if (what == "full") {
      ext(owner, "email_mb_full", r.choice);
      email_mailbox_full(owner, call, 42);
    }
    std::vector<std::string> to;
    auto const files = spooled(to);
    EXPECT_EQ(static_cast<int>(files.size()), r.mails);
    EXPECT_EQ(static_cast<int>(sms_gets().size()), r.sms);
    if (*r.log) {
      EXPECT_TRUE(log_has(r.log));
    } else {
      EXPECT_FALSE(log_has("Sent "));
    }
    if (what == "welcome") {
      // The password is in the e-mail to the user's own address, never in
      // the SMS, which gateways keep as a URL.
      std::string const html = testing_python::run_python(
          "import sys, email\n"
          "m = email.message_from_bytes(open(sys.argv[1], \"rb\").read())\n"
          "print(m[\"Subject\"], \"s3cret\" in m.get_payload(decode=True).decode())\n",
          files.at(0));
      EXPECT_EQ(html, "Welcome, your new extension 101 True\n");
      EXPECT_EQ(sms_gets().at(0).find("s3cret"), std::string::npos);
    }
  }
  // No address: neither e-mail nor SMS.
  ::system("rm -rf spool");
  sms_gets().clear();
  ext(owner, "email_address", "");
  ext(owner, "email_mb_full", "");
  email_mailbox_full(owner, call, 42);
  email_black_call(owner, call, "+4930123");
  std::vector<std::string> none;
  EXPECT_TRUE(spooled(none).empty());
  EXPECT_TRUE(sms_gets().empty());

  // The domain notice: one e-mail per address of email_cdr, with the
  // domain's display name.
  dom("email_cdr", "ops@a.example; boss@a.example");
  email_domain_black_call(call, "+4930123", domain);
  std::vector<std::string> to;
  auto const files = spooled(to);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(to[1], "To <ops@a.example>");
  EXPECT_EQ(to[3], "To <boss@a.example>");
  EXPECT_TRUE(log_has("Sent call dropped due to blacklisted number email for domain Alpha"));
  dom("email_dom_black_call", "false");
  ::system("rm -rf spool");
  email_domain_black_call(call, "+4930123", domain);
  EXPECT_TRUE(spooled(to).empty());
}

TEST_F(notices_test, call_trace_needs_a_record) {
  declare_cdr_tables();
  EXPECT_EQ(last_call_record(owner), 0);
  EXPECT_EQ(email_last_call_record(owner), 0);
  int first = tables::cdre.create_row(false);
  tables::cdre.set(first, "u", decimal(owner), true);
  int const other = tables::cdre.create_row(false);
  tables::cdre.set(other, "u", decimal(caller), true);
  int const newest = tables::cdre.create_row(false);
  tables::cdre.set(newest, "u", decimal(owner), true);
  EXPECT_EQ(last_call_record(owner), newest);
  EXPECT_EQ(email_last_call_record(owner), 1);
}

}  // namespace
}  // namespace vantrel::testing_mailbox

namespace vantrel::testing_mailbox {
namespace {

struct status_post {
  std::string host, path, headers, body;
};
std::vector<status_post>& status_posts() {
  static std::vector<status_post> list;
  return list;
}
std::vector<std::string>& state_pushes() {
  static std::vector<std::string> list;
  return list;
}

class extension_status_test : public notices_test {
 protected:
  void SetUp() override {
    notices_test::SetUp();
    install_entry(clients_hook, &clients_hooks::http_client_request,
                  +[](int, str const&, str const&, str const& host, str const& path, str const&,
                     str const& body, str const& headers, webclient_callback) {
                    status_posts().push_back({s(host), s(path), s(headers), s(body)});
                  });
    saved_ = mailbox_neighbour_hook.installed();
    install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::push_user_state,
                  +[](int account, int dom) {
                    state_pushes().push_back(std::to_string(account) + "@" + std::to_string(dom));
                  });
    status_posts().clear();
    state_pushes().clear();
  }
  void TearDown() override {
    mailbox_neighbour_hook.install(saved_);
    notices_test::TearDown();
  }
  mailbox_neighbour_hooks saved_;
  int registration(char const* date, char const* event, char const* agent) {
    table& regs = tables::registrations;
    int const row = regs.create_row(false);
    regs.set(row, "tuser", decimal(owner));
    regs.set(row, "date", date);
    regs.set(row, "event", event);
    regs.set(row, "adr", "udp:127.0.0.1:5062");
    regs.set(row, "contact", "<sip:100@127.0.0.1:5062>");
    regs.set(row, "user_agent", agent, true);
    return row;
  }
};

// Which outputs each setting gives: the push always; text messages unless
// `email_status` is "false" or "email"; the e-mail when asked for, an
// address is set and `email_status` is not "false"; the POST with a URL.
TEST_F(extension_status_test, outputs_by_settings) {
  struct row {
    char const* status;
    int with_email;
    char const* address;
    char const* url;
    size_t mails, sms, posts;
  } const rows[] = {
      {"false", 1, "ann@a.example", "http://127.0.0.1:8099/status", 0, 0, 1},
      {"email", 1, "ann@a.example", "", 1, 0, 0},
      {"", 1, "ann@a.example", "", 1, 1, 0},
      // A registration change of an extension without "email_user".
      {"", 0, "ann@a.example", "http://127.0.0.1:8099/status", 0, 1, 1},
      {"email", 0, "ann@a.example", "", 0, 0, 0},
      {"email", 1, "", "", 0, 0, 0},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.status) + " " + std::to_string(r.with_email) + " " + r.address);
    for (auto const& name : testing_clients::spool_messages()) ::unlink(("spool/" + name).c_str());
    sms_gets().clear();
    status_posts().clear();
    state_pushes().clear();
    ext(owner, "email_status", r.status);
    testing_rows::set_ext(owner, "email_address", r.address);
    ctrl_write_setting(setting::extension_status_url, r.url);
    send_extension_status(owner, r.with_email);
    EXPECT_EQ(state_pushes(),
              std::vector<std::string>{std::to_string(owner) + "@" + std::to_string(domain)});
    std::vector<std::string> to;
    EXPECT_EQ(spooled(to).size(), r.mails);
    EXPECT_EQ(sms_gets().size(), r.sms);
    ASSERT_EQ(status_posts().size(), r.posts);
    if (r.posts == 1) {
      EXPECT_EQ(status_posts()[0].host, "127.0.0.1:8099");
      EXPECT_EQ(status_posts()[0].path, "/status");
      EXPECT_EQ(status_posts()[0].headers, "Content-Type: application/json\r\n");
    }
  }
}

// A text message goes through the SMS gateway to the owner's cell phones
// only: without a gateway or without a cell phone (most extensions), a
// registration change renders no template for it and sends nothing.
int status_renders = 0;
str (*rendering)(str const&, std::map<str, str>&, str const&, email_headers&) = nullptr;
str count_render(str const& text, std::map<str, str>& values, str const& page,
                 email_headers& headers) {
  status_renders++;
  return rendering(text, values, page, headers);
}

TEST_F(extension_status_test, no_text_message_without_gateway_or_cell_phone) {
  rendering = clients_hook.installed().render_email_template;
  install_entry(clients_hook, &clients_hooks::render_email_template, count_render);
  struct row {
    bool gateway, cell;
    int renders;
    size_t sms;
  } const rows[] = {{true, true, 1, 1}, {false, true, 0, 0}, {true, false, 0, 0}};
  for (row const& r : rows) {
    SCOPED_TRACE(std::to_string(r.gateway) + " " + std::to_string(r.cell));
    status_renders = 0;
    sms_gets().clear();
    dom("sms_adr", r.gateway ? "http://gw.example/?to={to}&text={text}" : "");
    int const cell = tables::cells.find_first("user", decimal(owner));
    if (!r.cell && cell != 0) tables::cells.delete_row(cell);
    ext(owner, "email_status", "");
    send_extension_status(owner, 0);
    EXPECT_EQ(status_renders, r.renders);
    EXPECT_EQ(sms_gets().size(), r.sms);
    EXPECT_EQ(state_pushes().size(), 1u);
    state_pushes().clear();
  }
}

// The registrations: every live row counted, the one whose time ran out
// (still kept by the table for its rounding) not listed, a row without
// date listed with 0 s, subscriptions left out; a "<" in a user agent as
// a numeric reference in the e-mail's table and in the JSON, which python3
// reads, with "user" twice in the raw text.
TEST_F(extension_status_test, registrations_in_mail_and_document) {
  freeze_monotonic_clock_for_tests(true);
  rtimestamp const now = rtimestamp::now();
  registration((now + 600'000'000'000LL).to_hex().c_str(), "", "Desk <1>");
  registration("", "", "Soft");
  registration((now + -500'000'000LL).to_hex().c_str(), "", "Gone");
  registration("", "message-summary", "Watcher");
  ext(owner, "email_status", "email");
  ext(owner, "cfr", "200");
  ctrl_write_setting(setting::extension_status_url, "http://127.0.0.1:8099/status");
  send_extension_status(owner, 1);
  freeze_monotonic_clock_for_tests(false);

  ASSERT_EQ(status_posts().size(), 1u);
  std::string const body = status_posts()[0].body;
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'),
            std::count(body.begin(), body.end(), '\r'));
  size_t const first = body.find("\"user\": ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(body.find("\"user\": \"" + std::to_string(owner) + "\""), std::string::npos);
  EXPECT_NE(body.find("\"user\": ", first + 1), std::string::npos);
  std::string const read = testing_python::run_python_on(
      "import sys, json\n"
      "d = json.loads(open(sys.argv[1]).read())\n"
      "print(d[\"action\"], d[\"user\"], d[\"domain\"], d[\"cfr\"], d[\"registrations\"],"
      " d[\"messages\"])\n"
      "for r in d[\"regtable\"]: print(r[\"address\"], r[\"ua\"], r[\"contact\"])\n",
      body);
  EXPECT_EQ(read,
            "extension-status " + std::to_string(owner) + " a.example 200 3 0/0\n"
            "udp:127.0.0.1:5062 Desk &#60;1&#62; &#60;sip:100@127.0.0.1:5062&#62;\n"
            "udp:127.0.0.1:5062 Soft &#60;sip:100@127.0.0.1:5062&#62;\n");
  std::vector<std::string> to;
  auto const files = spooled(to);
  ASSERT_EQ(files.size(), 2u);  // one per address of the owner
  std::string const html = testing_python::run_python(
      "import sys, email\n"
      "from email import policy\n"
      "m = email.message_from_bytes(open(sys.argv[1], \"rb\").read(), policy=policy.default)\n"
      "print(m[\"Subject\"])\n"
      "print(m.get_payload(decode=True).decode(\"ascii\"))\n",
      files[0]);
  EXPECT_EQ(html.rfind("Status of extension " + s(get_user_name(owner)) + "\n", 0), 0u);
  EXPECT_NE(html.find("<tr><td>udp:127.0.0.1:5062</td><td>Desk &#60;1&#62;</td><td>600</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td>udp:127.0.0.1:5062</td><td>Soft</td><td>0</td></tr>"),
            std::string::npos);
  EXPECT_EQ(html.find("Gone"), std::string::npos);
  EXPECT_EQ(html.find("Watcher"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::testing_mailbox
