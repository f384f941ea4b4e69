// The Exchange ActiveSync client against a python3 ActiveSync server on
// loopback (plain HTTP on 80, TLS 1.0 on 443 and 8443 with a certificate of
// the test CA for *.wild.test), inside a private network namespace with only
// lo up, through the real queued HTTP client; and the calendar import on
// the meetings of a Sync answer.
#include "clients/activesync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apps/group/neighbours.h"
#include "admin/directory/account_directory.h"
#include "clients/calendar_import.h"
#include "clients/http_client.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/cert_store.h"
#include "foundation/encoding.h"
#include "foundation/timeout.h"
#include "net/dns.h"
#include "server/timezone.h"
#include "tests/clients/web_peer.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/fixtures/python_run.h"
#include "tests/server/netns.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::read_bytes;
using testing_config::s;
using namespace std::chrono_literals;

std::string const peer_script = VANTREL_SOURCE_DIR "/tests/fixtures/activesync_peer.py";

// One request as the server saw it.
struct seen {
  std::string port;
  std::string method;
  std::string path;
  std::string headers;  // "Name: value|Name: value"
  std::string body;     // hex
  std::string line() const { return port + " " + method + " " + path; }
};

std::vector<std::string> split(std::string const& text, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    size_t const at = text.find(sep, from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// Answers of the script (elements are written as WBXML by the server).
std::string wbxml(std::string const& element) { return R"({"wbxml":)" + element + "}"; }
std::string folders(std::string const& entries, int count) {
  return wbxml(R"(["FolderSync",["Status","1"],["SyncKey","1"],["Changes",["Count",")" +
               std::to_string(count) + "\"]" + entries + "]]");
}
std::string const contacts_folder =
    R"(,["Add",["ServerId","2"],["ParentId","0"],["DisplayName","Contacts"],["Type","9"]])";
std::string const calendar_folder =
    R"(,["Add",["ServerId","12"],["ParentId","0"],["DisplayName","Calendar"],["Type","8"]])";
std::string sync_start(std::string const& collection) {
  return wbxml(R"(["Sync",["Collections",["Collection",["SyncKey","1"],["CollectionId",")" +
               collection + R"("],["Status","1"]]]])");
}
std::string contact(std::string const& first, std::string const& last, std::string const& phone) {
  std::string data;
  if (!first.empty()) data += R"(,["FirstName",")" + first + "\"]";
  if (!last.empty()) data += R"(,["LastName",")" + last + "\"]";
  data += R"(,["BusinessPhoneNumber",")" + phone + "\"]";
  return R"(,["Add",["ServerId","2:)" + phone + R"("],["ApplicationData")" + data + "]]";
}
std::string sync_items(std::string const& key, std::string const& collection,
                       std::string const& commands, bool more) {
  return wbxml(R"(["Sync",["Collections",["Collection",["SyncKey",")" + key +
               R"("],["CollectionId",")" + collection + R"("],["Status","1"])" +
               (more ? R"(,["MoreAvailable"])" : "") + R"(,["Commands")" + commands + "]]]]");
}
std::string status(int code, std::string const& headers = "[]") {
  return R"({"status":)" + std::to_string(code) + R"(,"headers":)" + headers + "}";
}

