// Conference invitations, the calendar download and the members mail: the
// calendar object line by line, its escaping and folding read back by
// python3's calendar parser, who gets which PIN, and the Base64 HTML list
// of a running conference.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "apps/group/booked_conference.h"
#include "apps/group/conference_mail.h"
#include "apps/voicemail/mailbox_recording.h"
#include "foundation/encoding.h"
#include "foundation/random.h"
#include "server/hooks.h"
#include "tests/apps/group/hunt_fixture.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/python_run.h"

namespace vantrel::testing_group::conference_mail {
namespace {

constexpr uint64_t base_seconds = 1331805600ull;  // 2012-03-15 10:00:00 UTC

std::string text(str const& s) { return std::string(s.view()); }

struct sent_mail {
  std::string to;  // the address, or "account <id>"
  std::map<std::string, std::string> headers;
  std::string body;
  std::string values;  // "pin role lang" of the rendering
};
std::vector<sent_mail> mails;
std::string last_values;

std::map<std::string, std::string> templates;

str template_file(str const& name, int) { return str(std::string_view(templates[text(name)])); }

// "{name}" tags filled in from the values.
str render_tags(str const& source, std::map<str, str>& values, str const&, email_headers&) {
  std::string const in = text(source);
  std::string out;
  for (size_t i = 0; i < in.size();) {
    size_t const close = in[i] == '{' ? in.find('}', i) : std::string::npos;
    if (close == std::string::npos) {
      out += in[i++];
      continue;
    }
    out += text(values[str(std::string_view(in).substr(i + 1, close - i - 1))]);
    i = close + 1;
  }
  last_values = text(values["pin"]) + " " + text(values["role"]) + " " + text(values["lang"]);
  return str(std::string_view(out));
}

void record(std::string const& to, str const& body, email_headers const& headers) {
  sent_mail m{to, {}, text(body), last_values};
  for (namepair const& h : headers) m.headers[text(h.name)] = text(h.value);
  mails.push_back(m);
}
int record_to_address(int, str const& to, str const& body, email_headers const& headers) {
  record(text(to), body, headers);
  return 1;
}
int record_to_user(int account, str const& body, email_headers const& headers) {
  record("account " + std::to_string(account), body, headers);
  return 1;
}
void source(int, std::map<str, str>& values) { values["email_source"] = "a.example"; }

std::deque<int> digits;
int stub_digit() {
  if (digits.empty()) return int(random_below(10));
  int const d = digits.front();
  digits.pop_front();
  return d;
}

std::vector<std::string> lines_of(std::string const& body) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = body.find("\r\n", start)) != std::string::npos; start = end + 2) {
    out.push_back(body.substr(start, end - start));
  }
  EXPECT_EQ(start, body.size()) << "the object ends in CR LF";
  return out;
}

std::string md5_by_openssl(std::string const& input) {
  std::string const command = "printf '%s' '" + input + "' | openssl dgst -md5";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  std::string hex = out.substr(out.rfind(' ') + 1, 32);
  for (char& c : hex) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return hex;
}

// The tail every object shares after the UID line.
std::vector<std::string> const object_tail = {
    "STATUS:CONFIRMED", "SEQUENCE:1",     "TRANSP:OPAQUE",        "CLASS:PUBLIC",
    "PRIORITY:5",       "END:VEVENT",     "BEGIN:VALARM",         "TRIGGER:-PT15M",
    "ACTION:DISPLAY",   "DESCRIPTION:Reminder", "END:VALARM",     "END:VCALENDAR"};

