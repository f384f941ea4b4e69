// RegisterRequest, RRU, RegisterExpires and GetRegisterPolicy on the control
// side, over a small fixture of two domains and a few accounts.
#include "sip/registrar/control/registration_requests.h"

#include <tuple>

#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/queues.h"
#include "engine_control/register_policy_cache.h"
#include "config/internal/row_file_io.h"
#include "foundation/xml.h"
#include "sip/registrar/control/install.h"
#include "tests/sip/registrar/control/registrar_fixture.h"

namespace vantrel {
namespace {

using testing_registrar::decimal;
using testing_registrar::notices;
using testing_registrar::s;
using answer = std::tuple<int, std::string, int>;  // code, explanation, expires

class registration_requests : public testing_registrar::registrar_test {
 protected:
  void SetUp() override {
    registrar_test::SetUp();
    d = make_domain("pbx.example");
    d2 = make_domain("other.example");
    ann = make_account(d, "100");
    bob = make_account(d, "101");
    carl = make_account(d, "102");
    acd = make_account(d, "800", "acds");
    far = make_account(d2, "200");
    ctrl_write_setting(setting::min_expires, "30");
    ctrl_write_setting(setting::max_expires, "360");
    ctrl_write_setting(setting::max_regs, "10");
  }

  // A REGISTER of `user` in pbx.example with one contact.
  static registration_request_input registering(char const* user, char const* expires = "3600",
                                                char const* contact = "<sip:100@10.0.0.5:5060>",
                                                char const* call_id = "call-1") {
    registration_request_input in;
    in.call_id = call_id;
    in.cseq = 7;
    in.from = str_format("\"Phone\" <sip:%S@pbx.example>;tag=f1", str::arg_cstr(user));
    in.to = str_format("<sip:%S@pbx.example>", str::arg_cstr(user));
    in.transport = "udp:10.0.0.5:5060";
    in.expires = expires;
    in.contact = contact;
    in.user_agent = "Desk <Phone> & Co";
    in.www = "http://10.0.0.5";
    return in;
  }
  // A subscription of `from` to the events of `to`.
  static registration_request_input subscribing(char const* from, char const* to, char const* event,
                                                char const* expires = "3600",
                                                char const* call_id = "sub-1") {
    registration_request_input in = registering(from, expires, "", call_id);
    in.to = str_format("<sip:%S>", str::arg_cstr(to));
    in.contact = str_format("<sip:%S@10.0.0.5>", str::arg_cstr(call_id));
    in.event = event;
    return in;
  }

  // Runs the request; the one RegisterResponse it must post.
  answer run(registration_request_input const& in) {
    registration_request(in);
    auto const posted = take_posted();
    if (posted.size() != 1 || posted[0].name != "RegisterResponse") {
      ADD_FAILURE() << "expected one RegisterResponse, got " << posted.size();
      return {0, "", 0};
    }
    EXPECT_EQ(posted[0].text("CallID"), s(in.call_id));
    EXPECT_EQ(posted[0].number("CSeq"), static_cast<int>(in.cseq));
    return {posted[0].number("Code"), posted[0].text("Explanation"), posted[0].number("Expires")};
  }
  int rows_of(int account, char const* event = "") {
    return tables::registrations.count("tuser", decimal(account), "event", event);
  }
  // Seconds from now to the row's date.
  static int64_t seconds_left(int row) {
    rtimestamp const date = rtimestamp::from_hex(tables::registrations.get(row, "date"));
    return (date.ns() - rtimestamp::now().ns()) / 1000000000;
  }
  std::string id(int n) { return s(decimal(n)); }

