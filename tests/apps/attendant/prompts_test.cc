// The prompt builders: the spoken forms of numbers, digits, telephone
// numbers, keys, amounts, times and dates, with the German word order.

#include "apps/attendant/prompts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "server/timezone.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;

class prompts : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    read_timezones();
    order("");
  }
  static void order(char const* language) {
    ctrl_write_setting(setting::language_audio, str(language));
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

// Words written short: "14" stands for "$a/bi_14.wav", a word with a "/" or
// "space" prefix stays.
std::string words(std::string const& short_form) {
  std::string out;
  size_t pos = 0;
  while (pos < short_form.size()) {
    size_t end = short_form.find(' ', pos);
    if (end == std::string::npos) end = short_form.size();
    std::string w = short_form.substr(pos, end - pos);
    pos = end + 1;
    if (w.empty()) continue;
    if (w.find('/') == std::string::npos && w.rfind("space", 0) != 0) {
      w = (w == "and" ? "$a/mb_" : "$a/bi_") + w + ".wav";
    }
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

TEST_F(prompts, numbers_in_both_orders) {
  struct row {
    int n;
    char const* order;
    char const* said;
  } const rows[] = {
      {0, "", "0"},
      {23, "", "23"},
      {24, "", "20 4"},
      {45, "", "40 5"},
      {100, "", "100"},
      {115, "", "100 15"},
      {200, "", "2 100"},
      {342, "", "3 100 40 2"},
      {1000, "", "1 1000"},
      {2000, "", "2000"},
      {2009, "", "2000 9"},
      {2098, "", "2000 90 8"},
      {2099, "", "2 1000 90 9"},
      {999999, "", "9 100 90 9 1000 9 100 90 9"},
      {1000000, "", ""},
      {-7, "", "minus 7"},
      {-1000, "", "minus 1 1000"},
      {-1000000, "", ""},
      {INT_MIN, "", ""},
      {INT_MAX, "", ""},
      {45, "de", "5 and 40"},
      {21, "de", "1n and 20"},
      {30, "de", "30"},
      {121, "de", "100 1n and 20"},
      {21021, "de", "1n and 20 1000 1n and 20"},
      // Only the setting "de" itself turns the order.
      {31, "de-ch", "30 1"},
      {31, "en", "30 1"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::to_string(r.n) + " " + r.order);
    order(r.order);
    EXPECT_EQ(s(say_number(r.n)), words(r.said));
  }
}

// Every number of 0..999999 and -1..-1000 against a second reading of the
// rules in python3, in both orders.
TEST_F(prompts, numbers_match_the_reference) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // Both orders are written at once into the working folder (two cores).
  std::string const script = std::string(VANTREL_TEST_DATA) + "/apps/say_number_reference.py";
  ASSERT_EQ(std::system(("python3 " + script + " en > en.txt & python3 " + script +
                         " de > de.txt & wait").c_str()),
            0);
  for (char const* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    order(language);
    FILE* reference = std::fopen((std::string(language) + ".txt").c_str(), "r");
    ASSERT_NE(reference, nullptr);
    char* buffer = nullptr;
    size_t size = 0;
    int compared = 0, differing = 0;
    auto check = [&](int n) {
      ssize_t got = ::getline(&buffer, &size, reference);
      std::string_view line = got > 0 ? std::string_view(buffer, size_t(got)) : std::string_view();
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      str const ours = say_number(n);
      if (ours.view() != line && ++differing <= 5) {
        ADD_FAILURE() << n << ": " << ours.view() << " | " << line;
      }
      ++compared;
    };
    for (int n = 0; n <= 999999; ++n) check(n);
    for (int n = -1; n >= -1000; --n) check(n);
    EXPECT_EQ(std::fgetc(reference), EOF);
    std::fclose(reference);
    std::free(buffer);
    EXPECT_EQ(compared, 1001000);
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(prompts, digits_phone_numbers_and_keys) {
  EXPECT_EQ(s(say_digits(str("1a#"))), words("1 pound"));
  EXPECT_EQ(s(say_digits(str("+4*9-.x"))), words("plus 4 star 9 minus dot"));
  EXPECT_EQ(s(say_digits(str("abc"))), "");
  struct dial {
    char const* text;
    bool dial_string;
  } const dials[] = {{"", false}, {"+49.30-12*#", true}, {"12 34", false}, {"7", true}};
  for (dial const& d : dials) EXPECT_EQ(is_dial_string(str(d.text)), d.dial_string) << d.text;

  struct phone {
    char const* number;
    char const* said;
  } const phones[] = {
      {"19785550123", "1 9 7 8 space10 5 5 5 space10 0 1 2 3"},
      {"+19785550123", "9 7 8 space10 5 5 5 space10 0 1 2 3"},
      {"9785550123", "9 7 8 space10 5 5 5 space10 0 1 2 3"},
      {"12345678", "1 2 3 space10 4 5 6 space10 7 8"},
      {"1234567", "1 2 3 space10 4 5 6 7"},
      {"1234", "1 2 3 4"},
      {"", ""},
      {"+4930123456", "plus 4 9 space10 3 0 1 space10 2 3 4 space10 5 6"},
  };
  for (phone const& p : phones) EXPECT_EQ(s(say_phone_number(str(p.number))), words(p.said)) << p.number;

  EXPECT_EQ(s(press_digit_prompt(0)), "$a/bi_press_0.wav");
  EXPECT_EQ(s(press_digit_prompt(9)), "$a/bi_press_9.wav");
  EXPECT_EQ(s(press_digit_prompt(10)), "");
  EXPECT_EQ(s(press_digit_prompt(-1)), "");
  EXPECT_EQ(s(press_key_prompt(str("#"), str("de"))), "audio_de/bi_press_pound.wav");
  EXPECT_EQ(s(press_key_prompt(str("*"), str())), "$a/bi_press_star.wav");
  EXPECT_EQ(s(press_key_prompt(str("5"), str())), "$a/bi_press_5.wav");
  // A key or language that would name a file elsewhere says nothing.
  EXPECT_EQ(s(press_key_prompt(str("../../x"), str())), "");
  EXPECT_EQ(s(press_key_prompt(str("1"), str("de/../.."))), "");
}

TEST_F(prompts, decimals_and_times) {
  struct amount {
    char const* text;
    char const* said;
  } const amounts[] = {
      {"12.50", "12 dot 50"},
      {"3.05", "3 dot 0 5"},
      {"0.007", "0 dot 0 0 7"},
      {".5", "0 dot 5"},
      {"7", "7"},
      {"7.", "7"},
      {"3.00", "3 dot 0"},
      {"-2.5", "minus 2 dot 5"},
      {"1.1234567", "1 dot 1 2 3 4 5 6 7"},
  };
  for (amount const& a : amounts) EXPECT_EQ(s(say_decimal(str(a.text))), words(a.said)) << a.text;

  struct time_row {
    char const* time;
    char const* language;
    char const* said;
  } const times[] = {
      {"12:00", "en", "12 oclock pm"},   {"23:59", "en", "11 50 9 pm"},
      {"00:00", "en", "12 oclock am"},   {"14:05", "en", "2 0 5 pm"},
      {"9:30:59", "en", "9 30 am"},      {"12:00", "de", "12 oclock"},
      {"23:59", "de", "23 oclock 50 9"}, {"0:00", "de", "0 oclock"},
      {"14:05", "de", "14 oclock 5"},
  };
  for (time_row const& t : times) {
    EXPECT_EQ(s(say_time(str(t.time), str(t.language))), words(t.said))
        << t.time << " " << t.language;
  }
  // The German order of the numbers follows the setting, not the language.
  order("de");
  EXPECT_EQ(s(say_time(str("23:59"), str("de"))), words("3 and 20 oclock 9 and 50"));
}

// Moments and "now" as local times of the zone.
TEST_F(prompts, dates_in_three_zones) {
  struct row {
    char const* zone;
    int now[5];   // year, month, day, hour, minute
    int when[5];
    char const* said;
  } const rows[] = {
      {"GMT", {2024, 6, 15, 10, 0}, {2024, 6, 15, 8, 30}, "today 8 30 am"},
      {"GMT", {2024, 6, 15, 0, 10}, {2024, 6, 14, 23, 50}, "yesterday 11 50 pm"},
      {"GMT", {2024, 6, 15, 10, 0}, {2024, 6, 10, 14, 5}, "jun 10th space10 2 0 5 pm"},
      {"GMT", {2024, 1, 1, 0, 5}, {2023, 12, 31, 23, 0}, "dec 31th 2000 23 space10 11 oclock pm"},
      {"GMT", {2024, 3, 1, 9, 0}, {2024, 2, 29, 9, 0}, "yesterday 9 oclock am"},
      {"Europe/Berlin", {2024, 6, 15, 0, 30}, {2024, 6, 14, 23, 45}, "yesterday 11 40 5 pm"},
      {"Europe/Berlin", {2024, 6, 15, 10, 0}, {2024, 6, 15, 1, 0}, "today 1 oclock am"},
      {"Europe/Berlin", {2024, 6, 15, 10, 0}, {2024, 5, 2, 7, 7}, "may 2th space10 7 0 7 am"},
      // The day after clocks went forward (31 March, 23 hours): 24 hours
      // before now is already 30 March, which is not yesterday.
      {"Europe/Berlin", {2024, 4, 1, 0, 30}, {2024, 3, 31, 22, 0}, "yesterday 10 oclock pm"},
      {"Europe/Berlin", {2024, 4, 1, 0, 30}, {2024, 3, 30, 23, 45}, "mar 30th space10 11 40 5 pm"},
      {"America/New_York", {2024, 3, 11, 0, 30}, {2024, 3, 10, 12, 0}, "yesterday 12 oclock pm"},
      {"America/New_York", {2024, 3, 11, 0, 30}, {2024, 3, 9, 23, 45}, "mar 9th space10 11 40 5 pm"},
      {"America/New_York", {2024, 11, 4, 0, 30}, {2024, 11, 3, 1, 30}, "yesterday 1 30 am"},
      {"America/New_York", {2025, 1, 1, 12, 0}, {2024, 7, 4, 18, 0}, "jul 4th 2000 20 4 space10 6 oclock pm"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.zone) + " " + r.said);
    str const zone(r.zone);
    int64_t const now = get_time(zone, r.now[0], r.now[1], r.now[2], r.now[3], r.now[4], 0);
    int64_t const when = get_time(zone, r.when[0], r.when[1], r.when[2], r.when[3], r.when[4], 17);
    ASSERT_NE(now, 0);
    ASSERT_NE(when, 0);
    EXPECT_EQ(s(say_date_time(atimestamp(uint32_t(when)), atimestamp(uint32_t(now)), str("en"), zone)),
              words(r.said));
  }
}

}  // namespace
}  // namespace vantrel