class conference_mail_test : public hunt_test {
 protected:
  void SetUp() override {
    hunt_test::SetUp();
    testing_calls::clock_ms() = base_seconds * 1000;
    mails.clear();
    digits.clear();
    conference_pin_digit = stub_digit;
    templates["email_conference.txt"] =
        "SUBJECT:Meeting {name}\n"
        "SUMMARY:{name}\n"
        "DESCRIPTION:{room}, PIN {pin} ({role}, {lang})\n"
        "LOCATION:{number}\n";
    templates["email_confstat.htm"] =
        "<html><head><title>Members of {conference}</title></head>"
        "<body><table>{participants}</table> {user} {lang}</body></html>";
    clients_hook.install({.send_email_to_address = record_to_address,
                          .send_email_to_user = record_to_user,
                          .set_email_source = source,
                          .render_email_template = render_tags});
    install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::web_file, template_file);
    tables::domains.set(a, "tz", "GMT", true);
    room = make_account(a, "800", "conferences");
    tables::users.set(room, "ani", "+4930555800", true);
    set_room("type", "scheduled");
    set_room("name", "Board room");
    set_room("language", "fr");
    set_ext(ext201, "email_address", "Moderator <mod@a.example>; mod2@a.example");
    set_ext(ext202, "email_address", " two@a.example;second@a.example");
    set_ext(ext202, "lang_web", "de");
    tables::extensions.write_row(tables::users.get(ext202, "id").to_int(), false);
  }
  void TearDown() override {
    clients_hook.reset();
    mailbox_neighbour_hook.reset();
    conference_pin_digit = stub_digit;
    hunt_test::TearDown();
  }
  void set_room(char const* column, char const* value) const {
    tables::conferences.set(tables::users.get(room, "id").to_int(), column, value, true);
  }
  // A booking by 201 from 11:00 to 12:00 UTC with the PINs 111111 and
  // 222222.
  int book(char const* emails, char const* name = "Weekly") const {
    for (char const* p = "111111222222"; *p; ++p) digits.push_back(*p - '0');
    return create_scheduled_conference(decimal(ext201), "800", "3/15/2012", "11:00", "12:00",
                                       name, emails, "false", "no_mod", "no_change", "false");
  }
  int room = 0;
};

TEST_F(conference_mail_test, invitations_go_to_accounts_and_addresses_with_their_pins) {
  testing_config::start_log_capture();
  int const booking = book("mod@a.example;202; 40 ;outsider@b.example;203");
  ASSERT_NE(booking, 0);

  // The moderator's address gets the moderator PIN, the account its first
  // address in its own language, the outside address the room's language.
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(mails[0].to, "mod@a.example");
  EXPECT_EQ(mails[0].values, "111111 moderator fr");
  EXPECT_EQ(mails[1].to, "two@a.example");
  EXPECT_EQ(mails[1].values, "222222 user de");
  EXPECT_EQ(mails[2].to, "outsider@b.example");
  EXPECT_EQ(mails[2].values, "222222 user fr");
  EXPECT_TRUE(testing_config::logged(
      "40 is neither a user nor a valid email address. Not sending the conf invitation"));
  EXPECT_TRUE(testing_config::logged(
      "203 does not have a valid email address. Not sending the conf invitation"));
  for (sent_mail const& m : mails) {
    EXPECT_EQ(m.headers.at("Content-Type"), "text/calendar; method=REQUEST; charset=\"utf-8\"");
    EXPECT_EQ(m.headers.at("Content-Transfer-Encoding"), "8bit");
    EXPECT_EQ(m.headers.at("Subject"), "Meeting Weekly");
  }

  std::string const uid = md5_by_openssl("a.example:+4930555800:111111");
  std::vector<std::string> want = {
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "METHOD:REQUEST",
      "PRODID:-//ZUZ/5.1.1//EN",
      "BEGIN:VEVENT",
      "ORGANIZER:MAILTO:mod@a.example",
      "ATTENDEE;ROLE=CHAIR;RSVP=FALSE:MAILTO:mod@a.example",
      "ATTENDEE;ROLE=REQ-PARTICIPANT;RSVP=FALSE:MAILTO:two@a.example",
      "ATTENDEE;ROLE=REQ-PARTICIPANT;RSVP=FALSE:MAILTO:40",
      "ATTENDEE;ROLE=REQ-PARTICIPANT;RSVP=FALSE:MAILTO:outsider@b.example",
      "ATTENDEE;ROLE=REQ-PARTICIPANT;RSVP=FALSE:MAILTO:203",
      "DTSTART:20120315T110000Z",
      "DTEND:20120315T120000Z",
      "DTSTAMP:20120315T100000Z",
      "SUMMARY:Weekly",
      "DESCRIPTION:Board room\\, PIN 111111 (moderator\\, fr)",
      "LOCATION:+4930555800",
      "UID:" + uid + " ",
  };
  want.insert(want.end(), object_tail.begin(), object_tail.end());
  EXPECT_EQ(lines_of(mails[0].body), want);

  // The download: PUBLISH, no organizer or attendees, the participant PIN,
  // the same UID.
  testing_calls::clock_ms() = (base_seconds + 61) * 1000;
  std::vector<std::string> publish = {
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "METHOD:PUBLISH",
      "PRODID:-//ZUZ/5.1.1//EN",
      "BEGIN:VEVENT",
      "DTSTART:20120315T110000Z",
      "DTEND:20120315T120000Z",
      "DTSTAMP:20120315T100101Z",
      "SUMMARY:Weekly",
      "DESCRIPTION:Board room\\, PIN 222222 (user\\, )",
      "LOCATION:+4930555800",
      "UID:" + uid + " ",
  };
  publish.insert(publish.end(), object_tail.begin(), object_tail.end());
  EXPECT_EQ(lines_of(text(conference_calendar_text(booking))), publish);
}