class activesync_peers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
    {
      testing_config::ctrl_lock lock;
      set_setting_defaults();
      declare_tables();
      ctrl_write_registry(setting::web_client_delay, "1", false);
      domain = testing_rows::make_domain("wild.test");
      account = testing_rows::make_account(domain, "100");
      testing_rows::set_ext(account, "email_address", "anna@wild.test");
      clear_activesync_records();
    }
    testing_config::start_log_capture();
    certificate_store::init();
    (void)certificate_store::import("server", "Vantrel Test Root",
                                    str(std::string_view(read_bytes(
                                        std::string(VANTREL_TEST_DATA) + "/crypto/root.pem"))),
                                    str());
    dns_resolver_reset();
    for (char const* name : {"autodiscover.wild.test", "mail.wild.test", "eas.wild.test"})
      add_cache(dns, name, "127.0.0.1", 3600, dns_a);
    testing_python::write_text(dir.path + "/script.json", "[]");
    server = std::make_unique<testing_clients::peer>(
        ns.name(), dir.path + "/peer.out",
        std::vector<std::string>{
            "python3", peer_script, "serve", "--script", dir.path + "/script.json", "--out",
            dir.path + "/seen.txt", "--http", "80", "--https", "443", "--https", "8443",
            "--cert", std::string(VANTREL_TEST_DATA) + "/crypto/wild.pem", "--key",
            std::string(VANTREL_TEST_DATA) + "/crypto/wild_key.pem"});
    for (int i = 0; i < 100 && server->output().find("ready") == std::string::npos; i++)
      std::this_thread::sleep_for(100ms);
    ASSERT_NE(server->output().find("ready"), std::string::npos) << server->output();
    timers = std::thread([] { ctrl_timeout_queue.run(&ctrl_run_mutex, "test_timers", stop); });
    worker = std::thread([this] {
      if (!ns.enter_this_thread()) return;
      while (!stop) {
        serve_web_requests();
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  void TearDown() override {
    stop = 1;
    ctrl_timeout_queue.wake();
    if (timers.joinable()) timers.join();
    if (worker.joinable()) worker.join();
    stop = 0;
    server.reset();
    accounts_hook.reset();
  }

  // A new script of answers (the server reads it again), and no request
  // seen yet.
  void script(std::vector<std::string> const& answers) {
    std::string text = "[";
    for (size_t i = 0; i < answers.size(); i++) text += (i ? "," : "") + answers[i];
    testing_python::write_text(dir.path + "/script.new", text + "]");
    std::rename((dir.path + "/script.new").c_str(), (dir.path + "/script.json").c_str());
    testing_python::write_text(dir.path + "/seen.txt", "");
    testing_config::start_log_capture();
  }

  std::vector<seen> requests() {
    std::vector<seen> out;
    for (std::string const& line : split(read_bytes(dir.path + "/seen.txt"), '\n')) {
      std::vector<std::string> f = split(line, '\t');
      if (f.size() == 5) out.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
    return out;
  }

  // Waits until the server saw n requests and the client has nothing left
  // in flight for a moment.
  std::vector<seen> settle(size_t n) {
    for (int i = 0; i < 1000 && requests().size() < n; i++) std::this_thread::sleep_for(10ms);
    int quiet = 0;
    for (int i = 0; i < 300 && quiet < 30; i++) {
      std::this_thread::sleep_for(10ms);
      testing_config::ctrl_lock lock;
      quiet = web_requests_size() == 0 && web_responses_size() == 0 ? quiet + 1 : 0;
    }
    return requests();
  }

  void start(char const* username, char const* address, char const* interval = "0",
             int calendar = 0, char const* room = "") {
    testing_config::ctrl_lock lock;
    activesync_start(get_cmd_object(key()), decimal(domain), decimal(account), username, "secret",
                     address, calendar, room, interval);
  }
  void tick(int seconds) {
    testing_config::ctrl_lock lock;
    activesync_timer_sync(seconds);
  }
  str key() const { return str_format("%d:%d", str::arg_int(domain), str::arg_int(account)); }
  static str decimal(int n) { return str_format("%d", str::arg_int(n)); }

  std::vector<std::string> contacts() {
    testing_config::ctrl_lock lock;
    std::vector<std::string> out;
    for (int row : tables::synced_contacts.list(table_max_row_id, 0, false))
      out.push_back(s(tables::synced_contacts.get(row, "first")) + " " +
                    s(tables::synced_contacts.get(row, "name")) + " " +
                    s(tables::synced_contacts.get(row, "display_number")));
    return out;
  }

  testing_support::private_netns ns;
  testing_config::temp_workdir dir;
  std::unique_ptr<testing_clients::peer> server;
  std::thread timers;
  std::thread worker;
  int domain = 0;
  int account = 0;
  static inline std::atomic<int> stop{0};
};

std::string const folder_sync_path =
    "/Microsoft-Server-ActiveSync?Cmd=FolderSync&User=anyuser&DeviceId=v140Device&"
    "DeviceType=SmartPhone";
std::string const sync_path =
    "/Microsoft-Server-ActiveSync?Cmd=Sync&User=anyuser&DeviceId=v140Device&DeviceType=SmartPhone";

TEST_F(activesync_peers, discovery_folder_sync_and_contacts) {
  std::string const autodiscover_answer =
      R"({"body":"<?xml version=\"1.0\" encoding=\"utf-8\"?><Autodiscover xmlns=\"x\">)"
      R"(<Response><Culture>en:us</Culture><User><DisplayName>Anna</DisplayName></User>)"
      R"(<Action><Settings><Server><Type>MobileSync</Type>)"
      R"(<Url>http://eas.wild.test:8443/Microsoft-Server-ActiveSync</Url>)"
      R"(</Server></Settings></Action></Response></Autodiscover>"})";
  std::string const moved = R"([["Location","http://mail.wild.test:8443/owa/x"]])";
  std::string const suggested = R"([["X-MS-Location","http://mail.wild.test:8443/y"]])";
  std::string const long_user(50, 'u');
  struct row {
    char const* what;
    std::string username;
    char const* address;
    std::vector<std::string> answers;
    std::vector<std::string> requests;  // "port method path"
    std::vector<char const*> logs;
    std::vector<std::string> contacts;
  };
  std::vector<row> const rows = {
      // Discovery by GET in clear; the redirect and the discovered address
      // are taken over TLS whatever scheme they named.
      {"redirect, then the POST, then the discovered server",
       "anna@wild.test",
       "",
       {status(302, moved), autodiscover_answer, folders("", 0)},
       {"80 GET /autodiscover/autodiscover.xml", "8443 POST /", "8443 POST " + folder_sync_path},
       {"Activesync: Start discovery.", "Activesync: Redirection.", "Activesync: OK"},
       {}},
      {"no answer, then 4xx over TLS",
       "anna@wild.test",
       "",
       {R"({"close":true})", status(404)},
       {"80 GET /autodiscover/autodiscover.xml", "443 POST /autodiscover/autodiscover.xml"},
       {"Activesync: Timeout.", "Activesync: Error code = 404", "Activesync: Discovery failed."},
       {}},
      {"no folder of the type",
       "anna@wild.test",
       "https://eas.wild.test:8443",
       {folders(calendar_folder, 1)},
       {"8443 POST " + folder_sync_path},
       {"Activesync: Start syncing."},
       {}},
      {"451 followed until tries pass 4",
       "anna@wild.test",
       "https://eas.wild.test:8443",
       {status(451, suggested), status(451, suggested), status(451, suggested),
        status(451, suggested), status(451, suggested)},
       {"8443 POST " + folder_sync_path, "8443 POST " + folder_sync_path,
        "8443 POST " + folder_sync_path, "8443 POST " + folder_sync_path,
        "8443 POST " + folder_sync_path},
       {"Trying suggested location.", "Suggested location failed."},
       {}},
      {"contacts over two Sync answers",
       "anna@wild.test",
       "https://eas.wild.test:8443",
       {folders(contacts_folder + calendar_folder, 2), sync_start("2"),
        sync_items("2", "2", contact("Ann", "Lee", "111"), true),
        sync_items("3", "2",
                   contact("", "Bo", "222") + contact("", "", "333") +
                       R"(,["Delete",["ServerId","2:111"]])",
                   false)},
       {"8443 POST " + folder_sync_path, "8443 POST " + sync_path, "8443 POST " + sync_path,
        "8443 POST " + sync_path},
       {"Activesync: Syncing ...", "Activesync: Syncing contacts complete."},
       {"Ann Lee 111", " Bo 222"}},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    script(r.answers);
    start(r.username.c_str(), r.address);
    std::vector<seen> const got = settle(r.requests.size());
    ASSERT_EQ(got.size(), r.requests.size()) << read_bytes(dir.path + "/seen.txt");
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].line(), r.requests[i]) << i;
    for (char const* line : r.logs) EXPECT_TRUE(logged(line)) << line;
    EXPECT_EQ(contacts(), r.contacts);
    {
      testing_config::ctrl_lock lock;
      tables::synced_contacts.delete_rows("user", decimal(account));
      // A later run of the same record starts at once.
      activesync record = get_cmd_object(key());
      record.ticker = 60;
      (void)update_object(record);
    }
  }
}

