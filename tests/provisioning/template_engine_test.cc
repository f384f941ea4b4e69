// The template engine: tag finding, the output switch, loops, counters,
// parameter inclusion, escaping, and the two mends (inclusion depth, no
// account inside an address-book pass).
#include "provisioning/template_engine.h"

#include "tests/provisioning/template_fixture.h"

namespace vantrel {
namespace {

using namespace testing_provisioning;

class template_engine : public template_test {};

TEST_F(template_engine, expansion_cases) {
  parameter("p_lc", "{lc}");
  parameter("p_account", "{account}");
  parameter("keys", "4");
  struct row {
    char const* text;
    int accounts;
    request_map request;
    char const* expected;
  } const rows[] = {
      {"no tags at all\r\n", 1, {}, "no tags at all\r\n"},
      {"a { b } c", 1, {}, "a  c"},
      {"lone { brace", 1, {}, "lone { brace"},
      {"lone } brace", 1, {}, "lone } brace"},
      {"x{a{b}c}y", 1, {}, "x{ac}y"},
      {"a{nosuch tag}b{loop-end}c", 1, {}, "abc"},
      {"{open-curly}x{close-curly}{password-start}{password-end}", 1, {}, "{x}"},
      // Counters: the top level starts at 1, an included parameter at 0.
      {"{ LC }|{lc 4}|{loop-count x}|{parameter p_lc}", 1, {}, "1|5|1|0"},
      {"{loop-start 1 4}{lc},{loop-end}{lc}", 5, {}, "1,2,3,3"},
      {"{loop-start}{lc}={account};{loop-end}", 2, {}, "1=101;2=102;"},
      {"{loop-start}{lc}{loop-end}{lc}", 0, {}, "0"},
      {"{loop-start 2}{lc 10}{account};{loop-end}", 3, {}, "12101;13102;14103;"},
      // Loop-End does not close: the body runs to the last tag.
      {"{loop-start}{account}{Loop-End}x", 2, {}, "101102x"},
      // A loop-start inside a body is part of that body.
      {"{loop-start}<{loop-start}{account}{loop-end}>", 2, {}, "<101<102>"},
      // One switch, no nesting: every fi turns it on.
      {"{if_parm model X}A{fi_parm}B", 1, {{"model", "X"}}, "AB"},
      {"{if_parm model X}A{fi_parm}B", 1, {{"model", "Y"}}, "B"},
      {"{if_parm model X}A{fi_gt}B", 1, {}, "B"},
      {"{ifn_parm model X}A{fin_parm}B", 1, {{"model", "X"}}, "B"},
      {"{if_parm model}A{fi_parm}", 1, {}, "A"},
      {"{if_parm model X}A{if_parm model X}B{fi_parm}C", 1, {}, "C"},
      {"{if_gt keys 3}A{fi_gt}{if_gt keys 4}B{fi_gt}C", 1, {}, "AC"},
      // Text after the last tag is dropped while switched off.
      {"{if_parm model X}A{account}tail", 1, {}, ""},
      // Passes of a switched-off loop write nothing but still count.
      {"{if_parm model X}{loop-start}{lc}{loop-end}{fi_parm}{lc}", 3, {}, "3"},
      // use-account.
      {"{use-account 2}{account}", 1, {}, "101"},
      {"{use-account 0}[{account}{password}]", 2, {}, "[]"},
      {"{use-account 3}{account}/{parameter p_account}", 3, {}, "103/101"},
      {"{use-account 1}{account}", 0, {}, ""},
      // Without an account the button conditions are not recognised.
      {"{if_parm model X}{fi_button}A", 0, {}, ""},
  };
  for (row const& r : rows)
    EXPECT_EQ(expand(r.text, r.accounts, r.request), r.expected) << r.text;
}

TEST_F(template_engine, values_escaped_by_tag_not_by_template) {
  int const account = testing_rows::make_account(domain_, "A&B");
  std::vector<int> const items{account};
  request_map const request{{"model", "A&B"}};
  auto expand_as = [&](char const* file, char const* encoding) {
    return s(expand_pnp_template("<{account}|{attribute model}|{lc}>", file, encoding, items,
                                 request, 1));
  };
  EXPECT_EQ(expand_as("t.xml", "xml"), "<A&amp;B|A&B|1>");
  EXPECT_EQ(expand_as("t.cfg", ""), "<A&B|A&B|1>");
  EXPECT_EQ(expand_as("t.cfg", "XML"), "<A&B|A&B|1>");
  // A loop's passes are escaped once, inside.
  EXPECT_EQ(s(expand_pnp_template("{loop-start}{account}{loop-end}", "t.xml", "xml", items,
                                  request, 1)),
            "A&amp;B");
  // A file the catalogue does not know gives nothing.
  EXPECT_EQ(s(expand_pnp_template("text", "other.cfg", "", items, request, 1)), "");
}

TEST_F(template_engine, missing_parameters_are_logged) {
  EXPECT_EQ(expand("{if_gt none 0}A{fi_gt}B{parameter absent}C", 1), "BC");
  auto const lines = log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "7 PnP parameter none not found"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "7 PnP parameter absent not found"), 1);
  // if_gt acts and logs also while switched off.
  EXPECT_EQ(expand("{if_parm model X}{if_gt none 0}{fi_gt}B", 1), "B");
  auto const again = log_lines();
  EXPECT_EQ(std::count(again.begin(), again.end(), "7 PnP parameter none not found"), 1);
}

