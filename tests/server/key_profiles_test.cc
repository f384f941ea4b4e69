// Phone key profiles per domain.
#include <gtest/gtest.h>

#include "server/key_profiles.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

using testing_server::decimal;

// "type:parameter" of each key of the domain's profile, blank-separated.
std::string keys_of(int domain, char const* profile) {
  int const list = tables::button_lists.find2("domain", decimal(domain), "name", profile);
  if (list == 0) return "missing";
  std::string out;
  for (int id : tables::buttons.search("profile", decimal(list), table_max_row_id, 0, false)) {
    if (!out.empty()) out += " ";
    out += tables::buttons.get(id, "number").c_str();
    out += "=";
    out += tables::buttons.get(id, "type").c_str();
    if (!tables::buttons.get(id, "parameter").empty()) {
      out += ":";
      out += tables::buttons.get(id, "parameter").c_str();
    }
  }
  return out;
}

TEST(server_key_profiles, built_per_domain) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  declare_tables();
  int const empty = testing_server::make_domain("empty.example");
  int const busy = testing_server::make_domain("busy.example");
  for (char const* name : {"3", "100", "20", "4", "5"}) testing_server::make_account(busy, name);
  testing_server::make_account(busy, "queue", "acds");
  // The administrator's own copy of one profile is kept as it is.
  int const own = tables::button_lists.create_row(false);
  tables::button_lists.set(own, "name", "brix103");
  tables::button_lists.set(own, "domain", decimal(busy), true);

  create_key_profiles();

  EXPECT_EQ(tables::button_lists.count("domain", decimal(empty)), 10);
  EXPECT_EQ(keys_of(empty, "brix101"),
            "1=blf 2=blf 3=keyevent:F_REDIAL 4=keyevent:F_DIRECTORY_SEARCH "
            "5=keyevent:F_TRANSFER 6=keyevent:F_MUTE");
  EXPECT_EQ(keys_of(empty, "brix105"),
            "1=keyevent:F_DND 2=keyevent:F_DIRECTORY_SEARCH 3=keyevent:F_SETTINGS "
            "4=keyevent:F_TRANSFER 5=keyevent:F_HOLD");
  EXPECT_EQ(keys_of(empty, "brix108"), "1=private 2=private 3=private 4=private");

  // Extensions in byte order of their names: 100, 20, 3, 4, 5.
  EXPECT_EQ(keys_of(busy, "brix101").substr(0, 21), "1=blf:100 2=blf:20 3=");
  EXPECT_EQ(keys_of(busy, "brix106"),
            "1=private 2=private 3=private 4=private 5=private 6=private 7=blf:100 8=blf:20 "
            "9=blf:3 10=blf:4 11=blf:5 12=blf 13=blf 14=blf 15=blf 16=blf 17=blf 18=blf");
  EXPECT_EQ(keys_of(busy, "brix103"), "");
  EXPECT_EQ(tables::button_lists.count("domain", decimal(busy)), 10);
  EXPECT_EQ(tables::buttons.size(), 2 * (6 + 12 * 3 + 5 + 18 + 16 + 4 + 4 + 15) - 12);

  // Nothing more the second time.
  int const rows = tables::buttons.size();
  create_key_profiles();
  EXPECT_EQ(tables::buttons.size(), rows);
  EXPECT_EQ(tables::button_lists.size(), 20);
}

}  // namespace
}  // namespace vantrel
