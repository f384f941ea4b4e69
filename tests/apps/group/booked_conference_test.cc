// Booked conferences: PINs, the user's times, creation and deletion with
// their call-outs, the status tick on a stepped clock, the web list and the
// room selector.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "apps/group/booked_conference.h"
#include "apps/group/conference.h"
#include "foundation/file.h"
#include "foundation/random.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

// 2012-03-15 10:00:00 UTC.
constexpr uint64_t base_seconds = 1331805600ull;

std::deque<int> digits;  // the stubbed PIN digits; empty: the real source
int stub_digit() {
  if (digits.empty()) return int(random_below(10));
  int const d = digits.front();
  digits.pop_front();
  return d;
}
void queue_pin(char const* pin) {
  for (char const* p = pin; *p; ++p) digits.push_back(*p - '0');
}

std::vector<std::string> wakeups;
void record_add(int64_t when_ms, int account, str const& kind, str const& number,
                str const& reference) {
  wakeups.push_back("add " + std::to_string(when_ms) + " " + std::to_string(account) + " " +
                    std::string(kind.view()) + " " + std::string(number.view()) + " " +
                    std::string(reference.view()));
}
void record_remove(int account, str const& kind, int reference) {
  wakeups.push_back("remove " + std::to_string(account) + " " + std::string(kind.view()) + " " +
                    std::to_string(reference));
}

// "YYYY MM DD hh:mm:ss" of UTC seconds, "0" for 0.
std::string utc_text(uint32_t t) {
  if (t == 0) return "0";
  str const d = format_date(t, "GMT");
  return std::string(d.view().substr(0, 19));
}

class booked_conference_test : public hunt_test {
 protected:
  void SetUp() override {
    hunt_test::SetUp();
    testing_calls::clock_ms() = base_seconds * 1000;
    digits.clear();
    wakeups.clear();
    conference_pin_digit = stub_digit;
    group_app_features_hook.install(
        {.add_wakeup_element = record_add, .remove_wakeup_elements = record_remove});
    testing_group_neighbours::install_group_neighbour_recorders();
    tables::domains.set(a, "tz", "GMT", true);
    room = make_account(a, "800", "conferences");
    set_room(room, "type", "scheduled");
  }
  void TearDown() override {
    group_app_features_hook.install({});
    digits.clear();
    hunt_test::TearDown();
  }
  static void set_room(int account, char const* column, char const* value) {
    tables::conferences.set(tables::users.get(account, "id").to_int(), column, value, true);
  }
  // A booking by 201 in `room_name` on 3/15/2012 at GMT times.
  int create(char const* start = "11:00", char const* end = "12:00",
             char const* emails = "", char const* initiate = "false",
             char const* room_name = "800", char const* record = "false") const {
    return create_scheduled_conference(decimal(ext201), room_name, "3/15/2012", start, end,
                                       "Weekly", emails, record, "no_mod", "no_change",
                                       initiate);
  }
  static std::string col(int booking, char const* column) {
    return std::string(tables::schedules.get(booking, column).view());
  }
  static void tick_at(uint64_t seconds) {
    testing_calls::clock_ms() = seconds * 1000;
    conference_schedule_tick();
  }
  int room = 0;
};

TEST_F(booked_conference_test, reads_the_users_date_and_time) {
  struct row {
    char const* date;
    char const* time;
    std::string want;
  } const rows[] = {
      {"", "10:30", "2012 03 15 10:30:00"},          // today
      {"3/15", "9:30PM", "2012 03 15 21:30:00"},     // current year; minute "30PM" reads 30
      {"3/15/11", "9:30 p", "2011 03 15 21:30:00"},  // two-digit year
      {"3-15", "10:00", "0"},                        // no "/"
      {"2/30/2012", "10:00", "2012 03 01 10:00:00"}, // surplus days run on
      {"3/15/2012", "12:00 AM", "2012 03 15 00:00:00"},
      {"3/15/2012", "12:30 PM", "2012 03 15 12:30:00"},
      {"3/15/2012", "1:05 pm", "2012 03 15 13:05:00"},
      {"3/15/2012", "10:00:07", "2012 03 15 10:00:07"},
      {"3/15/1999", "10:00", "0"},                   // before 2000
      {"3/15/2012", "", "0"},
      {"13/15/2012", "10:00", "0"},
      {"3/15/2012", "24:00", "0"},
  };
  for (row const& r : rows) {
    EXPECT_EQ(utc_text(parse_conference_time("GMT", r.date, r.time)), r.want)
        << r.date << " " << r.time;
  }
}

