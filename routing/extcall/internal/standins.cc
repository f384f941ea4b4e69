// Stand-ins of the external-call application's hook groups.

#include "routing/extcall/internal/standins.h"

#include "foundation/format.h"

namespace vantrel {

std::vector<std::string> extcall_standin_wakeups;

namespace {

str digit_files(str const& text) {
  str out;
  for (int i = 0; i < text.length(); ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    if (!out.empty()) out += ' ';
    out += str_format("$a/%c.wav", str::arg_char(static_cast<char>(text[i])));
  }
  return out;
}

}  // namespace

int extcall_standin_find_cell_phone_owner(int, str const&) { return 0; }

str extcall_standin_say_decimal(str const& text) {
  str const whole = text.word(0, '.');
  str const fraction = text.word(1, '.');
  str out = digit_files(whole.empty() ? str("0") : whole);
  if (!fraction.empty()) out += str(" $a/point.wav ") + digit_files(fraction);
  return out;
}

str extcall_standin_say_digits(str const& text) { return digit_files(text); }

str extcall_standin_press_digit_prompt(int digit) {
  if (digit < 0 || digit > 9) return str();
  return str_format("$a/press_%d.wav", str::arg_int(digit));
}

int extcall_standin_is_dial_string(str const& text) {
  if (text.empty()) return 0;
  for (int i = 0; i < text.length(); ++i) {
    int const c = text[i];
    if ((c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && i == 0)) continue;
    return 0;
  }
  return 1;
}

void extcall_standin_add_wakeup_element(int account, str const& kind, int64_t when,
                                        str const& number, str const& text) {
  extcall_standin_wakeups.push_back(std::string(
      str_format("%d|%s|%s|%s|%s", str::arg_int(account), str::arg_str(kind),
                 str::arg_str(str(std::to_string(when))), str::arg_str(number), str::arg_str(text))
          .view()));
}

}  // namespace vantrel
