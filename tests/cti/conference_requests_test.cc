// ModifyConference over one booked conference that calls its three
// participants (a short number, an address and a "+" number): which
// changes move the call-outs, which send the invitations again, and that
// a time that does not parse changes nothing.
#include "cti/conference_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/install.h"
#include "apps/group/booked_conference.h"
#include "apps/group/neighbours.h"
#include "config/schema.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "tests/config/config_test_util.h"
#include "tests/cti/soap_answer_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;

std::string number(int64_t n) { return std::to_string(n); }

// The scheduler of calls the system places itself, as a list.
struct call_out {
  int account = 0;
  std::string kind;
  int64_t when = 0;  // seconds
  std::string number;
  std::string reference;
};
std::vector<call_out> call_outs;
int invitations = 0;

void add_call_out(int64_t when_ms, int account, str const& kind, str const& to,
                  str const& reference) {
  call_outs.push_back({account, s(kind), when_ms / 1000, s(to), s(reference)});
}
void remove_call_outs(int account, str const& kind, int reference) {
  std::erase_if(call_outs, [&](call_out const& c) {
    return c.account == account && c.kind == s(kind) && c.reference == std::to_string(reference);
  });
}
int count_invitation(int, str const&, str const&, email_headers const&) { return ++invitations; }

class cti_conference_requests : public testing_soap::handler_test {
 protected:
  void SetUp() override {
    handler_test::SetUp();
    make_domain("localhost");
    a = make_domain("a.example");
    moderator = make_account(a, "100");
    make_account(a, "101");
    room = make_account(a, "500", "conferences");
    zone = get_user_timezone(moderator);
    start = parse_conference_time(zone, str("6/1/2030"), str("9:00"));
    ASSERT_NE(start, 0);
    schedule = tables::schedules.create_row(false);
    group_app_features_hook.install(
        {.add_wakeup_element = add_call_out, .remove_wakeup_elements = remove_call_outs});
    clients_hook.install({.send_email_to_address = count_invitation});
  }
  void TearDown() override {
    group_app_features_hook.reset();
    clients_hook.reset();
    handler_test::TearDown();
  }

  // The conference as booked, with its call-out to the short number.
  void book() {
    table& t = tables::schedules;
    t.set(schedule, "moderator", decimal(moderator));
    t.set(schedule, "id", decimal(room));
    t.set(schedule, "name", "Weekly");
    t.set(schedule, "start", number(start).c_str());
    t.set(schedule, "end", number(start + 3600).c_str());
    t.set(schedule, "initiate_call", "true");
    t.set(schedule, "emails", "40;bob@a.example;+4930123456", true);
    call_outs.clear();
    invitations = 0;
    add_call_out(start * 1000, moderator, str("conf_join"), global("40"), decimal(schedule));
  }

  str global(char const* n) const {
    return call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, a, str(n));
  }

  int a = 0, moderator = 0, room = 0, schedule = 0;
  str zone;
  int64_t start = 0;
};