TEST_F(activesync_peers, requests_carry_their_headers_and_bodies) {
  // A 400 switches to 12.1; a user name that makes the credentials longer
  // than one Base64 line still gives one Authorization line.
  std::string const user = std::string(50, 'u') + "@wild.test";
  script({status(400), folders(contacts_folder, 1), sync_start("2"),
          sync_items("9", "2", "", false)});
  start(user.c_str(), "https://eas.wild.test:8443");
  std::vector<seen> const got = settle(4);
  ASSERT_EQ(got.size(), 4u);
  std::string const basic =
      "Authorization: Basic " + s(base64_encode(str(std::string_view(user + ":secret")), 0));
  EXPECT_NE(got[0].headers.find(basic + "|MS-ASProtocolVersion: 14.0|"
                                        "Content-Type: application/vnd.ms-sync.wbxml"),
            std::string::npos)
      << got[0].headers;
  for (size_t i = 1; i < got.size(); i++) {
    EXPECT_NE(got[i].headers.find(basic + "|MS-ASProtocolVersion: 12.1|"), std::string::npos)
        << got[i].headers;
  }
  EXPECT_TRUE(logged("Trying another version."));
  // FolderSync with sync key 0; Sync of the folder from key 0, then from the
  // answer's key.
  EXPECT_EQ(got[1].body, "03016a00000756520330000101");
  EXPECT_EQ(got[2].body, "03016a00455c4f4b033000015203320001010101");
  EXPECT_EQ(got[3].body, "03016a00455c4f4b033100015203320001010101");
}

