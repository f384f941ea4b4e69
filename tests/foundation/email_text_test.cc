// E-mail texts: address parsing and forms, the header list, the MIME
// writers, the header encoding (checked against python3's decoder), the
// subject of an HTML mail and URL splitting.
#include "foundation/email_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log.h"
#include "tests/fixtures/python_run.h"

namespace vantrel {
namespace {

std::string txt(str const& v) { return std::string(v.view()); }

TEST(email_text, parse_address_table) {
  struct row {
    char const* text;
    bool ok;
    char const* display;
    char const* address;
    char const* normalized;
  } const rows[] = {
      {"Alice Smith <alice@example.com>", true, "Alice Smith", "alice@example.com",
       "Alice Smith<alice@example.com>"},
      {"  bob@example.com \r\n", true, "", "bob@example.com", "<bob@example.com>"},
      {"<carol@example.com>", true, "", "carol@example.com", "<carol@example.com>"},
      {"\"Smith, \\\"Al\\\"\" <al@example.com>", true, "Smith, \"Al\"", "al@example.com",
       "Smith, \"Al\"<al@example.com>"},
      {"\"Quoted\" bare@example.com", true, "Quoted", "bare@example.com",
       "Quoted<bare@example.com>"},
      {"Lab [10.0.0.1]", true, "Lab", "10.0.0.1", "Lab<10.0.0.1>"},
      {"no bracket>", true, "", "no bracket>", "<no bracket>>"},
      {"", false, "", "", ""},
      {"   \t ", false, "", "", ""},
      {"\"Unclosed <x@y>", false, "", "", ""},
      {"\"Name\" <>", false, "", "", ""},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.text);
    str display("stale"), address("stale");
    EXPECT_EQ(parse_email_address(r.text, display, address), r.ok);
    EXPECT_EQ(txt(display), r.display);
    EXPECT_EQ(txt(address), r.address);
    EXPECT_EQ(txt(normalize_email_address(r.text)), r.normalized);
  }
}

TEST(email_text, address_forms_table) {
  EXPECT_EQ(txt(format_email_address("", "a@b")), "<a@b>");
  EXPECT_EQ(txt(format_email_address("A", "a@b")), "A<a@b>");
  struct row {
    char const* text;
    char const* angle;
    char const* envelope;
  } const rows[] = {
      {"", "", ""},
      {"a@b", "<a@b>", "<a@b>"},
      {"<a@b>", "<a@b>", "<a@b>"},
      {"Alice <a@b>", "<Alice <a@b>>", "<a@b>"},
      {"\"Smith, Al\" <al@b>", "<\"Smith, Al\" <al@b>>", "<al@b>"},
      {"\"Smith, Al\" al@b", "<\"Smith, Al\" al@b>", "<al@b>"},
      {"x <a@b> <c@d>", "<x <a@b> <c@d>>", "<c@d>"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(txt(angle_address(r.text)), r.angle);
    EXPECT_EQ(txt(envelope_address(r.text)), r.envelope);
  }
  struct is_row {
    char const* text;
    bool is;
  } const is_rows[] = {{"", false}, {"@x", false}, {"abc", false}, {"a@", true},
                       {"alice@example.com", true}};
  for (is_row const& r : is_rows) EXPECT_EQ(is_email_address(r.text), r.is) << r.text;
}

TEST(email_text, set_header_replaces_or_appends_once) {
  email_headers list{{"Subject", "A"}};
  email_set_header("subject", "B", list, 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(txt(list[0].value), "A");
  email_set_header("SUBJECT", "B", list, 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(txt(list[0].name), "Subject");
  EXPECT_EQ(txt(list[0].value), "B");
  email_set_header("To", "<x@y>", list, 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(txt(list[1].name), "To");
}

TEST(email_text, mime_writers) {
  str out;
  mime_boundary_line(out, "b-1");
  mime_header_line(out, "Content-Transfer-Encoding", "8bit");
  mime_body_part(out, "text/plain", ".\r\n.hidden\nplain\r\n..two", true);
  mime_final_boundary(out, "b-1");
  EXPECT_EQ(txt(out),
            "--b-1\r\nContent-Transfer-Encoding: 8bit\r\nContent-Type: text/plain\r\n\r\n"
            "..\r\n..hidden\r\nplain\r\n...two\r\n\r\n--b-1--\r\n");
  str raw;
  mime_body_part(raw, "audio/wav", ".\nkeep", false);
  EXPECT_EQ(txt(raw), "Content-Type: audio/wav\r\n\r\n.\nkeep\r\n");

  str const a = mime_boundary();
  str const b = mime_boundary();
  EXPECT_EQ(a.length(), 28);
  EXPECT_EQ(txt(a.leftstr(2)), "b-");
  EXPECT_NE(txt(a), txt(b));
  for (int i = 2; i < a.length(); i++) {
    EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'a' && a[i] <= 'z')) << txt(a);
  }
}

TEST(email_text, header_encoding_table) {
  std::string const seventy(70, 'x');
  std::string const long_name = "Dr. " + std::string(60, 'L') + " Sch\xc3\xb6n";
  struct row {
    std::string name;
    std::string value;
    bool encoded;
    std::string exact;  // when not empty, the whole line
  } const rows[] = {
      {"Subject", "Hello", false, "Subject:Hello"},
      {"Subject", "Gr\xc3\xbc\xc3\x9f Gott", true, "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9F_Gott?="},
      {"Subject", seventy, true, ""},
      {"Subject", std::string(62, 'y'), false, ""},
      {"Subject", "a =? b", true, "Subject: =?UTF-8?Q?a_=3D=3F_b?="},
      {"From", long_name + " <alice@example.com>", true, ""},
      {"To", "J\xc3\xb6rg <j@example.com>", true, "To: =?UTF-8?Q?J=C3=B6rg?= <j@example.com>"},
  };
  std::string input;
  for (row const& r : rows) {
    SCOPED_TRACE(r.value);
    str const line = encode_header_line(str(r.name), str(r.value));
    std::string const l = txt(line);
    EXPECT_EQ(header_needs_encoding(str(r.value)), r.value.find("=?") != std::string::npos ||
                                                       r.value.find('\xc3') != std::string::npos);
    EXPECT_EQ(l.find("=?UTF-8?Q?") != std::string::npos, r.encoded);
    if (!r.exact.empty()) {
      EXPECT_EQ(l, r.exact);
    }
    // Folded lines stay within 76 columns and go on with a blank.
    size_t start = 0;
    while (true) {
      size_t const end = l.find("\r\n", start);
      size_t const len = (end == std::string::npos ? l.size() : end) - start;
      EXPECT_LE(len, 76u) << l;
      if (end == std::string::npos) break;
      EXPECT_EQ(l[end + 2], ' ');
      start = end + 2;
    }
    input += l.substr(r.name.size() + 1) + "\n\x01\n";
  }
  // The plain 70 characters fold once the column passes 66: 49 of them on
  // the first line ("Subject: =?UTF-8?Q?" counts 18).
  std::string const l70 = txt(encode_header_line("Subject", str(seventy)));
  EXPECT_EQ(l70.substr(0, 70), "Subject: =?UTF-8?Q?" + std::string(49, 'x') + "?=");
  // The address of a long From stays outside the encoded words, after them
  // on the same line or on a folded line of its own.
  std::string const from = txt(encode_header_line("From", str(long_name + " <alice@example.com>")));
  EXPECT_EQ(from.substr(from.size() - 22), "?= <alice@example.com>") << from;
  std::string const far =
      txt(encode_header_line("Cc", "N\xc3\xa9 <someone.with.a.long.name@department.example.com>"));
  EXPECT_EQ(far, "Cc: =?UTF-8?Q?N=C3=A9?=\r\n <someone.with.a.long.name@department.example.com>");

  // python3 decodes each value back to what was given.
  std::string const script =
      "import sys\n"
      "from email.header import decode_header, make_header\n"
      "for v in open(sys.argv[1], encoding=\"latin-1\").read().split(\"\\n\\x01\\n\")[:-1]:\n"
      "  v = v.replace(\"\\r\\n\", \"\")\n"
      "  out = str(make_header(decode_header(v))) if \"=?\" in v else v\n"
      "  sys.stdout.buffer.write(out.encode(\"utf-8\") + b\"\\n\\x01\\n\")\n";
  std::string const decoded = testing_python::run_python_on(script, input);
  std::string expected;
  for (row const& r : rows) expected += r.value + "\n\x01\n";
  EXPECT_EQ(decoded, expected);
}

// Whether the global log gained the message since the last start_capture.
void start_capture() {
  server_running = 1;
  set_log_level(log_email, str("9"));
  set_log_size(100);
  clear_log();
  log_mutex.lock("start_capture", __LINE__);
  get_global_log().last_message = str();
  get_global_log().repeat_count = 0;
  log_mutex.unlock("start_capture", __LINE__);
}

bool captured(std::string const& needle) {
  bool found = false;
  log_mutex.lock("captured", __LINE__);
  for (auto const& e : get_global_log().entries) {
    if (std::string(e.message.view()).find(needle) != std::string::npos) found = true;
  }
  log_mutex.unlock("captured", __LINE__);
  return found;
}

TEST(email_text, subject_from_title_table) {
  struct row {
    char const* html;
    char const* subject;
  } const rows[] = {
      {"<html><head><title>Missed call</title></head></html>", "Missed call"},
      {"<HTML><TITLE>Upper &amp; case</TITLE>", "Upper &amp; case"},
      {"<title>first<title> second </title>", " second "},
      {"<title></title>", ""},
      {"<title>no end", ""},
      {"only an end</title>", ""},
      {"", ""},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.html);
    start_capture();
    EXPECT_EQ(txt(email_subject_from_title(r.html)), r.subject);
    EXPECT_EQ(captured("Could not find title tag in html document"), *r.subject == 0);
  }
  server_running = 0;
}

TEST(email_text, split_url_table) {
  struct row {
    char const* url;
    char const* scheme;
    char const* host;
    char const* path;
    char const* base;
  } const rows[] = {
      {"https://pbx.example.com", "https", "pbx.example.com:443", "/",
       "https://pbx.example.com:443"},
      {"http://pbx.example.com:8080/a/b?c=d", "http", "pbx.example.com:8080", "/a/b?c=d",
       "http://pbx.example.com:8080"},
      {"HTTP://h/x", "", "", "", "://"},
      {"HTTPS://h/x", "", "", "", "://"},
      {"http://[::1]:81/", "http", "[::1]:81", "/", "http://[::1]:81"},
      {"http://[::1]/p", "http", "[::1]:80", "/p", "http://[::1]:80"},
      {"http://h:/p", "http", "h:80", "/p", "http://h:80"},
      {"-/remote_call.htm", "", "", "", "://"},
      {"ftp://h/x", "", "", "", "://"},
      {"http:///x", "", "", "", "://"},
      {"", "", "", "", "://"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.url);
    str scheme("s"), host("h"), path("p");
    split_url(r.url, scheme, host, path);
    EXPECT_EQ(txt(scheme), r.scheme);
    EXPECT_EQ(txt(host), r.host);
    EXPECT_EQ(txt(path), r.path);
    EXPECT_EQ(txt(url_base(r.url)), r.base);
  }
}

}  // namespace
}  // namespace vantrel