TEST_F(conference_mail_test, nothing_goes_out_without_invitees_times_or_moderator) {
  int const booking = book("outsider@b.example");
  ASSERT_EQ(mails.size(), 1u);
  // A moderator without an address: no organizer, nobody is chair.
  set_ext(ext201, "email_address", "");
  mails.clear();
  send_conference_invitations(booking);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].body.find("ORGANIZER"), std::string::npos);
  EXPECT_EQ(mails[0].body.find("CHAIR"), std::string::npos);

  struct row {
    char const* column;
    char const* value;
    bool download;  // the download still gives an object
  } const rows[] = {
      {"emails", ";;", true},
      {"start", "", false},
      {"end", "", false},
      {"moderator", "0", false},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.column);
    int const copy = book("outsider@b.example");
    mails.clear();
    testing_config::start_log_capture();
    tables::schedules.set(copy, r.column, r.value, true);
    send_conference_invitations(copy);
    EXPECT_TRUE(mails.empty());
    EXPECT_EQ(conference_calendar_text(copy).empty(), !r.download);
    EXPECT_EQ(testing_config::logged(
                  "Cannot send conference invitation because there is no moderator"),
              std::string(r.column) == "moderator");
  }
}

TEST_F(conference_mail_test, text_values_are_escaped_and_folded_without_breaking_characters) {
  struct escape_row {
    char const* in;
    char const* out;
  } const escapes[] = {
      {"one, two;3\\x", "one\\, two\\;3\\\\x"},
      {"a\r\nb\nc\rd", "a\\nb\\nc\\nd"},
      {"tab\tbell\a", "tab\tbell"},
      {"", ""},
  };
  for (escape_row const& r : escapes) EXPECT_EQ(text(ical_escape_text(r.in)), r.out) << r.in;

  // Lines of at most 75 octets; a continuation is CR LF and one blank; a
  // two-byte character is never cut.
  std::string const word(150, 'x');
  std::string const umlauts = [] {
    std::string s = "SUMMARY:";
    for (int i = 0; i < 80; ++i) s += "\xc3\xa4";
    return s;
  }();
  for (std::string const& line : {"DESCRIPTION:" + word, umlauts}) {
    std::string const folded = text(ical_fold_line(str(std::string_view(line))));
    std::string unfolded;
    size_t start = 0;
    for (size_t end = 0; start <= folded.size(); start = end + 3) {
      end = folded.find("\r\n ", start);
      if (end == std::string::npos) end = folded.size();
      std::string const piece = folded.substr(start, end - start);
      EXPECT_LE(piece.size() + (start == 0 ? 0 : 1), 75u);
      EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xc0, 0x80u) << "cut inside a character";
      unfolded += piece;
    }
    EXPECT_EQ(unfolded, line);
  }
  EXPECT_EQ(text(ical_fold_line("short")), "short");

  // The whole invitation read by python3's calendar parser (RFC 5545
  // unfolding and unescaping by hand where that library is missing).
  templates["email_conference.txt"] =
      "SUBJECT:{name}\nSUMMARY:{name}\nDESCRIPTION:" + word + " {name}\nLOCATION:{room}\n";
  set_room("name", "Haus \xc3\xa4; Q&A");
  std::string const name = "M\xc3\xbcller, part 1;2\\3";
  ASSERT_NE(book("outsider@b.example", name.c_str()), 0);
  ASSERT_EQ(mails.size(), 1u);
  std::string const script =
      "import sys, re\n"
      "data = open(sys.argv[1], \"rb\").read()\n"
      "lines = data.split(b\"\\r\\n\")\n"
      "print(max(len(l) for l in lines) <= 75, lines[-1] == b\"\")\n"
      "try:\n"
      "  import icalendar\n"
      "  cal = icalendar.Calendar.from_ical(data)\n"
      "  ev = [c for c in cal.walk() if c.name == \"VEVENT\"]\n"
      "  print(len(ev), ev[0][\"SUMMARY\"], \"|\", ev[0][\"DESCRIPTION\"], \"|\", ev[0][\"LOCATION\"])\n"
      "except ImportError:\n"
      "  text = data.decode(\"utf-8\").replace(\"\\r\\n \", \"\")\n"
      "  un = lambda v: re.sub(r\"\\\\([\\\\;,nN])\", lambda m: \"\\n\" if m.group(1) in \"nN\" else m.group(1), v)\n"
      "  f = {}\n"
      "  n = 0\n"
      "  for l in text.split(\"\\r\\n\"):\n"
      "    if l == \"BEGIN:VEVENT\": n += 1\n"
      "    k, _, v = l.partition(\":\")\n"
      "    f.setdefault(k, un(v))\n"
      "  print(n, f[\"SUMMARY\"], \"|\", f[\"DESCRIPTION\"], \"|\", f[\"LOCATION\"])\n";
  EXPECT_EQ(testing_python::run_python_on(script, mails[0].body),
            "True True\n1 " + name + " | " + word + " " + name + " | Haus \xc3\xa4; Q&A\n");
}