  int d = 0, d2 = 0, ann = 0, bob = 0, carl = 0, acd = 0, far = 0;
};

TEST_F(registration_requests, answers) {
  int const disabled = make_account(d, "103");
  tables::users.set(disabled, "disabled", "true");
  set_ext(bob, "euse", "noreg");
  tables::users.set(carl, "dialog_subscribe", "2%");
  struct {
    char const* what;
    registration_request_input in;
    answer expected;
  } const cases[] = {
      {"package not accepted",
       subscribing("100", "101@pbx.example", "talk"),
       {489, "Bad Event", 0}},
      {"package with parameters",
       subscribing("100", "101@pbx.example", " Presence ;id=3"),
       {200, "Ok", 3600}},
      {"From unknown", registering("999"), {404, "Not Found", 0}},
      {"From disabled", registering("103"), {404, "Not Found", 0}},
      {"To unknown", subscribing("100", "999@pbx.example", "dialog"), {404, "Not Found", 0}},
      {"To domain unknown",
       subscribing("100", "101@nowhere.example", "dialog"),
       {404, "Not Found", 0}},
      {"other domains", subscribing("100", "200@other.example", "presence"), {403, "Forbidden", 0}},
      {"From an ACD",
       subscribing("800", "100@pbx.example", "presence"),
       {404, "Registration Not Possible", 0}},
      {"dialog not allowed",
       subscribing("100", "102@pbx.example", "dialog"),
       {403, "Forbidden", 0}},
      {"euse noreg", registering("101", "120"), {403, "Forbidden", 120}},
      {"euse does not stop a subscription",
       subscribing("101", "100@pbx.example", "dialog"),
       {200, "Ok", 3600}},
      {"accepted", registering("100", "120"), {200, "Ok", 120}},
      {"removal of nothing",
       registering("102", "0", "<sip:102@10.0.0.7>", "call-x"),
       {200, "Ok", 0}},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(run(c.in), c.expected) << c.what;
  }
  // Refusals write nothing: three rows for the three accepted requests.
  EXPECT_EQ(tables::registrations.size(), 3);
  for (char const* use : {"none", "mailbox", "NoReg"}) {
    set_ext(bob, "euse", use);
    int const code = std::get<0>(run(registering("101", "120", "<sip:101@10.0.0.8>", "e")));
    EXPECT_EQ(code, str(use) == "NoReg" ? 200 : 403) << use;
  }
}

TEST_F(registration_requests, one_domain_hint) {
  std::string const hint =
      "You have only one domain and the domain unknown.example cannot be found, consider using "
      "\"localhost\" as the domain name";
  registration_request_input in = registering("100");
  in.from = "<sip:100@unknown.example>;tag=1";
  EXPECT_EQ(run(in), answer(404, "Not Found", 0));
  EXPECT_FALSE(testing_config::logged(hint)) << "two domains: no hint";
  tables::domains.delete_row(d2);
  EXPECT_EQ(run(in), answer(404, "Not Found", 0));
  EXPECT_TRUE(testing_config::logged(hint));
  // With a domain "localhost" every unknown host lands there.
  int const local = make_domain("localhost");
  make_account(local, "100");
  EXPECT_EQ(std::get<0>(run(in)), 403) << "From in localhost, To in pbx.example";
}

TEST_F(registration_requests, granted_expiry_per_package) {
  struct {
    char const* event;
    char const* asked;
    int granted;
  } const cases[] = {
      {"", "3600", 360},
      {"", "10", 30},
      {"", "100", 100},
      {"", "-5", 30},
      {"message-summary", "10", 300},
      {"message-summary", "3600", 3600},
      {"message-summary", "100", 100},
      {"as-feature-event", "10", 300},
      {"as-feature-event", "400", 3600},
      {"xml-message-summary", "10", 3600},
      {"dialog", "10", 3600},
      {"presence", "100000", 3600},
      {"presence.winfo", "60", 3600},
  };
  int n = 0;
  for (auto const& c : cases) {
    str const call_id = str_format("c%d", str::arg_int(++n));
    registration_request_input in =
        *c.event ? subscribing("100", "101@pbx.example", c.event, c.asked, call_id.c_str())
                 : registering("100", c.asked, call_id.c_str(), call_id.c_str());
    EXPECT_EQ(run(in), answer(200, "Ok", c.granted)) << c.event << " " << c.asked;
    int const row = tables::registrations.find("callid", call_id);
    ASSERT_NE(row, 0);
    // The row lives 15 s past the granted time.
    EXPECT_NEAR(static_cast<double>(seconds_left(row)), c.granted + 15, 1.0) << c.event;
  }
  EXPECT_EQ(registration_min_expires(), 30);
  EXPECT_EQ(registration_max_expires(), 360);
  // The limits follow the settings, the maximum never below the minimum.
  ctrl_write_setting(setting::min_expires, "0");
  ctrl_write_setting(setting::max_expires, "-3");
  EXPECT_EQ(run(registering("100", "500", "<sip:z@h>", "c99")), answer(200, "Ok", 1));
}

TEST_F(registration_requests, row_columns) {
  ctrl_write_setting(setting::save_registration, "true");
  registration_request_input in = registering("100", "120");
  in.instance = "<urn:uuid:0001>";
  in.event = "";
  EXPECT_EQ(run(in), answer(200, "Ok", 120));
  int const row = tables::registrations.find("callid", "call-1");
  ASSERT_NE(row, 0);
  // Written with save_registration: read the table back from disk.
  row_file_io::settle_writes();
  read_table(tables::registrations, "registrations", 0, 0);
  ASSERT_TRUE(tables::registrations.has_row(row));
  EXPECT_EQ(reg(row, "domain"), id(d));
  EXPECT_EQ(reg(row, "from"), "\"Phone\" <sip:100@pbx.example>;tag=f1");
  EXPECT_EQ(reg(row, "to"), "<sip:100@pbx.example>");
  EXPECT_EQ(reg(row, "fuser"), id(ann));
  EXPECT_EQ(reg(row, "tuser"), id(ann));
  EXPECT_EQ(reg(row, "event"), "");
  EXPECT_EQ(reg(row, "instance"), "<urn:uuid:0001>");
  EXPECT_EQ(reg(row, "contact"), "<sip:100@10.0.0.5:5060>");
  EXPECT_EQ(reg(row, "www"), "http://10.0.0.5");
  EXPECT_EQ(reg(row, "user_agent"), "Desk <Phone> & Co");
  EXPECT_EQ(reg(row, "adr"), "udp:10.0.0.5:5060");
  EXPECT_EQ(reg(row, "start").size(), 16u);
  EXPECT_EQ(reg(row, "date").size(), 16u);
  atimestamp const until = atimestamp::from_str(tables::registrations.get(row, "ad"));
  EXPECT_NEAR(static_cast<double>(atimestamp_diff_s(until, atimestamp::now())), 135.0, 1.0);
  // The event is kept lower-cased as given, with its parameters.
  EXPECT_EQ(run(subscribing("100", "101@pbx.example", "Dialog;SLA")), answer(200, "Ok", 3600));
  EXPECT_EQ(reg(tables::registrations.find("callid", "sub-1"), "event"), "dialog;sla");
  // Each new row samples the rows and the REGISTER rows for the statistics.
  EXPECT_EQ(testing_registrar::statistics_samples(), (std::vector<std::string>{"1/1", "2/1"}));
}

TEST_F(registration_requests, without_save_registration_nothing_reaches_the_disk) {
  EXPECT_EQ(run(registering("100", "120")), answer(200, "Ok", 120));
  read_table(tables::registrations, "registrations", 0, 0);
  EXPECT_EQ(tables::registrations.size(), 0);
}

// With save_registration the rows are written behind, by the row-file
// thread while the worker threads run: once the writes settle, the disk holds
// each binding with its newest expiry, and a removed one is gone, so that a
// restart brings back exactly the bindings that are alive.
TEST_F(registration_requests, saved_bindings_written_behind) {
  testing_config::worker_threads_running threads;
  ctrl_write_setting(setting::save_registration, "true");
  auto on_disk = [](char const* call_id) {
    row_file_io::settle_writes();
    table again(true);
    again.add_column("callid", true, false);
    again.add_column("contact", false, false);
    again.add_column("ad", false, false);
    read_table(again, "registrations", 0, 0);
    int const row = again.find("callid", call_id);
    return row == 0 ? std::string() : s(again.get(row, "contact")) + " " + s(again.get(row, "ad"));
  };
  auto expires_in = [](std::string const& saved) {
    atimestamp const until = atimestamp::from_str(str(saved.substr(saved.find(' ') + 1).c_str()));
    return static_cast<double>(atimestamp_diff_s(until, atimestamp::now()));
  };
  EXPECT_EQ(run(registering("100", "120", "<sip:100@10.0.0.1>", "a")), answer(200, "Ok", 120));
  EXPECT_EQ(run(registering("101", "120", "<sip:101@10.0.0.2>", "b")), answer(200, "Ok", 120));
  std::string const first = on_disk("a");
  EXPECT_EQ(first.substr(0, first.find(' ')), "<sip:100@10.0.0.1>");
  EXPECT_NEAR(expires_in(first), 135.0, 1.0);

  EXPECT_EQ(run(registering("100", "300", "<sip:100@10.0.0.1>", "a")), answer(200, "Ok", 300));
  EXPECT_NEAR(expires_in(on_disk("a")), 315.0, 1.0);
  EXPECT_EQ(run(registering("101", "0", "<sip:101@10.0.0.2>", "b")), answer(200, "Ok", 0));
  EXPECT_EQ(on_disk("b"), "");
  EXPECT_NE(on_disk("a"), "");
}

TEST_F(registration_requests, contact_star) {
  set_ext(ann, "log_register", "5");
  for (char const* contact : {"<sip:a@1.1.1.1>", "<sip:b@1.1.1.2>", "<sip:c@1.1.1.3>"}) {
    EXPECT_EQ(std::get<0>(run(registering("100", "120", contact, contact))), 200);
  }
  EXPECT_EQ(run(subscribing("100", "100@pbx.example", "dialog")), answer(200, "Ok", 3600));
  EXPECT_EQ(rows_of(ann), 3);
  take_calls();
  // A duration with "*" is logged and changes nothing.
  EXPECT_EQ(run(registering("100", "60", "*", "clear")), answer(200, "Ok", 0));
  EXPECT_TRUE(
      testing_config::logged("Registration: Cannot remove all registrations after a duration"));
  EXPECT_EQ(rows_of(ann), 3);
  EXPECT_TRUE(take_calls().empty());
  testing_config::start_log_capture();
  EXPECT_EQ(run(registering("100", "0", "*", "clear")), answer(200, "Ok", 0));
  EXPECT_EQ(rows_of(ann), 0);
  EXPECT_EQ(rows_of(ann, "dialog"), 1) << "only the REGISTER rows";
  std::string const notice =
      "Account <sip:100@pbx.example> requested clearing of registration database";
  EXPECT_EQ(testing_config::logged_messages(), std::vector<std::string>{notice});
  // One notice, no OutOfServiceEvent.
  EXPECT_EQ(take_calls(), std::vector<std::string>{"send_extension_status(" + id(ann) + ",0)"});
}

TEST_F(registration_requests, park_code) {
  tables::domains.set(d, "code_park", "*85");
  int const orbit = make_account(d, "701", "orbits");
  EXPECT_EQ(run(subscribing("100", "*85701@pbx.example", "dialog")), answer(200, "Ok", 3600));
  EXPECT_EQ(reg(tables::registrations.find("callid", "sub-1"), "tuser"), id(orbit));
  EXPECT_EQ(run(subscribing("100", "*86701@pbx.example", "dialog", "3600", "sub-2")),
            answer(404, "Not Found", 0));
  EXPECT_EQ(run(subscribing("100", "*85799@pbx.example", "dialog", "3600", "sub-3")),
            answer(404, "Not Found", 0));
}

TEST_F(registration_requests, dialog_subscribe_patterns) {
  struct {
    char const* list;
    char const* watcher;
    int code;
  } const cases[] = {
      {"", "100", 200},          {"2% 10[01]", "100", 200}, {"2% 10[01]", "101", 200},
      {"2% 10[01]", "102", 200},  // the watched account itself
      {"2%", "100", 403},        {"1?1", "101", 200},       {"1?1", "100", 403},
  };
  int n = 0;
  for (auto const& c : cases) {
    tables::users.set(carl, "dialog_subscribe", c.list);
    str const call_id = str_format("d%d", str::arg_int(++n));
    EXPECT_EQ(std::get<0>(run(
                  subscribing(c.watcher, "102@pbx.example", "dialog", "3600", call_id.c_str()))),
              c.code)
        << c.list << " " << c.watcher;
  }
  EXPECT_EQ(may_subscribe_dialog(carl, carl), 1);
}

TEST_F(registration_requests, max_regs_chain) {
  struct {
    char const* setting;
    char const* domain;
    char const* extension;
    int allowed;
  } const cases[] = {
      {"10", "5", "2", 2}, {"10", "5", "", 5}, {"10", "5", "abc", 5},
      {"10", "x", "", 10}, {"3", "", "", 3},   {"3", " 4 ", "", 4},
  };
  for (auto const& c : cases) {
    tables::registrations.clear();
    ctrl_write_setting(setting::max_regs, c.setting);
    tables::domains.set(d, "max_regs", c.domain);
    set_ext(ann, "max_regs", c.extension);
    int accepted = 0;
    for (int i = 0; i < 12; i++) {
      str const contact = str_format("<sip:100@10.0.0.%d>", str::arg_int(i + 1));
      answer const a = run(registering("100", "120", contact.c_str(), contact.c_str()));
      if (std::get<0>(a) == 200) {
        accepted++;
      } else {
        EXPECT_EQ(a, answer(403, "Too Many Registrations", 120));
      }
    }
    EXPECT_EQ(accepted, c.allowed) << c.setting << "/" << c.domain << "/" << c.extension;
  }
}

TEST_F(registration_requests, refresh_at_the_limit) {
  ctrl_write_setting(setting::max_regs, "3");
  registration_request_input first = registering("100", "120", "<sip:100@10.0.0.1>", "a");
  first.instance = "<urn:uuid:1>";
  EXPECT_EQ(std::get<0>(run(first)), 200);
  EXPECT_EQ(std::get<0>(run(registering("100", "120", "<sip:100@10.0.0.2>", "b"))), 200);
  EXPECT_EQ(std::get<0>(run(registering("100", "120", "<sip:100@10.0.0.3>", "c"))), 200);
  EXPECT_EQ(run(registering("100", "120", "<sip:100@10.0.0.4>", "d")),
            answer(403, "Too Many Registrations", 120));
  // A refresh by instance (new Call-ID and contact), by Call-ID, by contact.
  registration_request_input by_instance =
      registering("100", "300", "<sip:100@10.0.0.9>", "new-call");
  by_instance.instance = "<urn:uuid:1>";
  EXPECT_EQ(run(by_instance), answer(200, "Ok", 300));
  EXPECT_EQ(run(registering("100", "300", "<sip:100@10.0.0.8>", "b")), answer(200, "Ok", 300));
  EXPECT_EQ(run(registering("100", "300", "<sip:100@10.0.0.3>", "other-call")),
            answer(200, "Ok", 300));
  EXPECT_EQ(rows_of(ann), 3);
  EXPECT_EQ(reg(tables::registrations.find("callid", "new-call"), "contact"), "<sip:100@10.0.0.9>");
  // The same instance under another account is no refresh of this one.
  registration_request_input stranger = registering("101", "120", "<sip:101@10.0.0.9>", "x");
  stranger.instance = "<urn:uuid:1>";
  EXPECT_EQ(std::get<0>(run(stranger)), 200);
  EXPECT_EQ(rows_of(bob), 1);
  EXPECT_EQ(rows_of(ann), 3);
}

TEST_F(registration_requests, first_notification_per_package) {
  int const profile = tables::button_lists.create_row(false);
  tables::button_lists.set(profile, "name", "desk");
  tables::button_lists.set(profile, "domain", id(d).c_str());
  struct {
    char const* event;
    char const* supported;
    char const* proxy_require;
    char const* call;  // $T to account, $F from account, $R row
  } const cases[] = {
      {"message-summary", "", "", "notify_message_summary($T,$R)"},
      {"xml-message-summary", "", "", "notify_xml_message_summary($T,$R)"},
      {"dialog", "", "", "notify_account_watchers($T,$R)"},
      {"dialog", "replaces, EventList;q=1", "", "notify_dialog_list($F,$R)"},
      {"presence", "", "", "notify_account_watchers($T,$R)"},
      {"presence", "eventlist", "", "notify_presence_list($F,$R)"},
      {"presence.winfo", "", "", ""},
      {"as-feature-event", "", "", "notify_feature_event($T,1,1,1,1,$R)"},
  };
  int n = 0;
  for (auto const& c : cases) {
    str const call_id = str_format("n%d", str::arg_int(++n));
    registration_request_input in =
        subscribing("100", "101@pbx.example", c.event, "3600", call_id.c_str());
    in.supported = c.supported;
    take_calls();
    EXPECT_EQ(std::get<0>(run(in)), 200);
    std::string expected = c.call;
    int const row = tables::registrations.find("callid", call_id);
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"$T", id(bob)}, {"$F", id(ann)}, {"$R", id(row)}}) {
      for (size_t at; (at = expected.find(from)) != std::string::npos;) {
        expected.replace(at, from.size(), to);
      }
    }
    std::vector<std::string> const want =
        expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected};
    EXPECT_EQ(take_calls(), want) << c.event << " " << c.supported;
    // A refresh of the same subscription sends no first NOTIFY again.
    EXPECT_EQ(std::get<0>(run(in)), 200);
    EXPECT_TRUE(take_calls().empty()) << c.event;
  }
  // REGISTER: a new contact tells CTI and the activity stamp, then the
  // buttons item of Proxy-Require or Supported names the profile.
  registration_request_input phone = registering("100", "120");
  phone.proxy_require = "sec-agree";
  phone.supported = " Buttons-Desk ,path";
  take_calls();
  EXPECT_EQ(std::get<0>(run(phone)), 200);
  int const row = tables::registrations.find("callid", "call-1");
  EXPECT_EQ(reg(row, "buttons"), id(profile));
  EXPECT_EQ(
      take_calls(),
      (std::vector<std::string>{
          "csta_notify_settings(" + id(ann) + ",REGISTER,true)", "touch_last_call(" + id(ann) + ")",
          "send_extension_status(" + id(ann) + ",0)", "send_button_states(" + id(row) + ")"}));
  // An unknown profile leaves the column empty; items after an empty one are
  // not read.
  registration_request_input second = registering("100", "120", "<sip:100@10.0.0.6>", "call-2");
  second.supported = "buttons-nothing";
  EXPECT_EQ(std::get<0>(run(second)), 200);
  EXPECT_EQ(reg(tables::registrations.find("callid", "call-2"), "buttons"), "");
  registration_request_input third = registering("100", "120", "<sip:100@10.0.0.7>", "call-3");
  third.supported = "path,,buttons-desk";
  take_calls();
  EXPECT_EQ(std::get<0>(run(third)), 200);
  EXPECT_EQ(reg(tables::registrations.find("callid", "call-3"), "buttons"), "");
  EXPECT_EQ(take_calls().size(), 3u) << "no button states";
}

