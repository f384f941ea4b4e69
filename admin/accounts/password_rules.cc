// Password and PIN strength under password_policy.
#include "admin/accounts/password_rules.h"

#include <cstdlib>

#include "admin/directory/account_types.h"
#include "config/settings.h"

namespace vantrel {

namespace {

// 120 for "medium", 200 for "high", 0 for a policy that accepts everything.
int required_score() {
  str const policy = ctrl_read_registry(setting::password_policy);
  if (policy == "medium") return 120;
  if (policy == "high") return 200;
  return 0;
}

}  // namespace

int password_class_score(str const& text, str const& characters) {
  int score = 0;
  for (int i = 0; i < text.length(); i++) {
    int const c = text[i];
    bool const repeat = i > 0 && std::abs(c - text[i - 1]) <= 1;
    if (!repeat && characters.contains(c)) score += characters.length();
  }
  return score;
}

bool is_secure_password(str const& password) {
  int const required = required_score();
  if (required == 0) return true;
  int const score = password_class_score(password, password_digits) +
                    password_class_score(password, password_upper) +
                    password_class_score(password, password_lower) +
                    password_class_score(password, password_special);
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