TEST_F(conference_mail_test, members_mail_lists_the_conference_in_join_order) {
  struct member {
    char const* from;
    char const* joined;
    char const* number;
  } const members[] = {
      {"\"Ann\" <sip:ann@a.example>", "1331805600.5", "77"},
      {"<sip:b&b@a.example>", "1331805661.0", "77"},
      {"<sip:other@a.example>", "1331805662.0", "78"},  // another conference of the room
      {"sip:201@a.example", "1331809262.250", "77"},
  };
  std::vector<int> rows;
  for (member const& m : members) {
    int const c = tables::cobjs.create_row(false);
    tables::cobjs.set(c, "type", "conference");
    tables::cobjs.set(c, "iu", decimal(room));
    tables::cobjs.set(c, "from", m.from);
    tables::cobjs.set(c, "i5", m.joined);
    tables::cobjs.set(c, "i4", m.number, true);
    rows.push_back(c);
  }
  send_conference_statistics(rows[1], ext201);
  ASSERT_EQ(mails.size(), 1u);
  sent_mail const& m = mails[0];
  EXPECT_EQ(m.to, "account " + std::to_string(ext201));
  EXPECT_EQ(m.headers.at("Content-Type"), "text/html;charset=\"utf-8\"");
  EXPECT_EQ(m.headers.at("Content-Transfer-Encoding"), "base64");
  EXPECT_EQ(m.headers.at("Subject"), "Members of 800");
  std::vector<std::string> const lines = lines_of(m.body + "\r\n");
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 72u);
  EXPECT_EQ(text(base64_decode(str(std::string_view(m.body)))),
            "<html><head><title>Members of 800</title></head><body><table>"
            "<tr><td>2012/03/15 10:00:00</td><td>ann</td>\r\n"
            "<tr><td>2012/03/15 10:01:01</td><td>b&#38;b</td>\r\n"
            "<tr><td>2012/03/15 11:01:02</td><td>201</td>\r\n"
            "</table> " + std::to_string(ext201) + " en</body></html>");

  // No address: nothing is sent.
  mails.clear();
  send_conference_statistics(rows[0], ext202 + 1000);
  EXPECT_TRUE(mails.empty());
}

}  // namespace
}  // namespace vantrel::testing_group::conference_mail