TEST_F(registration_requests, removals) {
  set_ext(ann, "log_register", "4");
  EXPECT_EQ(std::get<0>(run(registering("100", "120"))), 200);
  EXPECT_EQ(std::get<0>(run(subscribing("100", "101@pbx.example", "dialog"))), 200);
  take_calls();
  testing_config::start_log_capture();
  // An unsubscribe deletes the row and still tells the CTI monitors.
  EXPECT_EQ(run(subscribing("100", "101@pbx.example", "dialog", "0")), answer(200, "Ok", 0));
  EXPECT_EQ(rows_of(bob, "dialog"), 0);
  EXPECT_EQ(take_calls(),
            std::vector<std::string>{"csta_notify_settings(" + id(bob) + ",REGISTER,false)"});
  EXPECT_EQ(run(registering("100", "0")), answer(200, "Ok", 0));
  EXPECT_EQ(rows_of(ann), 0);
  EXPECT_EQ(take_calls(),
            (std::vector<std::string>{"csta_notify_settings(" + id(ann) + ",REGISTER,false)",
                                      "send_extension_status(" + id(ann) + ",0)"}));
  EXPECT_TRUE(testing_config::logged("Account <sip:100@pbx.example> is removing a registration"));
}

TEST_F(registration_requests, non_numeric_expires) {
  EXPECT_EQ(run(registering("100", "120")), answer(200, "Ok", 120));
  testing_config::start_log_capture();
  // Leading digits still count; the text is logged.
  EXPECT_EQ(run(registering("100", "60abc")), answer(200, "Ok", 60));
  EXPECT_TRUE(testing_config::logged("Registration: Cannot handle expiration 60abc"));
  EXPECT_EQ(run(registering("100", " 90 ")), answer(200, "Ok", 90));
  EXPECT_FALSE(testing_config::logged("Registration: Cannot handle expiration  90 "));
  // No digits: a removal of the matched binding.
  EXPECT_EQ(run(registering("100", "soon")), answer(200, "Ok", 0));
  EXPECT_TRUE(testing_config::logged("Registration: Cannot handle expiration soon"));
  EXPECT_EQ(rows_of(ann), 0);
  EXPECT_EQ(run(registering("100", "")), answer(200, "Ok", 0));
  EXPECT_EQ(rows_of(ann), 0);
}