TEST_F(booked_conference_test, pin_length_follows_the_room) {
  digits.clear();
  conference_pin_digit = stub_digit;
  struct row {
    char const* length;
    int digits;
  } const rows[] = {{"3", 6}, {"", 6}, {"4", 4}, {"8", 8}};
  int n = 0;
  for (row const& r : rows) {
    set_room(room, "length", r.length);
    // Distinct PINs per booking: the stub draws from a counter.
    for (int i = 0; i < 2 * r.digits; ++i) digits.push_back((n + (i >= r.digits)) % 10);
    n += 2;
    int const booking = create();
    ASSERT_NE(booking, 0) << r.length;
    EXPECT_EQ(col(booking, "mpin").size(), size_t(r.digits)) << r.length;
    EXPECT_EQ(col(booking, "upin").size(), size_t(r.digits)) << r.length;
    EXPECT_NE(col(booking, "mpin"), col(booking, "upin"));
  }
}

TEST_F(booked_conference_test, pins_avoid_collisions) {
  set_room(room, "length", "4");
  int const other = make_account(a, "801", "conferences");
  set_room(other, "type", "scheduled");
  int const theirs = create("11:00", "12:00", "", "false", "801");
  ASSERT_NE(theirs, 0);
  tables::schedules.set(theirs, "mpin", "1111");
  tables::schedules.set(theirs, "upin", "3333", true);

  // Another room's moderator PIN is taken system-wide (one recording file
  // per moderator PIN); its participant PIN is free here.
  queue_pin("1111");
  queue_pin("2222");
  EXPECT_EQ(generate_conference_pin(4, room), str("2222"));
  queue_pin("3333");
  EXPECT_EQ(generate_conference_pin(4, room), str("3333"));

  // The participant PIN is drawn again while it equals the moderator PIN.
  queue_pin("4444");
  queue_pin("4444");
  queue_pin("5555");
  int const mine = create();
  ASSERT_NE(mine, 0);
  EXPECT_EQ(col(mine, "mpin"), "4444");
  EXPECT_EQ(col(mine, "upin"), "5555");

  // Twenty collisions: nothing is created.
  int const rows_before = tables::schedules.size();
  for (int i = 0; i < 20; ++i) queue_pin("4444");
  EXPECT_EQ(generate_conference_pin(4, room), str());
  for (int i = 0; i < 20; ++i) queue_pin("1111");
  EXPECT_EQ(create(), 0);
  EXPECT_EQ(tables::schedules.size(), rows_before);
}

TEST_F(booked_conference_test, real_pins_are_digits_and_differ) {
  int const booking = create();
  ASSERT_NE(booking, 0);
  for (char c : col(booking, "mpin") + col(booking, "upin")) EXPECT_TRUE(c >= '0' && c <= '9');
  EXPECT_NE(col(booking, "mpin"), col(booking, "upin"));
}

TEST_F(booked_conference_test, creation_refuses_bad_input) {
  make_account(a, "802");
  struct row {
    char const* moderator;
    char const* room;
    char const* start;
  } const rows[] = {
      {"0", "800", "11:00"},    // no moderator
      {"abc", "800", "11:00"},  // not a number
      {nullptr, "899", "11:00"},  // no such room
      {nullptr, "802", "11:00"},  // not a conference room
      {nullptr, "800", ""},       // no time
      {nullptr, "800", "25:00"},  // out of range
  };
  for (row const& r : rows) {
    str const moderator = r.moderator ? str(r.moderator) : decimal(ext201);
    EXPECT_EQ(create_scheduled_conference(moderator, r.room, "3/15/2012", r.start, "12:00", "x",
                                          "", "false", "", "", "false"),
              0)
        << r.room << " " << r.start;
  }
  EXPECT_EQ(tables::schedules.size(), 0);
}

