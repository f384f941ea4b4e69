// The dialled, global, dialling and display forms of numbers, by the
// domain's country and area code.
#include "provisioning/number_forms.h"

#include "provisioning/catalogue_install.h"
#include "server/hooks.h"
#include "web/server/install.h"

#include "tests/provisioning/provisioning_fixture.h"

namespace vantrel {
namespace {

using namespace testing_provisioning;

enum class op { to_global, dialable, display };

class number_forms_table : public provisioning_test {
 protected:
  int domain(char const* name, char const* cc, char const* ac) {
    int const id = testing_rows::make_domain(name);
    tables::domains.set(id, "country_code", cc);
    tables::domains.set(id, "area_code", ac);
    return id;
  }
};

TEST_F(number_forms_table, conversions_by_domain) {
  int const p = domain("p.example", "1", "978");
  int const q = domain("q.example", "49", "030");
  int const q_dash = domain("qd.example", "49", "-");
  int const q_empty = domain("qe.example", "49", "");
  int const p2 = domain("p2.example", "1", "97");
  int const p4 = domain("p4.example", "1", "9781");
  int const q00 = domain("q00.example", "49", "0030");
  int const none = domain("none.example", "", "978");
  int const no_row = 9999;
  struct row {
    op kind;
    int domain;
    char const* in;
    char const* out;
  };
  row const cases[] = {
      // The worked examples.
      {op::to_global, p, "2125551234", "+12125551234"},
      {op::to_global, p, "12125551234", "+12125551234"},
      {op::to_global, p, "011492115551234", "+492115551234"},
      {op::to_global, p, "5551234", "+15551234"},
      {op::to_global, p, "15551234", "+15551234"},
      {op::to_global, p, "4561234", "+19784561234"},
      {op::to_global, p, "911", "911"},
      {op::to_global, p, "*67123456", "*67123456"},
      {op::to_global, q, "0049301234567", "+49301234567"},
      {op::to_global, q, "030123456", "+4930123456"},
      {op::to_global, q, "12345678", "+493012345678"},
      {op::to_global, q, "1234", "1234"},
      {op::dialable, p, "+12125551234", "2125551234"},
      {op::dialable, p, "+15551234", "5551234"},
      {op::dialable, p, "+442071234567", "011442071234567"},
      {op::dialable, q, "+493012345678", "12345678"},
      {op::dialable, q, "+494012345678", "04012345678"},
      {op::dialable, q, "+12125551234", "0012125551234"},
      {op::display, p, "+12125551234", "212-555-1234"},
      {op::display, p, "+15551234", "555-1234"},
      {op::display, p, "+4930123456", "011-49-30123456"},
      {op::display, p, "+3531234567", "011-353-1234567"},
      {op::display, q, "+493012345678", "03012345678"},
      {op::display, q, "+12125551234", "+1-212-555-1234"},
      {op::display, q, "+442071234567", "+44-2071234567"},
      // Area code "-" and empty.
      {op::to_global, q_dash, "12345678", "+4912345678"},
      {op::dialable, q_dash, "+493012345678", "3012345678"},
      {op::to_global, q_empty, "12345678", "12345678"},
      {op::dialable, q_empty, "+493012345678", "03012345678"},
      // Edges.
      {op::to_global, q, "12345", "12345"},
      {op::to_global, q, "123456", "+4930123456"},
      {op::to_global, p, "+12125551234", "+12125551234"},
      {op::to_global, p, "212-555-1234", "212-555-1234"},
      {op::to_global, p, "0114930", "+4930"},
      {op::to_global, p, "011493", "011493"},
      {op::to_global, p, "1012345678", "+11012345678"},
      {op::to_global, p, "0112345678", "+2345678"},
      {op::to_global, p2, "4561234", "4561234"},
      {op::to_global, p4, "4561234", "4561234"},
      {op::to_global, q00, "123456", "+4930123456"},
      {op::display, p, "+12125", "011-1-2125"},
      {op::to_global, none, "2125551234", "2125551234"},
      {op::dialable, none, "+12125551234", "+12125551234"},
      {op::display, none, "+12125551234", "+12125551234"},
      {op::to_global, no_row, "2125551234", "2125551234"},
      {op::display, q, "+x1234567", "+-x1234567"},
      {op::display, p, "+a2345678", "011--a2345678"},
      {op::dialable, q, "12345678", "12345678"},
  };
  for (row const& c : cases) {
    str const in(c.in);
    str now;
    switch (c.kind) {
      case op::to_global:
        now = global_number_of_domain(c.domain, in);
        break;
      case op::dialable:
        now = global_to_dialable(c.domain, in);
        break;
      case op::display:
        now = format_number_for_display(c.domain, in);
        break;
    }
    EXPECT_EQ(s(now), c.out) << static_cast<int>(c.kind) << " " << c.domain << " " << c.in;
  }
}

// The server core's number entries have no stand-ins: every layer's numbers
// are the ones the program's install functions put there.
TEST_F(number_forms_table, install_functions_fill_every_number_entry) {
  int const p = domain("p.example", "1", "978");
  int const q = domain("q.example", "49", "030");
  provisioning_hook.reset();
  web_hook.reset();
  install_web_server_hooks();
  install_provisioning_catalogue_hooks();
  enum class entry { clean, global, dialable, display };
  struct row {
    entry kind;
    int domain;
    char const* in;
    char const* out;
  };
  row const cases[] = {
      {entry::clean, p, "(978) 555-0100", "+19785550100"},
      {entry::clean, p, "011 44 20 7123 4567", "+442071234567"},
      {entry::clean, q, "030/123.4567", "+49301234567"},
      {entry::clean, q, "0049 30 1234567", "+49301234567"},
      {entry::clean, q, "+49 30 1234567", "+49301234567"},
      {entry::clean, q, "12-34", "1234"},                     // an extension: not placed
      {entry::clean, q, "*67 2125551234", "*67 2125551234"},  // star code: as typed
      {entry::clean, q, "alice@example.com", "alice@example.com"},
      {entry::global, q, "00441234567", "+441234567"},
      {entry::global, q, "#31#", "#31#"},
      {entry::dialable, q, "+494012345678", "04012345678"},
      {entry::dialable, p, "+442071234567", "011442071234567"},
      {entry::display, p, "+12125551234", "212-555-1234"},
      {entry::display, q, "+442071234567", "+44-2071234567"},
  };
  for (row const& c : cases) {
    str const in(c.in);
    str out;
    switch (c.kind) {
      case entry::clean:
        out = call_hook(web_hook, &web_hooks::clean_phone_number, c.domain, in);
        break;
      case entry::global:
        out = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, c.domain,
                        in);
        break;
      case entry::dialable:
        out = call_hook(provisioning_hook, &provisioning_hooks::global_to_dialable, c.domain, in);
        break;
      case entry::display:
        out = call_hook(provisioning_hook, &provisioning_hooks::format_number_for_display,
                        c.domain, in);
        break;
    }
    EXPECT_EQ(s(out), c.out) << static_cast<int>(c.kind) << " " << c.in;
  }
  EXPECT_EQ(s(call_hook(provisioning_hook, &provisioning_hooks::to_global_number, str("49"),
                        str("089"), str("1234567"))),
            "+49891234567");
  provisioning_hook.reset();
  web_hook.reset();
}

TEST_F(number_forms_table, unplaceable_numbers_are_logged_once) {
  struct row {
    char const* cc;
    char const* ac;
    char const* in;
    bool logged;
  };
  row const cases[] = {
      {"1", "97", "4561234", true},     // 7 digits, no 3-digit area code
      {"1", "978", "011493", true},     // "011" but only 6 characters
      {"49", "", "12345678", true},     // no trunk prefix, no area code
      {"49", "", "012345678", false},   // trunk prefix: placed
      {"", "978", "2125551234", false}, // no country code: no conversion at all
      {"x1", "978", "2125551234", false},
      {" -49 ", "", "0123456", false},  // a decimal integer with blanks and sign
  };
  for (row const& c : cases) {
    str const out = to_global_number(c.cc, c.ac, c.in);
    std::vector<std::string> const log = log_lines();
    std::string const line = std::string("7 Cannot convert number ") + c.in + " into global format";
    EXPECT_EQ(testing_config::has_line(log, line), c.logged) << c.cc << " " << c.in;
    if (c.logged) {
      EXPECT_EQ(s(out), c.in);
    }
  }
}

TEST(country_code_lengths, table_rows_and_non_digits) {
  struct row {
    char const* number;
    int length;
  };
  row const cases[] = {
      {"+12125551234", 1}, {"+7495", 1},   {"+2812", 2},  {"+2112", 3},  {"+353", 3},
      {"+4930", 2},        {"+0030", 0},   {"+99", 3},    {"+9", 0},     {"12", 0},
      {"4930123", 0},      {"+a1234", 0},  {"+4a123", 0}, {"+-1234", 0}, {"", 0},
  };
  for (row const& c : cases) EXPECT_EQ(country_code_length(c.number), c.length) << c.number;
}

}  // namespace
}  // namespace vantrel