TEST_F(registration_requests, feature_event_bodies) {
  registration_request_input in = subscribing("100", "100@pbx.example", "as-feature-event");
  in.body = "<SetDoNotDisturb><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>";
  EXPECT_EQ(std::get<0>(run(in)), 200);
  EXPECT_EQ(s(tables::extensions.get(tables::users.get(ann, "id").to_int(), "dnd")), "true");
  // A refresh through RRU carries a body too.
  registration_request_update("sub-1", 8, "3600",
                              "<SetDoNotDisturb><doNotDisturbOn>false</doNotDisturbOn>"
                              "</SetDoNotDisturb>");
  EXPECT_EQ(s(tables::extensions.get(tables::users.get(ann, "id").to_int(), "dnd")), "false");
  // Other packages ignore a body.
  registration_request_input other = subscribing("100", "101@pbx.example", "dialog");
  other.call_id = "sub-2";
  other.body = in.body;
  EXPECT_EQ(std::get<0>(run(other)), 200);
  EXPECT_EQ(s(tables::extensions.get(tables::users.get(ann, "id").to_int(), "dnd")), "false");
}

TEST_F(registration_requests, refresh_and_expiry_from_the_engine) {
  ctrl_write_setting(setting::save_registration, "true");
  EXPECT_EQ(std::get<0>(run(registering("100", "120"))), 200);
  EXPECT_EQ(std::get<0>(run(subscribing("100", "101@pbx.example", "presence"))), 200);
  int const row = tables::registrations.find("callid", "call-1");
  take_calls();
  struct {
    char const* expires;
    int lifetime;
  } const cases[] = {{"300", 315}, {"3600", 375}, {"5", 45}, {"0", 45}, {"abc", 45}};
  // Real time passes between the update and each reading (a table read
  // from disk on a loaded machine takes seconds); the lifetimes differ by
  // 30 s or more, so a few seconds of slack still tell them apart.
  for (auto const& c : cases) {
    registration_request_update("call-1", 9, c.expires, "");
    EXPECT_NEAR(static_cast<double>(seconds_left(row)), c.lifetime, 5.0) << c.expires;
    row_file_io::settle_writes();
    read_table(tables::registrations, "registrations", 0, 0);  // `ad` is on disk
    atimestamp const until = atimestamp::from_str(tables::registrations.get(row, "ad"));
    EXPECT_NEAR(static_cast<double>(atimestamp_diff_s(until, atimestamp::now())), c.lifetime, 5.0);
  }
  EXPECT_EQ(take_calls().size(), std::size(cases));  // one touch_last_call each
  EXPECT_TRUE(take_posted().empty()) << "the engine answered the refresh itself";
  registration_request_update("unknown", 1, "300", "");
  EXPECT_TRUE(take_calls().empty());

  set_ext(ann, "log_register", "6");
  testing_config::start_log_capture();
  registration_expired("sub-1");
  EXPECT_TRUE(take_calls().empty()) << "a subscription goes silently";
  EXPECT_EQ(rows_of(bob, "presence"), 0);
  registration_expired("call-1");
  EXPECT_EQ(rows_of(ann), 0);
  EXPECT_TRUE(
      testing_config::logged("Registration for account <sip:100@pbx.example> expired, "
                             "removing contact <sip:100@10.0.0.5:5060>"));
  EXPECT_EQ(take_calls(), (std::vector<std::string>{"send_extension_status(" + id(ann) + ",0)",
                                                    "touch_last_call(" + id(ann) + ")"}));
  registration_expired("call-1");  // gone already: nothing
  EXPECT_TRUE(take_calls().empty());
}

