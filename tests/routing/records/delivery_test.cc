// Delivery of call records: the destination list and what each scheme
// queues, the SOAP envelope (xmllint), the JSON text and the trunk e-mail
// (python3), record file paths, CSV lines (python3 csv) and $-format lines.
#include "routing/records/delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "routing/records/record_queue.h"
#include "tests/routing/records/records_fixture.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_records::now_s;
using testing_records::time_text;

std::vector<std::string>& queued() {
  static std::vector<std::string> q;
  return q;
}
std::vector<std::string>& bodies() {
  static std::vector<std::string> b;
  return b;
}

void recorded_http(int, str const& tag, str const& scheme, str const& host, str const& path,
                   str const& method, str const& body, str const& headers,
                   records_http_hooks::answer_function) {
  queued().push_back("http " + s(method) + " " + s(scheme) + " " + s(host) + " " + s(path) +
                     " tag=" + s(tag) + " " + s(headers));
  bodies().push_back(s(body));
}
void recorded_plain(int, str const& tag, str const& target, str const& text,
                    records_http_hooks::answer_function) {
  queued().push_back("tcp " + s(target) + " tag=" + s(tag));
  bodies().push_back(s(text));
}
void recorded_list_mail(str const& addresses, str const& subject, str const& body,
                        str const& content_type) {
  queued().push_back("mail " + s(addresses) + " " + s(subject));
  bodies().push_back("Content-Type: " + s(content_type) + "\r\nSubject: " + s(subject) + "\r\n\r\n" +
                     s(body));
}

class delivery_test : public testing_records::records_test {
 protected:
  void SetUp() override {
    records_test::SetUp();
    clear_cdr_queues();
    queued().clear();
    bodies().clear();
    records_http_hook.install({.http_client_request = recorded_http,
                               .plain_client_request = recorded_plain});
    records_mail_hook.install({.send_email_to_list = recorded_list_mail});
    trunk = testing_rows::make_trunk(domain, "carrier");
  }
  void TearDown() override {
    records_http_hook.reset();
    clear_cdr_queues();
    records_test::TearDown();
  }

  // An answered trunk leg of 100 (talk 3725 s) with every value set.
  call_record answered() {
    call_record r;
    r.primary_call = "primary@host";
    r.call_id = "leg@host";
    r.leg_direction = "in";
    r.direction = "I";
    r.start = time_text(now_s - 3800, 250);
    r.connect = time_text(now_s - 3725, 100);
    r.end = time_text(now_s);
    r.call_object = "call-1@host";
    r.from = "\"A<&\\\"b\" <sip:200@pbx.example>";
    r.to = "<sip:+4930123@pbx.example>";
    r.remote = "+4930123";
    r.local = "100";
    r.local_account = decimal(ext100);
    r.account = decimal(ext101);
    r.cost = "0.12";
    r.cmc = "4711";
    r.ip = "192.0.2.7";
    r.type = "attendant";
    r.trunk = decimal(trunk);
    r.trunk_name = "carrier";
    r.extension = ext100;
    r.domain = domain;
    r.phase_start = "1718017000";
    r.mos = 25;
    r.talk = 3725;
    r.ring = "2";
    r.quality_report = "LocalMetrics:\r\nQualityEst:MOSCQ=2.5\r\n";
    return r;
  }
  call_record unanswered() {
    call_record r = answered();
    r.connect = str();
    r.talk = 0;
    r.mos = 127;
    r.quality_report = str();
    r.ring = str();
    return r;
  }