TEST_F(activesync_peers, interval_runs_on_the_timer) {
  script({folders("", 0), folders("", 0), folders("", 0)});
  start("anna@wild.test", "https://eas.wild.test:8443", "5");
  EXPECT_EQ(settle(1).size(), 1u);
  // Saved again within 60 s: stored only, the address kept.
  start("bob@wild.test", "https://other.wild.test", "5");
  for (int i = 0; i < 19; i++) tick(15);  // 285 s
  EXPECT_EQ(settle(1).size(), 1u);
  tick(15);  // 300 s
  std::vector<seen> const got = settle(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].line(), "8443 POST " + folder_sync_path);
  EXPECT_NE(got[1].headers.find(s(base64_encode(str("bob@wild.test:secret"), 0))),
            std::string::npos);
  // An interval of 0, a negative one or a word: no periodic run.
  for (char const* interval : {"0", "-5", "often"}) {
    SCOPED_TRACE(interval);
    {
      testing_config::ctrl_lock lock;
      activesync record = get_cmd_object(key());
      record.ticker = 60;
      (void)update_object(record);
    }
    script({folders("", 0)});
    start("anna@wild.test", "https://eas.wild.test:8443", interval);
    EXPECT_EQ(settle(1).size(), 1u);
    tick(3600);
    EXPECT_EQ(settle(1).size(), 1u);
  }
}

// The booking finds its room through the account directory.
int room_of_domain(int in_domain, str const& name) {
  return find_account(in_domain, name, false, false);
}