TEST_F(registration_requests, policy) {
  set_ext(ann, "password", "s3cret<&>");
  set_ext(ann, "auth_adr", "10.0.0.0/8");
  auto ask = [&](char const* from, char const* to) {
    register_policy_request({"pol-1", from, to, "udp:10.0.0.5:5060"});
    auto const posted = take_posted();
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted.at(0).name, "SetRegisterPolicy");
    EXPECT_EQ(posted.at(0).text("CallID"), "pol-1");
    return posted.at(0);
  };
  auto const own = ask("<sip:100@pbx.example>;tag=1", "<sip:100@pbx.example>");
  EXPECT_EQ(own.text("Found"), "true");
  EXPECT_EQ(own.text("Trusted"), "10.0.0.0/8");
  EXPECT_EQ(own.text("Realm"), "pbx.example");
  EXPECT_EQ(own.text("Username"), "100");
  EXPECT_EQ(own.text("Password"), "s3cret<&>");
  EXPECT_EQ(own.number("Domain"), d);
  // Another account of the same domain as To: the From account's password.
  EXPECT_EQ(ask("<sip:100@pbx.example>", "<sip:101@pbx.example>").text("Password"), "s3cret<&>");
  auto const cross = ask("<sip:200@other.example>", "<sip:100@pbx.example>");
  EXPECT_EQ(cross.text("Found"), "true");
  EXPECT_EQ(cross.text("Password"), "");
  EXPECT_EQ(cross.text("Username"), "");
  auto const from_acd = ask("<sip:800@pbx.example>", "<sip:100@pbx.example>");
  EXPECT_EQ(from_acd.text("Found"), "true");
  EXPECT_EQ(from_acd.text("Password"), "");
  auto const nobody = ask("<sip:100@pbx.example>", "<sip:999@pbx.example>");
  EXPECT_EQ(nobody.text("Found"), "false");
  EXPECT_FALSE(soap_fields(nobody.content).has("Password"));
}