  std::string write(std::string const& name, std::string const& text) {
    std::string const path = dir.path + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string python(std::string const& code, std::string const& args) {
    return testing_config::run_command("python3 -c '" + code + "' " + args + " 2>&1");
  }

  int trunk = 0;
};

TEST_F(delivery_test, destinations_and_what_each_scheme_queues) {
  struct row {
    char const* domain_list;
    char const* global_list;
    std::vector<std::string> want;
  } const rows[] = {
      {"soap:127.0.0.1:8000/cdr  json:127.0.0.1:8000/j", "file:x.csv",
       {"http POST http 127.0.0.1:8000 /cdr tag=soap:127.0.0.1:8000/cdr SOAPAction: Trunk-CDR\r\n"
        "Content-Type: text/xml\r\n",
        "http POST http 127.0.0.1:8000 /j tag=json:127.0.0.1:8000/j Content-Type: "
        "application/json\r\n"}},
      {"SOAPS://collector.example/x JSONS:collector.example", "",
       {"http POST https collector.example:443 /x tag=soaps:collector.example/x SOAPAction: "
        "Trunk-CDR\r\nContent-Type: text/xml\r\n",
        "http POST https collector.example:443 / tag=jsons:collector.example Content-Type: "
        "application/json\r\n"}},
      // No ":": a scheme alone, a request without a host (sent as it is,
      // for the client to refuse; nothing kept).
      {"http", "", {"http POST    tag=http: SOAPAction: Trunk-CDR\r\nContent-Type: text/xml\r\n"}},
      {"ftp:x gopher cdr:127.0.0.1 mailto:a@example.com;b@example.com", "",
       {"tcp 127.0.0.1:12000 tag=cdr:127.0.0.1",
        "mail a@example.com;b@example.com Trunk CDR for call with +4930123"}},
      {"", "cdr:127.0.0.1:12001 cdr::0",
       {"tcp 127.0.0.1:12001 tag=cdr:127.0.0.1:12001", "tcp 0:12000 tag=cdr::0"}},
      {" ", "", {}},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.domain_list);
    queued().clear();
    tables::domains.set(domain, "cdr_adr", r.domain_list);
    ctrl_write_setting(setting::soap_cdr_adr, r.global_list);
    deliver_call_record(answered());
    EXPECT_EQ(queued(), r.want);
  }
  ctrl_write_setting(setting::soap_cdr_adr, "");
}

TEST_F(delivery_test, soap_envelopes) {
  std::string const d = s(decimal(domain));
  std::string const answered_body =
      "<sns:CDR><PrimaryCallID>primary@host</PrimaryCallID><CallID>leg@host</CallID>"
      "<From>&quot;A&lt;&amp;\\&quot;b&quot; &lt;sip:200@pbx.example&gt;</From>"
      "<To>&lt;sip:+4930123@pbx.example&gt;</To><Direction>I</Direction><Type>attendant</Type>"
      "<AccountNumber>101@pbx.example</AccountNumber><RemoteParty>+4930123</RemoteParty>"
      "<LocalParty>100</LocalParty><TrunkName>carrier</TrunkName><TrunkID>" +
      s(decimal(trunk)) +
      "</TrunkID><Cost>0.12</Cost><CMC>4711</CMC><Domain>pbx.example</Domain>"
      "<LocalTime>20240610125640</LocalTime><TimeStart>20240610105640</TimeStart>"
      "<RingDuration>2</RingDuration><Extension>100@pbx.example</Extension>"
      "<TimeConnected>20240610105755</TimeConnected><DurationHHMMSS>1:02:05</DurationHHMMSS>"
      "<Duration>3725</Duration><TimeEnd>20240610120000</TimeEnd><IPAdr>192.0.2.7</IPAdr>"
      "<Quality>LocalMetrics:\r\nQualityEst:MOSCQ=2.5\r\n</Quality></sns:CDR>";
  std::string const envelope = s(soap_cdr_envelope(answered()));
  EXPECT_NE(envelope.find(answered_body), std::string::npos) << envelope;
  std::string const unanswered_envelope = s(soap_cdr_envelope(unanswered()));
  for (char const* gone : {"<TimeConnected>", "<DurationHHMMSS>", "<Duration>", "<Quality>"}) {
    EXPECT_EQ(unanswered_envelope.find(gone), std::string::npos) << gone;
  }
  EXPECT_NE(unanswered_envelope.find("<TrunkName>carrier</TrunkName>"), std::string::npos);
  EXPECT_EQ(s(cdr_hhmmss(3725)), "1:02:05");
  EXPECT_EQ(s(cdr_hhmmss(125)), "0:02:05");
  std::string const files = write("a.xml", envelope) + " " + write("u.xml", unanswered_envelope);
  EXPECT_EQ(testing_config::run_command("xmllint --noout " + files + " 2>&1 && echo ok"), "ok\n");
}

