// Numbers in the forms of trunks, the conversions of the domains' number
// plans under them, and the URIs of user texts.
#include "routing/outbound/number_forms.h"

#include "tests/routing/outbound/outbound_fixture.h"
#include "server/hooks.h"

namespace vantrel {
namespace {

using namespace testing_outbound;

class number_forms : public outbound_test {};

TEST_F(number_forms, trunk_forms) {
  int const us = make_domain("us.example", "1", "978");
  int const de = make_domain("de.example", "49", "30");
  int const de0 = make_domain("de0.example", "49", "030");
  int const uk = make_domain("uk.example", "44", "20");
  int const none = make_domain("none.example");
  auto trunk = [](int domain, char const* glob) {
    int const t = make_trunk(domain, glob);
    tables::trunks.set(t, "glob", glob);
    return t;
  };
  struct row {
    int trunk;
    char const* in;
    char const* out;
  };
  int const nanpa = trunk(us, "nanpa"), nanpa2 = trunk(us, "nanpa2"), row_de = trunk(de, "row");
  int const row_none = trunk(none, "row"), row_de0 = trunk(de0, "row"), auto_us = trunk(us, "");
  int const auto_uk = trunk(uk, ""), auto_other = trunk(de, "other"), noplus = trunk(de, "noplus");
  int const plus = trunk(de, "plus"), norewrite = trunk(de, "norewrite"), row2 = trunk(de, "row2");
  row const cases[] = {
      {nanpa, "+12125551234", "2125551234"},
      {nanpa, "+4930123456", "0114930123456"},
      {nanpa2, "+12125551234", "12125551234"},
      {nanpa2, "+4930123456", "0114930123456"},
      {row_de, "+4930123456", "123456"},
      {row_de, "+4989123456", "089123456"},
      {row_de, "+33123456789", "0033123456789"},
      {row_de, "030123456", "123456"},  // made global by the domain first
      {row_none, "+4930123456", "004930123456"},
      {row_de0, "+4930123456", "030123456"},  // a stored "0" never matches
      {auto_us, "+12125551234", "2125551234"},
      {auto_us, "+4930123456", "0114930123456"},
      {auto_uk, "+442071234567", "02071234567"},
      {auto_uk, "+4930123456", "004930123456"},
      {auto_other, "+4989123456", "089123456"},
      {noplus, "+4930123456", "4930123456"},
      {plus, "+4930123456", "+4930123456"},
      {norewrite, "+4930123456", "+4930123456"},
      {row2, "+4930123456", "004930123456"},
      {0, "+4930123456", "004930123456"},  // no trunk row: automatic, no country code
  };
  for (auto const& c : cases) {
    EXPECT_EQ(s(format_number_for_trunk(c.trunk, c.in)), c.out)
        << tables::trunks.get(c.trunk, "glob").c_str() << " " << c.in;
  }
  // Short numbers, names and the empty text pass every mode unchanged.
  for (int t : {nanpa, nanpa2, row_de, row_none, auto_us, auto_uk, noplus, plus, norewrite, row2}) {
    EXPECT_EQ(s(format_number_for_trunk(t, "123")), "123");
    EXPECT_EQ(s(format_number_for_trunk(t, "anonymous")), "anonymous");
    EXPECT_EQ(s(format_number_for_trunk(t, "")), "");
  }
}

TEST_F(number_forms, domain_number_plans) {
  int const p = make_domain("p.example", "1", "978");
  int const q = make_domain("q.example", "49", "030");
  int const dash = make_domain("dash.example", "49", "-");
  int const empty_ac = make_domain("empty.example", "49", "");
  int const no_cc = make_domain("nocc.example", "", "30");
  struct row {
    int global;  // 1: global_number_of_domain, 0: global_to_dialable
    int domain;
    char const* in;
    char const* out;
  };
  row const cases[] = {
      {1, p, "2125551234", "+12125551234"},
      {1, p, "12125551234", "+12125551234"},
      {1, p, "011492115551234", "+492115551234"},
      {1, p, "5551234", "+15551234"},
      {1, p, "15551234", "+15551234"},
      {1, p, "4561234", "+19784561234"},
      {1, p, "911", "911"},
      {1, p, "*67123456", "*67123456"},
      {1, p, "0114930", "+4930"},
      {1, p, "011493", "011493"},
      {1, q, "0049301234567", "+49301234567"},
      {1, q, "030123456", "+4930123456"},
      {1, q, "12345678", "+493012345678"},
      {1, q, "1234", "1234"},
      {1, q, "12345", "12345"},
      {1, q, "123456", "+4930123456"},
      {1, q, "+12125551234", "+12125551234"},
      {1, q, "212-555-1234", "212-555-1234"},
      {1, dash, "12345678", "+4912345678"},
      {1, empty_ac, "12345678", "12345678"},
      {1, no_cc, "12345678", "12345678"},
      {1, 999, "12345678", "12345678"},
      {0, p, "+12125551234", "2125551234"},
      {0, p, "+15551234", "5551234"},
      {0, p, "+442071234567", "011442071234567"},
      {0, q, "+493012345678", "12345678"},
      {0, q, "+494012345678", "04012345678"},
      {0, q, "+12125551234", "0012125551234"},
      {0, dash, "+493012345678", "3012345678"},
      {0, empty_ac, "+493012345678", "03012345678"},
      {0, no_cc, "+493012345678", "+493012345678"},
      {0, q, "+4930", "+4930"},
      {0, q, "4930123456", "4930123456"},
  };
  for (auto const& c : cases) {
    str const got =
        c.global ? call_hook(provisioning_hook,
                             &provisioning_hooks::global_number_of_domain, c.domain, c.in)
                 : call_hook(provisioning_hook,
                             &provisioning_hooks::global_to_dialable, c.domain, c.in);
    EXPECT_EQ(s(got), c.out) << (c.global ? "global " : "dialable ") << c.in;
  }
  EXPECT_TRUE(logged_as("Cannot convert number 12345678 into global format", log_general, 7, [&] {
    call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
              empty_ac, "12345678");
  }));
}

TEST_F(number_forms, domain_uris) {
  int const d = make_domain("pbx.example");
  sip_uri const plain = make_domain_uri("201", d);
  EXPECT_EQ(s(plain.get_scheme()), "sip");
  EXPECT_EQ(s(plain.get_user()), "201");
  EXPECT_EQ(s(plain.get_host()), "pbx.example");
  EXPECT_EQ(s(make_domain_uri("201@other.example", d).serialize()), "sip:201@other.example");
  EXPECT_EQ(s(make_domain_uri("sips:201@other.example;user=phone", d).serialize()),
            "sips:201@other.example;user=phone");
  // A text ending in "@" is a plain user; no check that the domain exists.
  sip_uri const at_end = make_domain_uri("201@", d);
  EXPECT_EQ(s(at_end.get_user()), "201@");
  EXPECT_EQ(s(at_end.get_host()), "pbx.example");
  EXPECT_EQ(s(make_domain_uri("201", 77).get_host()), "");
}

}  // namespace
}  // namespace vantrel
