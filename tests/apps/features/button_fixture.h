#pragma once
// Fixture of the phone-key tests: the busy-lamp fixture with the star codes
// of domain "a.example" set, helpers that make profiles, keys and phones,
// and the block of a key read back as its "x=value" lines.

#include <string>
#include <vector>

#include "apps/features/button_profiles.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/apps/features/presence_fixture.h"

namespace vantrel::testing_features {

class button_test : public presence_test {
 protected:
  void SetUp() override {
    presence_test::SetUp();
    for (auto const& [column, value] :
         {std::pair{"code_dnde", "*78"}, {"code_dndd", "*79"}, {"code_cfae", "*71"},
          {"code_cfad", "*72"}, {"code_agent_login", "*64"}, {"code_agent_logout", "*65"},
          {"code_park", "*85"}, {"code_retrieve", "*86"}, {"code_seize", "*602"},
          {"code_unseize", "*603"}, {"code_connect", "*87"}, {"mb_prefix", "8"}}) {
      tables::domains.set(a, column, value);
    }
    tables::domains.write_row(a, false);
    ctrl_write_registry(setting::button_speed_on_idle, str("false"), false);
    ctrl_write_registry(setting::button_speed_on_busy, str("false"), false);
    profile = make_profile(a, "P1");
  }

  static int make_profile(int domain, char const* name) {
    int const row = tables::button_lists.create_row(false);
    tables::button_lists.set(row, "name", name);
    tables::button_lists.set(row, "domain", decimal(domain), true);
    return row;
  }
  static int key(int list, char const* number, char const* type, char const* parameter = "",
                 int user = 0, char const* label = "") {
    int const row = tables::buttons.create_row(false);
    tables::buttons.set(row, "profile", decimal(list));
    tables::buttons.set(row, "number", number);
    tables::buttons.set(row, "type", type);
    tables::buttons.set(row, "parameter", parameter);
    tables::buttons.set(row, "label", label);
    tables::buttons.set(row, "user", decimal(user), true);
    return row;
  }
  // A live binding of the account whose phone shows the profile.
  static int phone(int account, int list, char const* call_id) {
    int const row = subscription(account, account, "", call_id);
    if (list != 0) tables::registrations.set(row, "buttons", decimal(list), true);
    return row;
  }
  // The block's lines without their CR LF, the closing empty line left out.
  static std::vector<std::string> lines(std::string const& block) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < block.size()) {
      size_t const end = block.find("\r\n", at);
      if (end == std::string::npos || end == at) break;
      out.push_back(block.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }
  std::vector<std::string> block(int button, int viewer = 0) {
    return lines(s(button_state_lines(button, viewer)));
  }

  int profile = 0;
};

}  // namespace vantrel::testing_features
