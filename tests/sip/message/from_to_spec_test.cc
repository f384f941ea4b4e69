#include "sip/message/from_to_spec.h"

#include <gtest/gtest.h>

#include "tests/sip/message/print_str.h"

namespace vantrel {
namespace {

TEST(sip_name_addr, parse_table) {
  struct row {
    char const* text;
    char const* display;
    char const* uri;
    char const* tag;
    char const* params;  // parameters_text()
    int bracket;
  } const rows[] = {
      {"Bob <sip:bob@10.0.0.2>;tag=7f;expires=60", "Bob", "sip:bob@10.0.0.2", "7f", "expires=60", 1},
      {"sip:bob@10.0.0.2;tag=7f", "", "sip:bob@10.0.0.2", "7f", "", 0},
      {"\"A \\\"B\\\" C\" <sip:a@h>;tag=1", "A \"B\" C", "sip:a@h", "1", "", 1},
      {"\"Bell, Alexander\"<sip:a@h>", "Bell, Alexander", "sip:a@h", "", "", 1},
      {"caller<sip:caller@example.com>;tag=323", "caller", "sip:caller@example.com", "323", "", 1},
      {"<sip:a@h>;x;tag=1", "", "sip:a@h", "1", "x=", 1},
      {"<sip:a@h>;lr", "", "sip:a@h", "", "lr=", 1},
      // The tag's name in any case; a value running to the end; a name at the end.
      {"<sip:a@h>;TaG=9z;ob;x=end", "", "sip:a@h", "9z", "ob= x=end", 1},
      {"<sip:a@h>;a=1;last", "", "sip:a@h", "", "a=1 last=", 1},
      {"< sip:t.watson@example.org >", "", "sip:t.watson@example.org", "", "", 1},
      {"<sip:a@h;transport=tcp>;q=0.5;+sip.instance=\"<urn:uuid:1>\"", "", "sip:a@h;transport=tcp", "",
       "q=0.5 +sip.instance=<urn:uuid:1>", 1},
      // A bare addr-spec whose quoted parameter value holds '<' is an address,
      // not a display name.
      {"sip:a@10.0.0.1:5060;+sip.instance=\"<urn:uuid:00000000-0000-1000-8000-000A95A0E128>\";expires=3600", "",
       "sip:a@10.0.0.1:5060", "", "+sip.instance=<urn:uuid:00000000-0000-1000-8000-000A95A0E128> expires=3600", 0},
      // Unterminated display name: the whole text stays the address text.
      {"\"open <sip:a@h>", "open <sip:a@h>", "\"open <sip:a@h>", "", "", 1},
      {"<sip:a@h", "", "sip:a@h", "", "", 1},
      {"<sip:a@h>;p=\"q\\\"x\";r=tok en", "", "sip:a@h", "", "p=q\"x r=tok", 1},
      {"<sip:a@h>;p=\"unterminated", "", "sip:a@h", "", "p=\"unterminated", 1},
      {"", "", "", "", "", 0},
  };
  for (auto const& r : rows) {
    from_to_spec f{str(r.text)};
    EXPECT_EQ(f.display_name(), str(r.display)) << r.text;
    EXPECT_EQ(f.addr_spec().serialize(), str(r.uri)) << r.text;
    EXPECT_EQ(f.tag(), str(r.tag)) << r.text;
    EXPECT_EQ(f.parameters_text(), str(r.params)) << r.text;
    EXPECT_EQ(f.bracket_form(), r.bracket) << r.text;
  }
}

TEST(sip_name_addr, format_round_trips) {
  // `party`: the display name and address alone, as a call's parties are
  // named to call control (the address keeps its own parameters).
  struct row {
    char const* text;
    char const* formatted;
    char const* party;
  } const rows[] = {
      {"Bob <sip:bob@10.0.0.2>;tag=7f;expires=60", "Bob <sip:bob@10.0.0.2>;tag=7f;expires=60",
       "Bob <sip:bob@10.0.0.2>"},
      {"\"Bob\" <sip:bob@h>", "\"Bob\" <sip:bob@h>", "\"Bob\" <sip:bob@h>"},
      {"\"A \\\"B\\\"\" <sip:a@h>", "\"A \\\"B\\\"\" <sip:a@h>", "\"A \\\"B\\\"\" <sip:a@h>"},
      // Valueless parameters print bare; values that are not tokens are quoted.
      {"<sip:a@h>;x;tag=1", "<sip:a@h>;tag=1;x", "<sip:a@h>"},
      {"<sip:p@h;lr>;lr", "<sip:p@h;lr>;lr", "<sip:p@h;lr>"},
      {"<sip:a@h>;+sip.instance=\"<urn:uuid:1>\"", "<sip:a@h>;+sip.instance=\"<urn:uuid:1>\"",
       "<sip:a@h>"},
      {"<sip:a@h>;p=\"q\\\"x\"", "<sip:a@h>;p=\"q\\\"x\"", "<sip:a@h>"},
      {"sip:a@h;+sip.instance=\"<urn:x>\";reg-id=1", "<sip:a@h>;+sip.instance=\"<urn:x>\";reg-id=1",
       "<sip:a@h>"},
  };
  for (auto const& r : rows) {
    from_to_spec f{str(r.text)};
    EXPECT_EQ(f.format(), str(r.formatted)) << r.text;
    EXPECT_EQ(f.format_party(), str(r.party)) << r.text;
    // The formatted text reads back into the same parts.
    from_to_spec again{f.format()};
    EXPECT_EQ(again.format(), f.format()) << r.text;
    EXPECT_EQ(again.parameters_text(), f.parameters_text()) << r.text;
  }
}

TEST(sip_name_addr, serialize_keeps_or_rebuilds) {
  from_to_spec bare{str("sip:bob@10.0.0.2;tag=7f")};
  bare.set_tag(str("8"));
  EXPECT_EQ(bare.serialize(), str("sip:bob@10.0.0.2;tag=8"));

  // The bare form quotes non-token values and prints valueless names bare.
  from_to_spec inst{str("sip:a@h;+sip.instance=\"<urn:x>\";ob")};
  inst.set_tag(str("t"));
  EXPECT_EQ(inst.serialize(), str("sip:a@h;tag=t;+sip.instance=\"<urn:x>\";ob"));

  from_to_spec from_uri{sip_uri(str("sip:a@h;transport=tcp"))};
  EXPECT_EQ(from_uri.serialize(), str("<sip:a@h;transport=tcp>"));
  from_to_spec plain_uri{sip_uri(str("sip:a@h"))};
  EXPECT_EQ(plain_uri.serialize(), str("sip:a@h"));

  // add_parameter shows in format at once, in serialize only after a setter.
  from_to_spec f{str("  <sip:a@h>;tag=1  ")};
  f.add_parameter(str("x"), str("1"));
  EXPECT_EQ(f.serialize(), str("  <sip:a@h>;tag=1  "));
  EXPECT_EQ(f.format(), str("<sip:a@h>;tag=1;x=1"));
  f.add_parameter(str("TAG"), str("2"));
  EXPECT_EQ(f.tag(), str("2"));
  EXPECT_EQ(f.get_parameter(str("tag")), str(""));
  f.set_display_name(str("Al"));
  EXPECT_EQ(f.serialize(), str("Al <sip:a@h>;tag=2;x=1"));
  f.set_parameter(str("X"), str("two words"));
  f.set_tag(str("3"));
  EXPECT_EQ(f.serialize(), str("Al <sip:a@h>;tag=3;x=\"two words\""));

  // Display names set on values not parsed from text are quoted.
  from_to_spec fresh;
  EXPECT_EQ(fresh.serialize(), str(""));
  fresh.set_addr_spec(sip_uri(str("sip:x@y")));
  EXPECT_EQ(fresh.serialize(), str("<sip:x@y>"));
  fresh.set_display_name(str("Mr X"));
  EXPECT_EQ(fresh.serialize(), str("\"Mr X\" <sip:x@y>"));
  fresh.set_display_name(str("say \"hi\""));
  EXPECT_EQ(fresh.format(), str("\"say \\\"hi\\\"\" <sip:x@y>"));

  // Assigning a text without a tag drops the old tag and parameters.
  from_to_spec g{str("<sip:a@h>;tag=1;p=2")};
  EXPECT_EQ(g.tag(), str("1"));
  g.assign(str("<sip:b@h>"));
  EXPECT_EQ(g.tag(), str(""));
  EXPECT_EQ(g.other_parameters().size(), 0u);

  // clear_tag takes effect even before the first read.
  from_to_spec h{str("<sip:a@h>;tag=1")};
  h.clear_tag();
  EXPECT_EQ(h.tag(), str(""));
  EXPECT_EQ(h.format(), str("<sip:a@h>"));
}

TEST(sip_name_addr, quote_display_name) {
  EXPECT_EQ(quote_display_name(str("Bob"), 0), str("Bob"));
  EXPECT_EQ(quote_display_name(str("Bob"), 1), str("\"Bob\""));
  EXPECT_EQ(quote_display_name(str("a\"b\\c"), 0), str("\"a\\\"b\\\\c\""));
}

}  // namespace
}  // namespace vantrel
