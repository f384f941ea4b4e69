// The caller identity that group members see, by the group's mode.
#include "apps/acd/group_identity.h"

#include "sip/message/from_to_spec.h"
#include "tests/apps/acd/acd_fixture.h"

namespace vantrel::testing_acd {
namespace {

class group_identity : public acd_test {};

TEST_F(group_identity, modes) {
  struct {
    char const* from;
    char const* cmc;
    char const* mode;
    char const* display;  // expected display name; nullptr: the stored text unchanged
  } const cases[] = {
      {"\"Bob\" <sip:201@a.example>;tag=t1", "", "display", "Sales (Bob)"},
      {"<sip:201@a.example>;tag=t1", "", "display", "Sales"},
      {"\"Bob\" <sip:201@a.example>;tag=t1", "", "name", "Sales"},
      {"\"Bob\" <sip:201@a.example>;tag=t1", "", "number", "Sales (201)"},
      {"\"Bob\" <sip:a.example>;tag=t1", "", "number", "Sales"},
      {"<sip:201@a.example>;tag=t1", "77", "cmc1", " (77)"},
      {"\"Bob\" <sip:201@a.example>;tag=t1", "77", "cmc1", "Bob (77)"},
      {"  Bob   <sip:201@a.example>;tag=t1;x=1 ", "", "cmc1", nullptr},
      {"  Bob   <sip:201@a.example>;tag=t1", "", "id", nullptr},
      {"  Bob   <sip:201@a.example>;tag=t1", "", "", nullptr},
      // Modes compare with letter case: this one is a template.
      {"\"Bob\" <sip:201@a.example>;tag=t1", "", "Display", "Display"},
      {"\"Bob\" <sip:201@a.example>;tag=t1", "", "$g $x $$", "Sales  $"},
      {"\"Bob\" <sip:201@a.example>;tag=t1", "", "$g$", "Sales"},
      {"\"Bob\" <sip:201@a.example>;tag=t1", "5", "$f>$t:$c", "201>202:5"},
  };
  int const call = make_call(a);
  tables::cobjs.set(call, "to", "<sip:202@a.example>");
  for (auto const& c : cases) {
    tables::cobjs.set(call, "from", c.from);
    tables::cobjs.set(call, "cmc", c.cmc);
    str const result = group_call_from_header(call, "Sales", c.mode);
    std::string const what = std::string(c.mode) + " / " + c.from;
    if (c.display == nullptr) {
      EXPECT_EQ(s(result), c.from) << what;
      continue;
    }
    from_to_spec const original{str(c.from)};
    from_to_spec const parsed(result);
    EXPECT_EQ(s(parsed.display_name()), c.display) << what << " -> " << s(result);
    EXPECT_EQ(s(parsed.addr_spec().serialize()), s(original.addr_spec().serialize())) << what;
    EXPECT_EQ(s(parsed.tag()), "t1") << what;
  }
  // A quotation mark or backslash in a name stays inside the quoted name.
  tables::cobjs.set(call, "from", "\"B\\\"ob\" <sip:201@a.example>;tag=t1");
  from_to_spec const parsed(group_call_from_header(call, "Q\\1", "display"));
  EXPECT_EQ(s(parsed.display_name()), "Q\\1 (B\"ob)");
  EXPECT_EQ(s(parsed.tag()), "t1");
}

TEST_F(group_identity, template_expansion) {
  std::map<char, str> const values = {{'g', "Sales"}, {'f', "201"}};
  struct {
    char const* text;
    char const* result;
  } const cases[] = {
      {"", ""},           {"plain", "plain"}, {"$$", "$"},          {"$", ""},
      {"a$", "a"},        {"$q", ""},         {"$g$f", "Sales201"}, {"$$g", "$g"},
      {"x $g y", "x Sales y"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(s(expand_from_template(c.text, values)), c.result) << c.text;
  }
}

}  // namespace
}  // namespace vantrel::testing_acd
