// The prompt-sequence builders. Each builder collects its words in a
// std::string with one blank between words and hands back one str.

#include "apps/attendant/prompts.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string>
#include <string_view>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "server/timezone.h"

namespace vantrel {

namespace {

// The words of one sequence; add() puts the blank between words.
class word_list {
 public:
  void add(std::string_view word) {
    if (word.empty()) return;
    if (!text_.empty()) text_ += ' ';
    text_ += word;
  }
  // "$a/bi_<n><suffix>".
  void add_numbered(int n, std::string_view suffix = ".wav") {
    char digits[16];
    auto const r = std::to_chars(digits, digits + sizeof digits, n);
    if (!text_.empty()) text_ += ' ';
    text_ += "$a/bi_";
    text_.append(digits, r.ptr);
    text_ += suffix;
  }
  void add_all(word_list const& other) { add(other.text_); }
  bool empty() const { return text_.empty(); }
  str result() const { return str(std::string_view(text_)); }

 private:
  std::string text_;
};

bool is_dial_char(int c) {
  return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+' || c == '-' || c == '.';
}

void digit_words(word_list& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '*': out.add("$a/bi_star.wav"); break;
      case '#': out.add("$a/bi_pound.wav"); break;
      case '+': out.add("$a/bi_plus.wav"); break;
      case '-': out.add("$a/bi_minus.wav"); break;
      case '.': out.add("$a/bi_dot.wav"); break;
      default:
        if (c >= '0' && c <= '9') out.add_numbered(c - '0');
        break;
    }
  }
}

// 0..999999 in words; the callers keep n in that range. Files exist for
// 0..23; in the German order 21..23 are still said "one and twenty" like
// every other number with units and tens.
void number_words(word_list& out, int n, bool units_first) {
  if (n <= (units_first ? 20 : 23)) {
    out.add_numbered(n);
  } else if (n <= 99) {
    int const units = n % 10;
    int const tens = n - units;
    if (units_first) {
      if (units == 1) {
        out.add("$a/bi_1n.wav");
        out.add("$a/mb_and.wav");
      } else if (units > 1) {
        out.add_numbered(units);
        out.add("$a/mb_and.wav");
      }
      out.add_numbered(tens);
    } else {
      out.add_numbered(tens);
      if (units > 0) out.add_numbered(units);
    }
  } else if (n <= 999) {
    int const hundreds = n / 100;
    if (hundreds > 1) out.add_numbered(hundreds);
    out.add("$a/bi_100.wav");
    if (n % 100 > 0) number_words(out, n % 100, units_first);
  } else if (n >= 2000 && n <= 2098) {
    out.add("$a/bi_2000.wav");
    if (n > 2000) number_words(out, n - 2000, units_first);
  } else {
    number_words(out, n / 1000, units_first);
    out.add("$a/bi_1000.wav");
    if (n % 1000 > 0) number_words(out, n % 1000, units_first);
  }
}

void say_number_into(word_list& out, int n, bool units_first) {
  if (n == INT_MIN || n < -999999 || n > 999999) return;
  if (n < 0) {
    out.add("$a/bi_minus.wav");
    n = -n;
  }
  number_words(out, n, units_first);
}

bool german_order() { return ctrl_read_registry(setting::language_audio) == "de"; }

// The leading decimal digits of `text` (after the str number rules: blanks
// and tabs, "+" and "-" are not digits of a fraction).
std::string_view leading_digits(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return text.substr(0, n);
}