TEST_F(delivery_test, json_texts) {
  ctrl_write_setting(setting::sys_name, "pbx-1");
  std::string const files = write("a.json", s(json_cdr_text(answered()))) + " " +
                            write("u.json", s(json_cdr_text(unanswered())));
  ctrl_write_setting(setting::sys_name, "");
  std::string const code =
      "import json, sys\n"
      "for n in sys.argv[1:]:\n"
      "    o = json.load(open(n))\n"
      "    assert all(isinstance(v, str) for v in o.values()), o\n"
      "    print(len(o), o[\"System\"], o[\"From\"], o[\"TimeConnected\"] or \"-\", "
      "o[\"DurationHHMMSS\"], o[\"Duration\"], o[\"RingDuration\"], o[\"LocalTime\"], "
      "o[\"Extension\"], o[\"AccountNumber\"])\n";
  EXPECT_EQ(python(code, files),
            "31 pbx-1 \"A<&\\\"b\" <sip:200@pbx.example> 2024-06-10 10:57:55 1:02:05 3725 2 "
            "2024-06-10 12:56:40 100 101\n"
            "31 pbx-1 \"A<&\\\"b\" <sip:200@pbx.example> - 0:00:00 0 0 2024-06-10 12:56:40 100 101\n");
}

TEST_F(delivery_test, trunk_record_emails) {
  ctrl_write_setting(setting::mos_threshold, "30");
  email_trunk_cdr(answered(), "a@example.com");
  email_trunk_cdr(unanswered(), "a@example.com");
  ASSERT_EQ(bodies().size(), 2u);
  std::string const files = write("a.eml", bodies()[0]) + " " + write("u.eml", bodies()[1]);
  std::string const read = testing_config::run_command(
      "python3 " + std::string(VANTREL_TEST_DATA) + "/routing/mail_parts.py " + files);
  std::string const from = "part0: From: \"A<&\\\"b\" <sip:200@pbx.example>\n";
  std::string const common =
      "part0: To: <sip:+4930123@pbx.example>\npart0: Primary-CID: primary@host\n"
      "part0: Call-ID: leg@host\npart0: Direction: I\npart0: Type: attendant\n"
      "part0: Remote: +4930123\npart0: Local: 100\npart0: TrunkName: carrier\npart0: TrunkID: " +
      s(decimal(trunk)) +
      "\npart0: Domain: pbx.example\npart0: LocalTime: 20240610125640\n"
      "part0: Start: 20240610105640\n";
  std::string const tail = "part0: AccountNumber: " + s(decimal(ext101)) +
                           "\npart0: Cost: 0.12\npart0: IPAdr: 192.0.2.7\npart0: CMC: 4711\n";
  std::string const head = "subject: Trunk CDR for call with +4930123\ntop-cte: \nmultipart: True\n"
                           "parts: 2\npart0-type: text/plain\n";
  EXPECT_EQ(read, "== " + dir.path + "/a.eml\n" + head + "part0: Alert: true\n" + from + common +
                      "part0: Connect: 20240610105755\npart0: DurationHHMMSS: 1:02:05\n"
                      "part0: DurationSec: 3725\npart0: End: 20240610120000\n" + tail +
                      "part1-type: text/plain\npart1: LocalMetrics:\npart1: QualityEst:MOSCQ=2.5\n"
                      "== " + dir.path + "/u.eml\n" + head + from + common +
                      "part0: End: 20240610120000\n" + tail + "part1-type: text/plain\n");
}

TEST_F(delivery_test, record_file_paths) {
  tables::domains.set(domain, "tz", "Europe/Berlin");
  int const odd = testing_rows::make_domain("../x/y\x01z");
  struct row {
    char const* address;
    int domain;
    char const* want;
  } const rows[] = {
      {"", 0, "cdr/pbx.example/20240610.csv"},
      {"calls.log", 0, "cdr/pbx.example/20240610.csv"},
      {"a/$h/$$/$q$M.txt", 0, "a/14/$/pbx.example.txt"},
      {"$C/$d.csv", 0, "cdr/20240610.csv"},
      {"records.csv", 0, "records.csv"},
      // Nothing outside the working folder.
      {"../etc/x.csv", 0, ""},
      {"a/../../x.txt", 0, ""},
      {"$m/$d.csv", 1, ".._x_y_z/20240610.csv"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.address);
    EXPECT_EQ(s(cdr_file_path(r.address, r.domain ? odd : domain)), r.want);
  }
  // The domain's name alone as a folder "..": refused.
  tables::domain_alias.set(tables::domain_alias.find(str("domain"), decimal(odd)), "name", "..");
  tables::domains.set(odd, "name", "..");
  EXPECT_EQ(s(cdr_file_path("$m/$d.csv", odd)), "");
  // An unusable template: nothing configured.
  ctrl_write_setting(setting::cdr_file_name, "");
  EXPECT_EQ(s(cdr_file_path("", domain)), "");
  ctrl_write_setting(setting::cdr_file_name, "$c/$m/$d.csv");
}