TEST_F(activesync_peers, calendar_after_the_contacts) {
  int room = 0;
  {
    testing_config::ctrl_lock lock;
    load_timezone_list(str(builtin_timezones_xml));
    room = testing_rows::make_account(domain, "800", "conferences");
    install_entry(accounts_hook, &accounts_hooks::find_account, room_of_domain);
  }
  std::string const meeting =
      R"(,["Add",["ServerId","12:1"],["ApplicationData",["Subject","Weekly"],)"
      R"(["StartTime","20240115T140000Z"],["EndTime","20240115T150000Z"],)"
      R"(["OrganizerName","Anna"],["OrganizerEmail","anna@wild.test"],["Location","PBX"],)"
      R"(["Attendees",["Attendee",["Email","anna@wild.test"],["Name","Anna"]]]]])";
  script({folders(contacts_folder + calendar_folder, 2), sync_start("2"),
          sync_items("2", "2", contact("Ann", "Lee", "111"), false),
          folders(contacts_folder + calendar_folder, 2), sync_start("12"),
          sync_items("2", "12", meeting, false)});
  start("anna@wild.test", "https://eas.wild.test:8443", "0", 1, "800");
  std::vector<seen> const got = settle(6);
  ASSERT_EQ(got.size(), 6u);
  // The second FolderSync looks for the calendar folder (server id 12).
  EXPECT_EQ(got[4].body, "03016a00455c4f4b033000015203313200010101" "01");
  EXPECT_TRUE(logged("Activesync: Syncing calendar complete."));
  testing_config::ctrl_lock lock;
  ASSERT_EQ(tables::schedules.size(), 1);
  int const row = *tables::schedules.list(table_max_row_id, 0, false).begin();
  EXPECT_EQ(s(tables::schedules.get(row, "name")), "Weekly (Synched)");
  EXPECT_EQ(s(tables::schedules.get(row, "id")), std::to_string(room));
  EXPECT_EQ(s(tables::schedules.get(row, "emails")), "100; 100;");  // not deduplicated
}

TEST(activesync_client, answer_for_an_unknown_key_is_only_logged) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  clear_activesync_records();
  testing_config::start_log_capture();
  activesync_folder_sync_done("7:7", "h", "/", 200, str(), {});
  EXPECT_TRUE(logged("Activesync: Could not find valid response object for corresponding request."));
  EXPECT_FALSE(get_cmd_object("7:7").valid_object());
}

// What the import asked of the conference owner besides the rows.
std::vector<std::string> removed_call_outs;
void record_call_out(int64_t, int, str const&, str const&, str const&) {}
void record_removal(int account, str const& kind, int reference) {
  removed_call_outs.push_back(std::to_string(account) + " " + s(kind) + " " +
                              std::to_string(reference));
}

class activesync_calendar : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    load_timezone_list(str(builtin_timezones_xml));
    testing_config::start_log_capture();
    domain = testing_rows::make_domain("wild.test");
    tables::domains.set(domain, "tz", "Europe/Berlin");
    anna = testing_rows::make_account(domain, "100");
    testing_rows::set_ext(anna, "email_address", "anna@wild.test");
    bob = testing_rows::make_account(domain, "101");
    testing_rows::set_ext(bob, "email_address", "bob@wild.test");
    room = testing_rows::make_account(domain, "800", "conferences");
    record.domain = str_format("%d", str::arg_int(domain));
    record.account = str_format("%d", str::arg_int(anna));
    record.room = "800";
    removed_call_outs.clear();
    group_app_features_hook.install({.add_wakeup_element = record_call_out,
                                     .remove_wakeup_elements = record_removal});
    install_entry(accounts_hook, &accounts_hooks::find_account, room_of_domain);
  }
  void TearDown() override {
    group_app_features_hook.reset();
    accounts_hook.reset();
  }

  // The `schedules` rows as "name|start|end|emails|initiate_call|moderator|room".
  std::vector<std::string> conferences() {
    std::vector<std::string> out;
    for (int row : tables::schedules.list(table_max_row_id, 0, false)) {
      std::string line;
      for (char const* column : {"name", "start", "end", "emails", "initiate_call", "moderator"})
        line += s(tables::schedules.get(row, column)) + "|";
      out.push_back(line + (tables::schedules.get(row, "id").to_int() == room ? "room" : "?"));
    }
    return out;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int domain = 0;
  int anna = 0;
  int bob = 0;
  int room = 0;
  activesync record;
};