// The engine answers a phone's next policy question itself only with what
// call control would answer now: a changed password goes through call
// control again, and an answer without credentials is never kept.
TEST_F(registration_requests, kept_policy_answers_follow_the_accounts) {
  set_ext(ann, "password", "first");
  auto engine_asks = [](char const* call_id, char const* from) {
    out_get_register_policy(call_id, "udp:192.0.2.5:5060", from, "<sip:100@pbx.example>");
    int const to_control = take_event_text().empty() ? 0 : 1;
    auto const posted = take_posted();
    EXPECT_EQ(posted.size(), to_control ? 0u : 1u) << call_id;
    return to_control;
  };
  register_policy_request({"pol-1", "<sip:100@pbx.example>;tag=1", "<sip:100@pbx.example>", ""});
  (void)take_posted();
  ASSERT_EQ(engine_asks("pol-2", "<sip:100@pbx.example>;tag=2"), 0);

  set_ext(ann, "password", "second");
  ASSERT_EQ(engine_asks("pol-3", "<sip:100@pbx.example>;tag=3"), 1);
  register_policy_request({"pol-3", "<sip:100@pbx.example>;tag=3", "<sip:100@pbx.example>", ""});
  auto const fresh = take_posted();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].text("Password"), "second");
  ASSERT_EQ(engine_asks("pol-4", "<sip:100@pbx.example>;tag=4"), 0);

  // Another domain's account is found without credentials: not kept.
  register_policy_request({"pol-5", "<sip:200@other.example>", "<sip:100@pbx.example>", ""});
  (void)take_posted();
  EXPECT_EQ(engine_asks("pol-6", "<sip:200@other.example>"), 1);
}