TEST_F(delivery_test, csv_lines_and_the_record_file) {
  call_record r = answered();
  r.from = "\"Smith, Ann\" <sip:200@pbx.example>";
  r.recordings = "a.wav";
  std::string const line = s(format_cdr_csv_line(r));
  ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
  // The quality report only when asked for; the separators stay.
  r.from = "<sip:200@pbx.example>";
  std::string const plain = s(format_cdr_csv_line(r));
  EXPECT_EQ(std::count(plain.begin(), plain.end(), ','), 18);
  EXPECT_EQ(plain.find("QualityEst"), std::string::npos);
  ctrl_write_setting(setting::cdr_call_quality_report, "true");
  EXPECT_NE(s(format_cdr_csv_line(r)).find("\"LocalMetrics:\r\nQualityEst:MOSCQ=2.5\r\n\""),
            std::string::npos);
  ctrl_write_setting(setting::cdr_call_quality_report, "false");
  call_record none = r;
  none.domain = 0;
  EXPECT_EQ(s(format_cdr_csv_line(none)), "");

  // Two records into one file below the working folder: the header once.
  tables::domains.set(domain, "cdr_adr", "file:///calls/today.csv");
  call_record first = answered();
  first.from = "\"Smith, Ann\" <sip:200@pbx.example>";
  deliver_call_record(first);
  deliver_call_record(unanswered());
  std::string const code =
      "import csv, sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline=\"\")))\n"
      "print(len(rows), [len(x) for x in rows], rows[0][:4], rows[1][3], rows[1][8], rows[2][8] or \"-\")\n";
  EXPECT_EQ(python(code, dir.path + "/calls/today.csv"),
            "3 [19, 19, 19] ['domain', 'primary_cid', 'call_id', 'from'] "
            "\"Smith, Ann\" <sip:200@pbx.example> 20240610125755 -\n");
  // A refused path writes nothing.
  tables::domains.set(domain, "cdr_adr", "file:../outside.csv");
  deliver_call_record(first);
  EXPECT_FALSE(file_exists(str((dir.path + "/../outside.csv").c_str())));
}

TEST_F(delivery_test, dollar_format_lines) {
  ctrl_write_setting(setting::timezone, "GMT");
  call_record r = answered();
  r.talk = 12345;
  struct row {
    char const* format;
    std::string want;
  } const rows[] = {
      {"$$x$$", "$x$"},
      {"$(call_id)|$i", "leg@host|leg@host"},
      {"[$(nothing)][$q][$(x]", "[][][x]"},
      {"$3d|$d|$8d", "345|12345|   12345"},
      {"$w|$b|$B|$20w", "20240610105640|20240610|105640|20240610105640"},
      {"$e|$3e|$o|$c|$F|$T", "100|100|I|200|200@pbx.example|+4930123@pbx.example"},
      {"$x|$y|$r|$M|$S|$A|$E|$W|$s", "carrier||+4930123|4711|1718017000|2|||12345"},
      {"$I|$R|$(record_location)|$(primary_call_id)", "101@pbx.example|100@pbx.example||primary@host"},
      {"$w$5e$10c$5d", "20240610105640  100       20012345"},
  };
  for (row const& w : rows) EXPECT_EQ(s(expand_cdr_format(w.format, r)), w.want) << w.format;
  EXPECT_EQ(s(expand_cdr_format("$w$5e$10c$5d", r)).size(), 34u);
  // An anonymous party; the outgoing direction names the call To.
  r.from = "\"Anonymous\" <sip:@pbx.example>";
  r.leg_direction = "out";
  EXPECT_EQ(s(expand_cdr_format("$F|$c|$o", r)), "anonymous|+4930123|O");
  EXPECT_EQ(s(pad_cdr_field("abcdef", 3)), "def");
  EXPECT_EQ(s(pad_cdr_field("ab", 0)), "ab");
}

}  // namespace
}  // namespace vantrel