std::string meeting(std::string const& subject, std::string const& location,
                    std::string const& start, std::string const& end,
                    std::string const& organizer = "anna@wild.test",
                    std::string const& attendees = "<Attendee><Email>bob@wild.test</Email>"
                                                   "<Name>Bob</Name></Attendee>"
                                                   "<Attendee><Email>x@else.test</Email>"
                                                   "<Name>X</Name></Attendee>") {
  return "<Add><ServerId>4:1</ServerId><ApplicationData><Subject>" + subject +
         "</Subject><StartTime>" + start + "</StartTime><EndTime>" + end +
         "</EndTime><OrganizerName>Anna</OrganizerName><OrganizerEmail>" + organizer +
         "</OrganizerEmail><Location>" + location + "</Location><Attendees>" + attendees +
         "</Attendees></ApplicationData></Add>";
}

TEST_F(activesync_calendar, meetings_marked_for_the_exchange_become_conferences) {
  // 14:00Z is 15:00 in Berlin in January: the booking reads it back as
  // 14:00Z (1705327200).
  std::string const items =
      meeting("Weekly", "PBX", "20240115T140000Z", "20240115T150000Z") +
      meeting("Daily", "PBX AUTOCALL room 3", "20240116T090000Z", "20240117T100000Z") +
      meeting("Lower", "pbx", "20240115T140000Z", "20240115T150000Z") +
      meeting("Other word", "Room PBX", "20240115T140000Z", "20240115T150000Z") +
      meeting("Foreign", "PBX", "20240115T140000Z", "20240115T150000Z", "carl@wild.test");
  activesync_import_calendar(record, str(std::string_view(items)));
  std::vector<std::string> const expected = {
      "Weekly (Synched)|1705327200|1705330800|100; 101;|false|" + std::to_string(anna) + "|room",
      // The end's date is ignored: the conference takes the start's date.
      "Daily (Synched)|1705395600|1705399200|100; 101;|true|" + std::to_string(anna) + "|room",
  };
  EXPECT_EQ(conferences(), expected);
  // The same calendar again creates nothing more.
  activesync_import_calendar(record, str(std::string_view(items)));
  EXPECT_EQ(conferences(), expected);
  // A cancellation deletes the organiser's conferences of that name and
  // the call-outs of one that calls its participants.
  activesync_import_calendar(
      record, str(std::string_view(meeting("Canceled: Weekly", "PBX", "20240115T140000Z",
                                           "20240115T150000Z"))));
  EXPECT_EQ(conferences(), std::vector<std::string>{expected[1]});
  EXPECT_TRUE(removed_call_outs.empty());
  activesync_import_calendar(
      record, str(std::string_view(meeting("Canceled: Daily", "PBX",
                                           "20240116T090000Z", "20240117T100000Z"))));
  EXPECT_TRUE(conferences().empty());
  ASSERT_EQ(removed_call_outs.size(), 1u);
  EXPECT_EQ(removed_call_outs[0].substr(0, removed_call_outs[0].rfind(' ')),
            std::to_string(anna) + " conf_join");
}

TEST_F(activesync_calendar, meetings_that_cannot_be_booked) {
  struct row {
    char const* what;
    char const* room;
    std::string items;
  };
  row const rows[] = {
      {"no room", "", meeting("A", "PBX", "20240115T140000Z", "20240115T150000Z")},
      {"room not a number", "eight", meeting("A", "PBX", "20240115T140000Z", "20240115T150000Z")},
      {"room not a conference", "101", meeting("A", "PBX", "20240115T140000Z", "20240115T150000Z")},
      {"malformed start", "800", meeting("A", "PBX", "soon", "20240115T150000Z")},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    record.room = r.room;
    activesync_import_calendar(record, str(std::string_view(r.items)));
    EXPECT_TRUE(conferences().empty());
  }
  EXPECT_TRUE(logged("Account 101 is not a conference"));
  EXPECT_TRUE(logged("Setup conference: Time specification not okay"));
}

}  // namespace
}  // namespace vantrel