TEST_F(cti_conference_requests, modify) {
  std::string const id = "<Id>" + std::to_string(schedule) + "</Id>";
  std::string const own = id + "<Extension>100</Extension><Domain>a.example</Domain>";
  struct row {
    char const* name;
    std::string content;
    int64_t moved_by;            // seconds the start moved
    std::vector<int64_t> calls;  // call-out times after, relative to the old start
    char const* initiate_call;
    int invitations;
    char const* log;
  } const rows[] = {
      {"new start: call-outs moved, invitations again",
       own + "<Date>6/1/2030</Date>"
             "<StartTime>10:30</StartTime>",
       5400,
       {5400},
       "true",
       1,
       ""},
      {"Initiate false", own + "<Initiate>false</Initiate>", 0, {}, "false", 0, ""},
      {"Initiate true, times as they were",
       own + "<Initiate>true</Initiate>",
       0,
       {0},
       "true",
       0,
       ""},
      {"Date alone", own + "<Date>7/1/2030</Date>", 0, {0}, "true", 0, ""},
      {"PM",
       own + "<Date>6/1/2030</Date><StartTime>1:00 pm</StartTime>",
       14400,
       {14400},
       "true",
       1,
       ""},
      {"another account as Extension",
       id + "<Extension>101</Extension><Domain>a.example</Domain><StartTime>11:00</StartTime>"
            "<Initiate>false</Initiate>",
       0,
       {0},
       "true",
       0,
       ""},
      {"unknown Id",
       "<Id>999</Id><Extension>100</Extension><Domain>a.example</Domain><Initiate>false</Initiate>",
       0,
       {0},
       "true",
       0,
       "Schedule Conf: Could not find id 999 in domain a.example"},
      {"no Id",
       "<Extension>100</Extension><Domain>a.example</Domain>",
       0,
       {0},
       "true",
       0,
       "Invalid SOAP message or wrong schedule id"},
      {"25:00 PM changes nothing",
       own + "<StartTime>25:00 PM</StartTime><Name>New</Name>",
       0,
       {0},
       "true",
       0,
       "Setup conference: Time specification not okay"},
      {"9:75 P changes nothing",
       own + "<EndTime>9:75 P</EndTime><Initiate>false</Initiate>",
       0,
       {0},
       "true",
       0,
       "Setup conference: Time specification not okay"},
  };
  for (auto const& r : rows) {
    book();
    testing_config::start_log_capture();
    std::string const answer = answers.keep(soap_admin_modify_conference(str(r.content.c_str())));
    std::string const want_id = r.content.find("<Id>999") != std::string::npos ? "999"
                                : r.content.find("<Id>") == std::string::npos
                                    ? "0"
                                    : std::to_string(schedule);
    EXPECT_EQ(answer, "<sns:ModifyConferenceResponse><Index>" + want_id +
                          "</Index></sns:ModifyConferenceResponse>")
        << r.name;
    table& t = tables::schedules;
    EXPECT_EQ(s(t.get(schedule, "start")), number(start + r.moved_by)) << r.name;
    EXPECT_EQ(s(t.get(schedule, "initiate_call")), r.initiate_call) << r.name;
    EXPECT_EQ(s(t.get(schedule, "emails")), "40;bob@a.example;+4930123456") << r.name;
    std::vector<int64_t> calls;
    for (auto const& c : call_outs) {
      calls.push_back(c.when - start);
      EXPECT_EQ(c.number, s(global("40"))) << r.name;
      EXPECT_EQ(c.account, moderator) << r.name;
      EXPECT_EQ(c.kind, "conf_join") << r.name;
      EXPECT_EQ(c.reference, s(decimal(schedule))) << r.name;
    }
    EXPECT_EQ(calls, r.calls) << r.name;
    // One mail per new participant list: to the one address of the list.
    EXPECT_EQ(invitations, r.invitations) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.name;
    }
    if (!*r.log) {
      EXPECT_FALSE(logged("Time specification")) << r.name;
    }
  }
  EXPECT_EQ(s(tables::schedules.get(schedule, "name")), "Weekly");
}

// The times of a SOAP request read as the booking form's: the leading
// digits of each field, 12 AM/PM as midnight and noon.
TEST(cti_conference_time, parse) {
  set_setting_defaults();
  read_timezones();  // an empty date is today in the zone list's time
  testing_config::ctrl_lock lock;
  struct row {
    char const* date;
    char const* time;
    bool valid;
  } const rows[] = {
      {"6/1/2030", "9", true},       {"6/1/2030", "9:05:07", true},
      {"6/1/2030", "11:59 P", true}, {"6/1/2030", "12:00 PM", true},
      {"6/1/2030", "25:00", false},  {"6/1/2030", "9:60", false},
      {"6/1/1999", "9:00", false},   {"13/1/2030", "9:00", false},
      {"6/1/2030", "nine", true},    {"", "9:00", true},
      {"6/1/2030", "", false},       {"6/1/2030", "9::00", true},
  };
  for (auto const& r : rows) {
    int64_t const t = parse_conference_time(str(), str(r.date), str(r.time));
    EXPECT_EQ(t != 0, r.valid) << r.date << " " << r.time;
  }
  EXPECT_EQ(parse_conference_time(str(), str("6/1/2030"), str("1:30 pm")),
            parse_conference_time(str(), str("6/1/2030"), str("13:30")));
  EXPECT_EQ(parse_conference_time(str(), str("6/1/2030"), str("12:00 AM")) + 12 * 3600,
            parse_conference_time(str(), str("6/1/2030"), str("12:00 PM")));
}

}  // namespace
}  // namespace vantrel