TEST_F(booked_conference_test, creation_stores_the_booking_and_queues_call_outs) {
  int const booking = create("11:00", "10:00", "5551234; +4930123 ;bob@b.example;6667", "true");
  ASSERT_NE(booking, 0);
  uint32_t const start = parse_conference_time("GMT", "3/15/2012", "11:00");
  EXPECT_EQ(col(booking, "id"), std::string(decimal(room).view()));
  EXPECT_EQ(col(booking, "start"), std::to_string(start));
  EXPECT_EQ(col(booking, "end"), std::to_string(start - 3600)) << "an end before the start is kept";
  EXPECT_EQ(col(booking, "moderator"), std::string(decimal(ext201).view()));
  EXPECT_EQ(col(booking, "status"), "pending");
  EXPECT_EQ(col(booking, "mod_enter"), "no_mod");
  std::string const when = std::to_string(uint64_t(start) * 1000);
  std::string const who = std::to_string(ext201);
  std::string const id = std::to_string(booking);
  // Numbers are called in the domain's global form.
  EXPECT_EQ(wakeups, (std::vector<std::string>{"add " + when + " " + who + " conf_join +49895551234 " + id,
                                               "add " + when + " " + who + " conf_join 6667 " + id}));
  // That booking never runs: "pending" until its start, then "expired".
  tick_at(start - 60);
  EXPECT_EQ(col(booking, "status"), "pending");
  tick_at(start + 15);
  EXPECT_EQ(col(booking, "status"), "expired");
}

TEST_F(booked_conference_test, deletion_removes_recording_and_call_outs) {
  int const called = create("11:00", "12:00", "5551234", "true");
  int const quiet = create("11:00", "12:00", "5551234", "false");
  int const no_pin = create();
  ASSERT_TRUE(called && quiet && no_pin);
  tables::schedules.set(no_pin, "mpin", "", true);
  std::filesystem::create_directories("recordings");
  for (int schedule : {called, quiet}) {
    std::ofstream(conference_recording_path(tables::schedules.get(schedule, "mpin")).c_str())
        << "RIFF";
  }
  std::ofstream("recordings/conference.wav") << "RIFF";
  wakeups.clear();

  delete_scheduled_conference(called);
  EXPECT_FALSE(tables::schedules.has_row(called));
  EXPECT_EQ(wakeups, (std::vector<std::string>{"remove " + std::to_string(ext201) +
                                               " conf_join " + std::to_string(called)}));
  str const quiet_file = conference_recording_path(tables::schedules.get(quiet, "mpin"));
  delete_scheduled_conference(quiet);
  EXPECT_FALSE(file_exists(quiet_file));
  EXPECT_EQ(wakeups.size(), 1u) << "no call-outs asked: the schedule is left alone";
  delete_scheduled_conference(no_pin);
  EXPECT_TRUE(file_exists("recordings/conference.wav")) << "an empty PIN names no file";
  EXPECT_EQ(tables::schedules.size(), 0);
}

// The row file of a booking (the table's folder is found below the working
// folder).
std::filesystem::path row_file(int booking) {
  for (auto const& e : std::filesystem::recursive_directory_iterator(".")) {
    if (e.path().parent_path().filename() == "schedules" &&
        e.path().stem() == std::to_string(booking)) {
      return e.path();
    }
  }
  return {};
}

