// A domain's own log set by its log-level text, and the text the domain log
// form stores.
#include <gtest/gtest.h>

#include <map>

#include "admin/accounts/log_levels.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/log.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;

int level(int domain, int category) { return get_domain_log(domain).levels[category]; }
int length(int domain) { return get_domain_log(domain).length; }

TEST(admin_log_levels, pairs_of_the_text) {
  int const d = 41;
  set_domain_log_length(d, 7);
  for (int c = 0; c < 18; c++) set_domain_log_level(d, c, str("4"));

  struct row {
    char const* text;
    int category;  // -1: the length
    int expected;
  } const rows[] = {
      {"length=900", -1, 500},
      {"length=abc", -1, 0},
      {"length=-1", -1, -1},
      {"length=120", -1, 120},
      {"sip=true", 1, 5},
      {"sip=TRUE", 1, 5},
      {"sip=on", 1, 0},
      {"sip=3", 1, 3},
      // A second '=' leaves no number and no "true".
      {"general=5=6", 0, 0},
      {"general=", 0, 0},
      {"  pstn=7   lync=2 ", 12, 7},
      {"  pstn=7   lync=2 ", 17, 2},
      {"trunk=1 trunk=6", 8, 6},
      {"config=9 Config=1", 16, 9},
      // Unknown names, the stored sip_* pairs and an empty text change nothing.
      {"sip_register=9 nothing=3 =5", 1, 3},
      {"", 1, 3},
  };
  for (auto const& r : rows) {
    parse_log_levels(d, r.text);
    int const got = r.category < 0 ? length(d) : level(d, r.category);
    EXPECT_EQ(got, r.expected) << r.text;
  }
  EXPECT_EQ(level(d, 15), 4) << "category 15 has no name";
  EXPECT_EQ(level(d, 5), 4) << "untouched categories keep their level";
}

TEST(admin_log_levels, domain_form_stores_and_applies) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  int const d = testing_rows::make_domain("example.com");
  std::map<str, str> const fields{{"sip", "3"},           {"length", "20"},
                                  {"sip_register", "true"}, {"webserver", "true"},
                                  {"name", "example.com"},  {"save", "Save"}};
  save_domain_log_levels(d, fields);
  str const stored = tables::domains.get(d, "log_level");
  EXPECT_EQ(s(stored), "length=20 sip=3 sip_register=true webserver=true");
  EXPECT_NE(testing_config::read_bytes("domains/" + std::to_string(d) + ".xml")
                .find("sip_register=true"),
            std::string::npos)
      << "written at once";
  EXPECT_EQ(length(d), 20);
  EXPECT_EQ(level(d, 1), 3);
  EXPECT_EQ(level(d, 5), 5);

  save_domain_log_levels(d + 100, fields);
  EXPECT_FALSE(tables::domains.has_row(d + 100)) << "no row is made for an unknown domain";
}

}  // namespace
}  // namespace vantrel