bool plain_name(str const& text) {
  for (char c : text.view()) {
    bool const ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The number of a field of a date or time text ("05" is 5).
int field_number(std::string_view field) { return str(field).to_int(); }

// The blank-separated fields of a format_date text.
struct date_fields {
  std::string_view year, month, day, time;
};

date_fields split_date(std::string_view text) {
  date_fields f;
  std::string_view* slots[] = {&f.year, &f.month, &f.day, &f.time};
  size_t pos = 0;
  for (std::string_view* slot : slots) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    size_t const end = std::min(text.find(' ', pos), text.size());
    *slot = text.substr(pos, end - pos);
    pos = end;
  }
  return f;
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Whether date `a` is the calendar day before date `b`.
bool is_day_before(date_fields const& a, date_fields const& b) {
  int year = field_number(b.year), month = field_number(b.month), day = field_number(b.day) - 1;
  if (month < 1 || month > 12) return false;
  if (day < 1) {
    if (--month < 1) {
      month = 12;
      --year;
    }
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    day = month == 2 && leap_year(year) ? 29 : days[month - 1];
  }
  return field_number(a.year) == year && field_number(a.month) == month &&
         field_number(a.day) == day;
}

constexpr std::string_view month_files[] = {
    "$a/bi_jan.wav", "$a/bi_feb.wav", "$a/bi_mar.wav", "$a/bi_apr.wav",
    "$a/bi_may.wav", "$a/bi_jun.wav", "$a/bi_jul.wav", "$a/bi_aug.wav",
    "$a/bi_sep.wav", "$a/bi_oct.wav", "$a/bi_nov.wav", "$a/bi_dec.wav"};

void time_words(word_list& out, str const& time, str const& language, bool units_first) {
  std::string_view const text = time.view();
  size_t const colon = text.find(':');
  int const h = field_number(text.substr(0, colon));
  int m = 0;
  if (colon != std::string_view::npos) {
    std::string_view rest = text.substr(colon + 1);
    m = field_number(rest.substr(0, rest.find(':')));
  }
  if (language == "de") {
    say_number_into(out, h, units_first);
    out.add("$a/bi_oclock.wav");
    if (m > 0) say_number_into(out, m, units_first);
    return;
  }
  say_number_into(out, h == 0 ? 12 : h > 12 ? h - 12 : h, units_first);
  if (m == 0) {
    out.add("$a/bi_oclock.wav");
  } else if (m >= 1 && m <= 9) {
    say_number_into(out, 0, units_first);
    say_number_into(out, m, units_first);
  } else {
    say_number_into(out, m, units_first);
  }
  out.add(h >= 12 ? "$a/bi_pm.wav" : "$a/bi_am.wav");
}

}  // namespace

bool is_dial_string(str const& text) {
  if (text.empty()) return false;
  for (char c : text.view()) {
    if (!is_dial_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

str say_digits(str const& text) {
  word_list out;
  digit_words(out, text.view());
  return out.result();
}

str say_phone_number(str const& number) {
  std::string_view const n = number.view();
  word_list out;
  auto group = [&](size_t from, size_t count) {
    if (from < n.size()) digit_words(out, n.substr(from, count));
  };
  if (n.size() == 11 && n[0] == '1') {
    group(0, 4);
    out.add("space10");
    group(4, 3);
    out.add("space10");
    group(7, 4);
  } else if (n.size() >= 2 && n[0] == '+' && n[1] == '1') {
    group(2, 3);
    out.add("space10");
    group(5, 3);
    out.add("space10");
    group(8, std::string_view::npos);
  } else {
    size_t pos = 0;
    while (n.size() - pos >= 5) {
      group(pos, 3);
      out.add("space10");
      pos += 3;
    }
    group(pos, std::string_view::npos);
  }
  return out.result();
}

str press_digit_prompt(int digit) {
  if (digit < 0 || digit > 9) return str();
  std::string text = "$a/bi_press_";
  text += static_cast<char>('0' + digit);
  text += ".wav";
  return str(std::string_view(text));
}

str press_key_prompt(str const& key, str const& language) {
  str const name = key == "#" ? str("pound") : key == "*" ? str("star") : key;
  if (name.empty() || !plain_name(name) || !plain_name(language)) return str();
  std::string text = language.empty() ? std::string("$a") : "audio_" + std::string(language.view());
  text += "/bi_press_";
  text += name.view();
  text += ".wav";
  return str(std::string_view(text));
}

str say_number(int n) {
  word_list out;
  say_number_into(out, n, german_order());
  return out.result();
}

str say_decimal(str const& text) {
  std::string_view const t = text.view();
  size_t const point = t.find('.');
  std::string_view const whole = t.substr(0, point);
  std::string_view fraction;
  if (point != std::string_view::npos) {
    std::string_view const after = t.substr(point + 1);
    fraction = leading_digits(after.substr(0, after.find('.')));
  }
  bool const units_first = german_order();
  word_list out;
  // ".5" has the integer part 0.
  say_number_into(out, whole.empty() ? 0 : str(whole).to_int(), units_first);
  if (fraction.empty()) return out.result();
  out.add("$a/bi_dot.wav");
  size_t zeros = 0;
  while (zeros < fraction.size() && fraction[zeros] == '0') ++zeros;
  std::string_view const rest = fraction.substr(zeros);
  if (rest.empty()) {
    out.add_numbered(0);
    return out.result();
  }
  for (size_t i = 0; i < zeros; ++i) out.add_numbered(0);
  word_list number;
  if (rest.size() <= 6) say_number_into(number, str(rest).to_int(), units_first);
  // A fraction too long to say as a number is said digit by digit.
  if (number.empty()) digit_words(number, rest);
  out.add_all(number);
  return out.result();
}

str say_time(str const& time, str const& language) {
  word_list out;
  time_words(out, time, language, german_order());
  return out.result();
}

str say_date_time(atimestamp when, atimestamp now, str const& language, str const& zone) {
  bool const units_first = german_order();
  str const when_text = format_date(int64_t(when.get_time()), zone);
  str const now_text = format_date(int64_t(now.get_time()), zone);
  date_fields const w = split_date(when_text.view());
  date_fields const n = split_date(now_text.view());
  word_list out;
  auto month_and_day = [&] {
    int const month = field_number(w.month);
    out.add(month_files[month >= 1 && month <= 12 ? month - 1 : 0]);
    out.add_numbered(field_number(w.day), "th.wav");
  };
  word_list time_part;
  time_words(time_part, str(w.time), language, units_first);
  if (w.year != n.year) {
    month_and_day();
    say_number_into(out, field_number(w.year), units_first);
    out.add("space10");
  } else if (w.month != n.month || w.day != n.day) {
    // Yesterday is the calendar day before now's local day: 24 hours back
    // lands two days back after a 23-hour day (clocks going forward).
    if (is_day_before(w, n)) {
      out.add("$a/bi_yesterday.wav");
    } else {
      month_and_day();
      out.add("space10");
    }
  } else {
    out.add("$a/bi_today.wav");
  }
  out.add_all(time_part);
  return out.result();
}

}  // namespace vantrel