// A parameter that includes itself once recursed until the stack ran out.
TEST_F(template_engine, self_including_parameter_stops_at_the_depth_limit) {
  parameter("p_self", "x{parameter p_self}");
  parameter("p_a", "a{parameter p_b}");
  parameter("p_b", "b{parameter p_a}");
  EXPECT_EQ(expand("[{parameter p_self}]", 1), "[" + std::string(pnp_parameter_depth_limit, 'x') + "]");
  auto const lines = log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "5 PnP parameter p_self: inclusion too deep"), 1);
  // Through two parameters, in every pass of a loop: one line per file.
  EXPECT_EQ(expand("{loop-start}{parameter p_a};{loop-end}", 3),
            "abababab;abababab;abababab;");
  auto const looped = log_lines();
  EXPECT_EQ(std::count(looped.begin(), looped.end(), "5 PnP parameter p_a: inclusion too deep"), 1);
}

// Inside an address-book pass the current item is an entry id; the account
// tags once read the `users` row of that number (another account's
// password).
TEST_F(template_engine, address_book_pass_has_no_account) {
  testing_rows::set_ext(accounts_[0], "password", "own-secret");
  testing_rows::set_ext(accounts_[1], "password", "other-secret");
  testing_rows::set_ext(accounts_[2], "password", "third-secret");
  int const other_domain = testing_rows::make_domain("other.example");
  auto entry = [](int domain, int user, char const* first, char const* last, char const* number) {
    int const row = tables::adrbook.create_row(false);
    tables::adrbook.set(row, "domain", testing_rows::decimal(domain));
    tables::adrbook.set(row, "user", user ? testing_rows::decimal(user) : str());
    tables::adrbook.set(row, "first", first);
    tables::adrbook.set(row, "name", last);
    tables::adrbook.set(row, "number", number);
    tables::adrbook.set(row, "speed", "*1");
    return row;
  };
  int const shared = entry(domain_, 0, "Front", "Desk", "100");
  (void)entry(domain_, accounts_[1], "Not", "Mine", "200");
  int const own = entry(domain_, accounts_[0], "Own", "", "300");
  (void)entry(other_domain, 0, "Other", "Domain", "400");
  parameter("p_pass", "{password}");
  ASSERT_TRUE(tables::users.has_row(shared));
  ASSERT_TRUE(tables::users.has_row(own));
  std::string const out = expand(
      "{adrbook-start}{lc}:{adrbook-name}:{adrbook-number}:{adrbook-speed}"
      "[{account}{password}{id}{parameter p_pass}{loop-start}{password}{loop-end}];{adrbook-end}"
      "{password}",
      1);
  EXPECT_EQ(out, "1:Front Desk:100:1[];2:Own:300:1[];own-secret");
}

TEST(template_tags, next_template_tag_and_map_variables) {
  struct row {
    char const* text;
    bool found;
    char const* prefix;
    char const* content;
    char const* rest;
  } const rows[] = {
      {"plain", false, "-", "-", "-"},
      {"a}b{c", false, "-", "-", "-"},
      {"x{a{b}c}y", true, "x{a", "b", "c}y"},
      {"{ \t\r\nLC 2 \n}z", true, "", "LC 2", "z"},
      {"{}", true, "", "", ""},
  };
  for (row const& r : rows) {
    str prefix("-"), content("-"), rest("-");
    EXPECT_EQ(next_template_tag(str(r.text), prefix, content, rest), r.found) << r.text;
    EXPECT_EQ(testing_config::s(prefix), r.prefix) << r.text;
    EXPECT_EQ(testing_config::s(content), r.content) << r.text;
    EXPECT_EQ(testing_config::s(rest), r.rest) << r.text;
  }
  std::map<str, str> const map{{"mac", "001122AABBCC"}};
  EXPECT_EQ(testing_config::s(expand_map_variables("{MAC}-{host}.cfg", map)), "001122AABBCC-.cfg");
  EXPECT_EQ(testing_config::s(expand_map_variables("{ mac }{a{mac}", map)), "001122AABBCC{a001122AABBCC");
}

TEST(template_tags, masking_secret_spans) {
  std::vector<pnp_secret_span> const spans{{2, 3}, {8, 4}};
  EXPECT_EQ(testing_config::s(mask_pnp_secrets("a=abc;b=wxyz;", spans)), "a=****;b=****;");
  // A shortened copy: the span it ends in is masked up to the end.
  EXPECT_EQ(testing_config::s(mask_pnp_secrets("a=abc;b=wx", spans)), "a=****;b=****");
  EXPECT_EQ(testing_config::s(mask_pnp_secrets("a=a", spans)), "a=****");
}

}  // namespace
}  // namespace vantrel