TEST_F(booked_conference_test, tick_moves_the_status_and_writes_only_changes) {
  uint32_t const start = parse_conference_time("GMT", "3/15/2012", "11:00");
  uint32_t const end = start + 3600;
  int const booking = create("11:00", "12:00");
  int const between = create("11:00:05", "11:00:10");  // inside one 15 s period
  ASSERT_TRUE(booking && between);

  struct step {
    uint64_t at;
    char const* status;
    char const* between_status;
  } const steps[] = {
      {start - 15, "pending", "pending"},
      {start, "pending", "pending"},  // the start second itself
      {start + 15, "underway", "expired"},
      {end, "underway", "expired"},   // the end second itself
      {end + 15, "expired", "expired"},
  };
  for (step const& s : steps) {
    tick_at(s.at);
    EXPECT_EQ(col(booking, "status"), s.status) << s.at - start;
    EXPECT_EQ(col(between, "status"), s.between_status) << s.at - start;
  }

  // An unchanged status is not written again.
  std::filesystem::path const file = row_file(booking);
  ASSERT_FALSE(file.empty());
  std::filesystem::remove(file);
  tick_at(end + 30);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(booked_conference_test, web_list_shows_and_drops_bookings) {
  uint32_t const start = parse_conference_time("GMT", "3/15/2012", "11:00");
  int const first = create();
  int const second = create();  // the same room and start
  tables::schedules.set(first, "name", "<b>Board</b> & co", true);
  int const old_recorded = create("1:00", "2:00", "", "false", "800", "true");
  int const dangling = create();
  tables::schedules.set(dangling, "end", "", true);
  int const foreign = create_scheduled_conference(decimal(ext202), "800", "3/15/2012", "11:00",
                                                  "12:00", "Theirs", "", "false", "", "",
                                                  "false");
  ASSERT_TRUE(first && second && old_recorded && dangling && foreign);
  testing_calls::clock_ms() = uint64_t(start + 10 * 86400) * 1000;

  str const html = scheduled_conferences_html("/conf.htm?x=1", decimal(ext201));
  std::string const text(html.view());
  EXPECT_FALSE(tables::schedules.has_row(dangling)) << "an empty end is long past";
  EXPECT_TRUE(tables::schedules.has_row(old_recorded));
  // Unrecorded bookings that ended beyond the expiry are gone.
  EXPECT_FALSE(tables::schedules.has_row(first));
  EXPECT_FALSE(tables::schedules.has_row(second));
  EXPECT_NE(text.find("Weekly (R)"), std::string::npos);
  EXPECT_EQ(text.find("Board"), std::string::npos);

  // Fresh bookings at one start both show, escaped, recorded one first.
  testing_calls::clock_ms() = uint64_t(start) * 1000;
  int const a1 = create();
  int const a2 = create();
  tables::schedules.set(a1, "name", "<b>Board</b> & co", true);
  std::string const list(scheduled_conferences_html("/conf.htm?x=1", decimal(ext201)).view());
  EXPECT_NE(list.find("<tr><td>&#60;b&#62;Board&#60;/b&#62; &#38; co</td><td>03/15/2012 11:00:00"
                      "</td><td>800</td><td>" + col(a1, "mpin") + "</td><td>" +
                      col(a1, "upin") + "</td><td> <a href=\"conf.htm?delete_conf=" +
                      std::to_string(a1) + "\""),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("?sched_conf=" + std::to_string(a2) + "\""), std::string::npos);
  EXPECT_NE(list.find("Weekly (R)"), std::string::npos) << "the recorded booking stays";
  EXPECT_EQ(list.find("load_conf"), std::string::npos) << "no recording yet";
  EXPECT_EQ(list.find("Theirs"), std::string::npos);
  EXPECT_LT(list.find("(R)"), list.find("Board")) << "ordered by start";
}

TEST_F(booked_conference_test, room_selector_lists_booked_rooms) {
  set_room(room, "name", "Big & small");
  int const open_room = make_account(a, "810", "conferences");
  (void)open_room;  // not booked ahead: not offered
  EXPECT_EQ(std::string(conference_room_select(ext201, "room", "-").view()),
            "<select id=\"room\" name=\"room\" class=\"cCombo\">\r\n"
            "<option value=\"800\">Big &#38; small (800)</option>\r\n</select>\r\n");
  set_room(room, "type", "");
  EXPECT_EQ(std::string(conference_room_select(ext201, "room", "<none>").view()),
            "<select id=\"room\" name=\"room\" class=\"cCombo\">\r\n"
            "<option value=\"-\">&#60;none&#62;</option>\r\n</select>\r\n");
}

TEST_F(booked_conference_test, keep_alive_run_reaches_the_tick) {
  int const booking = create();
  testing_calls::clock_ms() = uint64_t(parse_conference_time("GMT", "3/15/2012", "11:30")) * 1000;
  call_hook(group_features_hook, &group_features_hooks::conference_schedule_tick);
  EXPECT_EQ(col(booking, "status"), "underway");
}

}  // namespace
}  // namespace vantrel::testing_group