TEST_F(registration_requests, notices_by_log_register) {
  struct {
    char const* mode;
    bool logged;
    bool mailed;
    int user_flag;
  } const cases[] = {
      {"", false, false, 0},           {"5", true, false, 0},
      {"email_admin", false, true, 0}, {"email_user", false, false, 1},
      {"email_both", false, true, 1},  {"9", false, false, 0},  // above the log's level 8
  };
  for (auto const& c : cases) {
    set_ext(ann, "log_register", c.mode);
    testing_config::start_log_capture();
    set_log_level(log_register, "8");
    notices().clear();
    take_calls();
    registration_notice(ann, "A <message>");
    EXPECT_EQ(testing_config::logged("A <message>"), c.logged) << c.mode;
    ASSERT_EQ(notices().size(), c.mailed ? 1u : 0u) << c.mode;
    if (c.mailed) {
      EXPECT_EQ(notices()[0].domain, d);
      EXPECT_EQ(notices()[0].event, setting::email_regstatus);
      EXPECT_EQ(notices()[0].subject, "Registration status changed for 100@pbx.example");
      EXPECT_EQ(notices()[0].body, "A <message>");
    }
    EXPECT_EQ(take_calls(), std::vector<std::string>{"send_extension_status(" + id(ann) + "," +
                                                     std::to_string(c.user_flag) + ")"});
  }
}

