// Trunk header templates: the expander's blocks, quotes and tokens, and the
// headers of a call built over fixture tables.
#include "routing/outbound/trunk_headers.h"

#include "tests/routing/outbound/outbound_fixture.h"

namespace vantrel {
namespace {

using namespace testing_outbound;

TEST(trunk_header_templates, expansion) {
  header_variables v;
  v["open"] = "{";
  v["close"] = "}";
  v["clip"] = "true";
  v["trunk-display"] = "";
  v["from-display"] = "Ann \"Al\" Lee\\";
  v["from-uri"] = "sip:+4930123@pbx.example;user=phone";
  struct row {
    char const* clip;
    char const* display;
    char const* in;
    char const* out;
  };
  row const cases[] = {
      {"true", "", "{if clip true}id{fi clip true}", "id"},
      {"false", "", "{if clip true}id{fi clip true}", ""},
      {"false", "", "a{ifn clip true}none{fin clip true}b", "anoneb"},
      {"true", "", "{ifn trunk-display}<{trunk-display}>{fin trunk-display}", ""},
      {"true", "Carrier", "{ifn trunk-display}<{trunk-display}>{fin trunk-display}", "<Carrier>"},
      {"true", "", "\"{from-display}\" <{from-uri}>",
       "\"Ann \\\"Al\\\" Lee\\\\\" <sip:+4930123@pbx.example;user=phone>"},
      {"true", "", "{from-display}", "Ann \"Al\" Lee\\"},
      {"true", "", "{ from-uri\t}", "sip:+4930123@pbx.example;user=phone"},
      {"true", "", "{FROM-URI}", ""},
      {"true", "", "{from-uri second word}", "sip:+4930123@pbx.example;user=phone"},
      {"true", "", "{open}if{close}x", "{if}x"},
      {"true", "", "<{from-uri", "<from-uri"},  // unterminated: the brace is dropped
      {"true", "", "{}a", "a"},
      // A closing token that differs from its opening one suppresses the rest.
      {"true", "", "{if clip true}a{fi clip false}b", "a"},
      {"false", "", "{if clip true}a{fi clip false}b{if clip false}c", ""},
      // Nested blocks: each closing token repeats its opening test.
      {"true", "Carrier", "{if clip true}1{ifn trunk-display}2{fin trunk-display}3{fi clip true}4",
       "1234"},
      {"false", "Carrier", "{if clip true}1{ifn trunk-display}2{fin trunk-display}3{fi clip true}4",
       "4"},
  };
  for (auto const& c : cases) {
    v["clip"] = c.clip;
    v["trunk-display"] = c.display;
    EXPECT_EQ(s(expand_header_conditionals(v, c.in, 0)), c.out) << c.in;
    EXPECT_EQ(s(expand_header_conditionals(v, c.in, 1)), c.out) << c.in;
  }
  EXPECT_EQ(s(escape_quoted("a\"b\\c")), "a\\\"b\\\\c");

  // A conditional naming a missing variable compares with the empty text
  // and logs the token (trunk, level 6); a plain token does not log.
  testing_config::ctrl_lock lock;
  EXPECT_TRUE(
      logged_as("Trunk header replacement variable not found in if nosuch x", log_trunk, 6, [&] {
        EXPECT_EQ(s(expand_header_conditionals(v, "{if nosuch x}a{fi nosuch x}b", 0)), "b");
      }));
  testing_config::start_log_capture();
  EXPECT_EQ(s(expand_header_conditionals(v, "{ifn nosuch}a{fin nosuch}b{nosuch}", 0)), "b");
  EXPECT_TRUE(testing_config::logged("variable not found in ifn nosuch"));
  EXPECT_FALSE(testing_config::logged("variable not found in nosuch"));
}

class trunk_header_fixture : public outbound_test {
 protected:
  void SetUp() override {
    outbound_test::SetUp();
    d = make_domain("pbx.example", "49", "30");
    tables::domains.set(d, "display", "PBX Inc");
    caller = make_caller(d);
    trunk = make_trunk(d, "carrier1", "sip.carrier.example:5070");
    tables::trunks.set(trunk, "glob", "row");
    primary = tables::legs.create_row(false);
    tables::legs.set(primary, "ext", "201");
    tables::legs.set(primary, "cid", "primary-cid@pbx");
    call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "from", "\"Ann Lee\" <sip:201@pbx.example>;tag=abc");
    tables::cobjs.set(call, "to", "<sip:+4989123456@pbx.example>");
    tables::cobjs.set(call, "leg", decimal(primary));
    tables::cobjs.set(call, "domain", decimal(d));
  }
  trunk_headers make(int clip, int account = -1) {
    trunk_headers h;
    make_trunk_headers(trunk, d, account < 0 ? caller : account, call,
                       "sip:+4989123456@sip.carrier.example;user=phone", clip, h);
    return h;
  }
  int d = 0, caller = 0, trunk = 0, primary = 0, call = 0;
};

TEST_F(trunk_header_fixture, empty_templates) {
  trunk_headers const h = make(0);
  EXPECT_EQ(s(h.from), "\"Ann Lee\" <sip:555201@pbx.example;user=phone>");
  EXPECT_EQ(s(h.to), "<sip:089123456@pbx.example;user=phone>");
  EXPECT_EQ(s(h.request_uri), "sip:+4989123456@pbx.example");  // the call's To
  for (str const* other : {&h.pai, &h.ppi, &h.rpi, &h.privacy, &h.pcv, &h.outbound_proxy,
                           &h.user_headers, &h.diversion}) {
    EXPECT_EQ(s(*other), "");
  }
  // Withheld: the default From still shows the caller.
  EXPECT_EQ(s(make(1).from), s(h.from));
  // A trunk row that does not exist: defaults, and the automatic number form
  // of a domain without a country code (international).
  trunk_headers g;
  make_trunk_headers(999, d, caller, call, "sip:+4989123456@x", 0, g);
  EXPECT_EQ(s(g.from), "\"Ann Lee\" <sip:004930555201@pbx.example;user=phone>");
}

TEST_F(trunk_header_fixture, clip_and_identity_templates) {
  tables::trunks.set(trunk, "hf", "{from}");
  tables::trunks.set(trunk, "hpai", "{from-noclip}");
  tables::trunks.set(trunk, "hpr", "{if clip true}id{fi clip true}");
  tables::trunks.set(trunk, "hrpi",
                     "<{from-uri}>;privacy={if clip true}full{fi clip true}"
                     "{if clip false}off{fi clip false}");
  trunk_headers const withheld = make(1);
  EXPECT_EQ(s(withheld.from), "\"Anonymous\" <sip:anonymous@anonymous.invalid>");
  EXPECT_EQ(s(withheld.pai), "\"Ann Lee\" <sip:555201@pbx.example;user=phone>");
  EXPECT_EQ(s(withheld.privacy), "id");
  EXPECT_EQ(s(withheld.rpi), "<sip:555201@pbx.example;user=phone>;privacy=full");
  trunk_headers const shown = make(0);
  EXPECT_EQ(s(shown.from), "\"Ann Lee\" <sip:555201@pbx.example;user=phone>");
  EXPECT_EQ(s(shown.privacy), "");
  EXPECT_EQ(s(shown.rpi), "<sip:555201@pbx.example;user=phone>;privacy=off");
  // The template is logged (never its expansion) at trunk level 9.
  EXPECT_TRUE(
      logged_as("Generating hpai header using {from-noclip}", log_trunk, 9, [&] { make(1); }));
}

TEST_F(trunk_header_fixture, diversion_request_uri_and_proxy) {
  tables::trunks.set(trunk, "hd", "{rfc}");
  EXPECT_EQ(s(make(0).diversion), "");  // copied even when empty
  tables::cobjs.set(call, "diversion", "<sip:301@pbx.example>;reason=unconditional");
  EXPECT_EQ(s(make(0).diversion), "<sip:301@pbx.example>;reason=unconditional");
  tables::trunks.set(trunk, "hd", "{rfc} ");  // a template: no variable rfc
  EXPECT_NE(s(make(0).diversion), "<sip:301@pbx.example>;reason=unconditional");
  EXPECT_TRUE(testing_config::logged("Generating hd header using {rfc} "));
  tables::trunks.set(trunk, "hd", "<sip:{ext-user}@{domain}>;reason=deflection");
  EXPECT_EQ(s(make(0).diversion), "<sip:201@pbx.example>;reason=deflection");

  tables::trunks.set(trunk, "hru", "{request-uri}");
  EXPECT_EQ(s(make(0).request_uri), "sip:089123456@sip.carrier.example;user=phone");
  tables::trunks.set(trunk, "hru", "{local-uri-number}@{trunk-host}");
  EXPECT_EQ(s(make(0).request_uri), "sip:089123456@sip.carrier.example");

  tables::trunks.set(trunk, "outbound_proxy", "proxy.carrier.example:5080");
  EXPECT_EQ(s(make(0).outbound_proxy), "sip:proxy.carrier.example:5080");
  tables::trunks.set(trunk, "outbound_proxy", "sips:proxy.carrier.example");
  EXPECT_EQ(s(make(0).outbound_proxy), "sips:proxy.carrier.example");
}

TEST_F(trunk_header_fixture, call_and_trunk_variables) {
  tables::trunks.set(trunk, "reg_user", "acct1");
  tables::trunks.set(trunk, "reg_display", "Main Line");
  tables::trunks.set(trunk, "icid", "icid-7");
  tables::trunks.set(trunk, "user_defined_hdr",
                     "X-Vars: {trunk}|{trunk-port}|{ip-address}|{from-extension}|{from-trunk}|"
                     "{in-reply-to}|{ext}|{emergency}|{domain-display}|{orig-ioi}|{icid-value}|"
                     "{global-uri-number}|{ext-ani}|{to-user-raw}|{to-ani}|{from-hostport}\r\n");
  EXPECT_EQ(s(make(0).user_headers),
            "X-Vars: \"Main Line\" <acct1@sip.carrier.example:5070>|5070|{x-pre-adr}|true|false|"
            "primary-cid@pbx|\"Ann Lee\" <sip:201@pbx.example>|false|PBX Inc|pbx.example|icid-7|"
            "+4989123456|555201|+4989123456|089123456|pbx.example\r\n");
  // Without an account the caller comes from the call object and the
  // trunk's remote party number.
  tables::trunks.set(trunk, "remote_party", "+4930999");
  tables::trunks.set(trunk, "user_defined_hdr", "{ext-user}|{ext-uri}|{ext-ani}|{ext-display}");
  EXPECT_EQ(s(make(0, 0).user_headers), "201|sip:201@pbx.example|999|Ann Lee");
  tables::cobjs.set(call, "priority", "911");
  tables::trunks.set(trunk, "user_defined_hdr", "{emergency}");
  EXPECT_EQ(s(make(0).user_headers), "true");
}

// The caller's name and number on a trunk are the account's own: the name in
// the domain's display format, and on a trunk that presents an emergency
// identity the account's EPID, made once and kept.
TEST_F(trunk_header_fixture, caller_name_and_emergency_identity_follow_the_account) {
  tables::trunks.set(trunk, "user_defined_hdr", "{ext-display}|{ext-ani-raw}");
  tables::domains.set(d, "display_format", "l_comma_f");
  EXPECT_EQ(s(make(0).user_headers), "Lee, Ann|+4930555201");

  tables::cobjs.set(call, "priority", "911");
  set_ext(caller, "eani", "+4930555299");
  EXPECT_EQ(s(make(0).user_headers), "Lee, Ann|+4930555299");

  tables::trunks.set(trunk, "use_epid", "true");
  str const first = make(0).user_headers;
  str const epid = tables::users.get(caller, "epid");
  ASSERT_EQ(epid.length(), 10);
  EXPECT_EQ(s(first), "Lee, Ann|" + s(epid));
  EXPECT_EQ(s(make(0).user_headers), s(first));
  EXPECT_EQ(s(tables::users.get(caller, "epid")), s(epid));
}

// The caller number of an extension leaves in From and P-Asserted-Identity
// in the trunk's number form; the account is the one the From URI names in
// the call's domain, its number the trunk entry of its list, else its first
// plain entry, else the domain's list. A From whose URI names no account of
// the domain keeps its user part.
TEST_F(outbound_test, the_caller_number_leaves_in_the_trunks_form) {
  int const d = make_domain("example.com", "1", "978");
  int const ext = make_account(d, "200");
  int const trunk = make_trunk(d, "carrier");
  tables::trunks.set(trunk, "hpai", "<{from-uri}>");
  int const call = tables::cobjs.create_row(false);
  tables::cobjs.set(call, "from", "\"Bob\" <sip:200@example.com>;tag=t1");
  tables::cobjs.set(call, "to", "<sip:2125550199@example.com>");
  tables::cobjs.set(call, "domain", decimal(d), true);
  struct row {
    char const* glob;
    char const* account_ani;
    char const* domain_ani;
    char const* from;
    char const* user;  // the user part of From and P-Asserted-Identity
  };
  row const cases[] = {
      {"", "9785550100", "", "", "9785550100"},
      {"plus", "9785550100", "", "", "+19785550100"},
      {"nanpa2", "9785550100", "", "", "19785550100"},
      {"noplus", "+19785550100", "", "", "19785550100"},
      {"plus", "4440100", "", "", "+19784440100"},  // the domain's area code
      {"plus", "9785550100 carrier:6175550123", "", "", "+16175550123"},
      {"plus", "other:6175550123 9785550100", "", "", "+19785550100"},
      {"plus", "", "9785550177", "", "+19785550177"},
      {"plus", "9785550100", "", "\"Bob\" <sip:200@elsewhere.example>", "200"},
  };
  for (auto const& c : cases) {
    std::string const label = std::string(c.glob) + " " + c.account_ani + " " + c.domain_ani;
    tables::trunks.set(trunk, "glob", c.glob);
    tables::users.set(ext, "ani", c.account_ani);
    tables::domains.set(d, "ani", c.domain_ani);
    if (*c.from != 0) tables::cobjs.set(call, "from", c.from);
    std::string const host = *c.from != 0 ? "elsewhere.example" : "example.com";
    trunk_headers h;
    make_trunk_headers(trunk, d, ext, call, "sip:2125550199@sip.carrier.example", 0, h);
    std::string const uri = "sip:" + std::string(c.user) + "@" + host + ";user=phone";
    EXPECT_EQ(s(h.from), "\"Bob\" <" + uri + ">") << label;
    EXPECT_EQ(s(h.pai), "<" + uri + ">") << label;
  }
}

}  // namespace
}  // namespace vantrel
