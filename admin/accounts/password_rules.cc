// Password and PIN strength under password_policy.
#include "admin/accounts/password_rules.h"

#include <cstdlib>

#include "admin/directory/account_types.h"
#include "config/settings.h"

namespace vantrel {

namespace {

int required_score() { return password_policy_score(); }

// Each byte's points: the length of the class it belongs to, 0 for none.
struct class_points {
  unsigned char points[256] = {};
  constexpr class_points() {
    for (char const* set : {password_digits, password_upper, password_lower, password_special}) {
      int n = 0;
      while (set[n]) n++;
      for (int i = 0; i < n; i++) points[static_cast<unsigned char>(set[i])] = static_cast<unsigned char>(n);
    }
  }
};
constexpr class_points byte_points;

}  // namespace

int password_policy_score() {
  str const policy = ctrl_read_registry(setting::password_policy);
  if (policy == "medium") return 120;
  if (policy == "high") return 200;
  return 0;
}

int password_class_score(str const& text, str const& characters) {
  int score = 0;
  for (int i = 0; i < text.length(); i++) {
    int const c = text[i];
    bool const repeat = i > 0 && std::abs(c - text[i - 1]) <= 1;
    if (!repeat && characters.contains(c)) score += characters.length();
  }
  return score;
}

bool is_secure_password(str const& password) { return is_secure_password(password, required_score()); }

bool is_secure_password(str const& password, int required) {
  if (required == 0) return true;
  // The four classes' scores at once: a byte belongs to one class at most,
  // and whether it repeats does not depend on the class.
  unsigned char const* text = password.get_bytes();
  int score = 0;
  for (int i = 0; i < password.length(); i++) {
    bool const repeat = i > 0 && std::abs(text[i] - text[i - 1]) <= 1;
    if (!repeat) score += byte_points.points[text[i]];
  }
  return score >= required;
}

bool is_secure_pin(str const& pin) {
  int const required = required_score();
  if (required == 0) return true;
  int score = 0;
  for (int i = 1; i < pin.length(); i++) {
    int const step = std::abs(pin[i] - pin[i - 1]);
    score += step > 1 ? 2 : step;
  }
  int const least = required == 200 ? 5 : 3;
  return pin.length() > least && score > least;
}

bool extension_password_secure(int account, str const& column) {
  return account != 0 && is_secure_password(get_extension_value(account, column));
}

bool extension_pin_secure(int account, str const& column) {
  return account != 0 && is_secure_pin(get_extension_value(account, column));
}

}  // namespace vantrel