TEST_F(registration_requests, option_tags) {
  struct {
    char const* list;
    int found;
  } const cases[] = {
      {"eventlist", 1},       {"path, EventList", 1}, {" eventlist;q=0.5 ,x", 1},
      {"eventlists", 0},      {"path,,eventlist", 0}, {"", 0},
      {"\teventlist\r\n", 1},
  };
  for (auto const& c : cases) EXPECT_EQ(has_option_tag(c.list, "eventlist"), c.found) << c.list;
}

// The whole control-side road: an engine event text through the dispatcher
// to the installed handlers and the answer text back.
TEST_F(registration_requests, through_the_dispatcher) {
  install_sip_registrar_control_hooks();
  handle_soap_event(
      str("<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"") +
      "http://schemas.xmlsoap.org/soap/envelope/\"><env:Body>" +
      "<sns:RegisterRequest xmlns:sns=\"urn:vantrel:engine-control\">"
      "<Call-ID>e2e@10.0.0.5</Call-ID><CSeq>4</CSeq>"
      "<From>&lt;sip:100@pbx.example&gt;;tag=9</From>"
      "<To>&lt;sip:100@pbx.example&gt;</To><Transport>tcp:10.0.0.5:40000</Transport>"
      "<Expires>3600</Expires><Contact>&lt;sip:100@10.0.0.5;transport=tcp&gt;</Contact>"
      "</sns:RegisterRequest></env:Body></env:Envelope>");
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "RegisterResponse");
  EXPECT_EQ(posted[0].text("CallID"), "e2e@10.0.0.5");
  EXPECT_EQ(posted[0].number("CSeq"), 4);
  EXPECT_EQ(posted[0].number("Code"), 200);
  EXPECT_EQ(posted[0].number("Expires"), 360);
  int const row = tables::registrations.find("callid", "e2e@10.0.0.5");
  EXPECT_EQ(reg(row, "adr"), "tcp:10.0.0.5:40000");
  registration_control_hook.reset();
}

}  // namespace
}  // namespace vantrel
