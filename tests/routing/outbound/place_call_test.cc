// Placement of outgoing calls over fixture tables and the stand-ins: each
// result code with its log line, the number forms, failover, rating, caller
// identity, CO lines, the loopback and local paths, and the StartDialog
// request as the engine-control writer receives it.
#include "routing/outbound/place_call.h"

#include "foundation/timestamp.h"
#include "routing/outbound/co_lines.h"
#include "routing/outbound/rates.h"
#include "tests/routing/outbound/outbound_fixture.h"

namespace vantrel {
namespace {

using namespace testing_outbound;

constexpr int first_attempt = -2147483647 - 1;

// The StartDialog fields in the order of the request, as the writer sends
// them: empty texts and false flags left out, except the fields always sent.
std::vector<std::string> start_dialog_lines(start_dialog_values const& f) {
  std::vector<std::string> out;
  auto text = [&out](char const* name, str const& value, bool always = false) {
    if (always || !value.empty()) out.push_back(std::string(name) + "=" + s(value));
  };
  auto flag = [&out](char const* name, int value, bool always = false) {
    if (always || value) out.push_back(std::string(name) + "=" + (value ? "true" : "false"));
  };
  text("Domain", decimal(f.domain), true);
  text("CallID", f.call_id, true);
  text("Trunk", f.trunk);
  text("Registration", f.registration);
  text("OtherSide", f.other_side);
  flag("Secure", f.secure);
  text("Username", f.username);
  text("Password", f.password);
  text("URI", f.uri, true);
  text("From", f.from, true);
  text("To", f.to, true);
  text("OutboundProxy", f.outbound_proxy, true);
  text("PPI", f.ppi);
  text("PAI", f.pai);
  text("RPI", f.rpi);
  text("Privacy", f.privacy);
  text("PCV", f.pcv);
  text("AlertInfo", f.alert_info);
  text("Picture", f.picture);
  text("Diversion", f.diversion);
  flag("AcceptRedirect", f.accept_redirect);
  text("Codec", f.codec);
  flag("CodecLock", f.codec_lock, true);
  text("DtmfMode", f.dtmf_mode);
  text("UserHdr", f.user_header);
  flag("Disa", f.disa);
  return out;
}

class place_call : public outbound_test {
 protected:
  void SetUp() override {
    outbound_test::SetUp();
    install_entry(outbound_calls_hook, &outbound_calls_hooks::random_call_id,
                  +[] { return str("call-id-1"); });
    d = make_domain("pbx.example", "49", "30");
    tables::domains.set(d, "e911", "112");
    caller = make_caller(d);
    t1 = make_trunk(d, "carrier1", "sip.one.example");
    t2 = make_trunk(d, "carrier2", "sip.two.example");
    tables::trunks.set(t1, "hru", "{request-uri}");
    tables::trunks.set(t2, "hru", "{request-uri}");
    plan = make_plan(d, "Office");
    add_entry(plan, 5, decimal(t1).c_str(), "11x", "*");
    add_entry(plan, 10, decimal(t1).c_str(), "0*", "+49*");
    add_entry(plan, 20, decimal(t2).c_str(), "0*", "+49*");
    calling = tables::legs.create_row(false);
    tables::legs.set(calling, "id", "dialog-7");
    tables::legs.set(calling, "ext", "201");
    call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "domain", decimal(d));
    tables::cobjs.set(call, "dialplan", decimal(plan));
    tables::cobjs.set(call, "from", "\"Ann Lee\" <sip:201@pbx.example>;tag=1");
    tables::cobjs.set(call, "to", "<sip:0891234567@pbx.example>");
    tables::cobjs.set(call, "leg", decimal(calling));
  }

  int place(str const& destination, int start = first_attempt, int cell = 0) {
    leg = 0;
    clear_outbound_standin_records();
    return place_outbound_call(leg, call, calling, caller, destination, start, cell);
  }
  std::string column(char const* name) const { return s(tables::legs.get(leg, name)); }
  start_dialog_values const& dialog() const {
    static start_dialog_values const none;
    auto const& list = outbound_standin_record.start_dialogs;
    return list.empty() ? none : list.back();
  }

  int d = 0, caller = 0, t1 = 0, t2 = 0, plan = 0, calling = 0, call = 0, leg = 0;
};

TEST_F(place_call, trunk_leg_and_its_start_dialog) {
  tables::trunks.set(t1, "reg_account", "acct");
  tables::trunks.set(t1, "reg_pass", "secret");
  tables::trunks.set(t1, "codecs", "0 8");
  tables::trunks.set(t1, "dtmf_mode", "rfc2833");
  tables::trunks.set(t1, "hpai", "{from-noclip}");
  tables::trunks.set(t1, "outbound_proxy", "proxy.one.example");
  tables::cobjs.set(call, "diversion", "<sip:301@pbx.example>");
  tables::trunks.set(t1, "hd", "{rfc}");
  ASSERT_EQ(place("0891234567"), 0);
  ASSERT_NE(leg, 0);
  EXPECT_EQ(column("trunk"), decimal(t1).c_str());
  EXPECT_EQ(column("cu"), decimal(caller).c_str());
  EXPECT_EQ(column("cr"), "+49891234567");
  EXPECT_EQ(column("number"), "0891234567");
  EXPECT_EQ(column("prio"), "10");
  EXPECT_EQ(column("inbound"), "false");
  EXPECT_EQ(column("cp") + column("cd") + column("cc"), "");  // no rates: not rated
  EXPECT_EQ(column("cid"), "call-id-1");
  EXPECT_EQ(column("ref"), decimal(call).c_str());
  EXPECT_EQ(column("from"), "\"Ann Lee\" <sip:030555201@pbx.example;user=phone>");
  EXPECT_EQ(column("to"), "<sip:0891234567@pbx.example;user=phone>");
  EXPECT_EQ(column("cell_leg"), "");
  std::vector<std::string> const expected = {
      "Domain=" + std::to_string(d),
      "CallID=call-id-1",
      "Trunk=" + std::to_string(t1),
      "OtherSide=dialog-7",
      "Username=acct",
      "Password=secret",
      "URI=<sip:0891234567@sip.one.example;user=phone>",
      "From=\"Ann Lee\" <sip:030555201@pbx.example;user=phone>",
      "To=<sip:0891234567@pbx.example;user=phone>",
      "OutboundProxy=sip:proxy.one.example",
      "PAI=\"Ann Lee\" <sip:030555201@pbx.example;user=phone>",
      "Diversion=<sip:301@pbx.example>",
      "Codec=0 8",
      "CodecLock=true",
      "DtmfMode=rfc2833",
  };
  ASSERT_EQ(outbound_standin_record.start_dialogs.size(), 1u);
  EXPECT_EQ(start_dialog_lines(dialog()), expected);
  EXPECT_TRUE(outbound_standin_record.dialog_timeouts.empty());

  // reg_user before reg_account; codec lock off; redirect; request timeout;
  // a cell-phone leg.
  tables::trunks.set(t1, "reg_user", "user1");
  tables::trunks.set(t1, "codec_lock", "false");
  tables::trunks.set(t1, "redirect", "true");
  tables::trunks.set(t1, "request_timeout", "30");
  EXPECT_TRUE(logged_as("Charge user 201 for redirecting calls", log_app, 5,
                        [&] { place("0891234567", first_attempt, 1); }));
  EXPECT_EQ(s(dialog().username), "user1");
  EXPECT_EQ(dialog().codec_lock, 0);
  EXPECT_EQ(dialog().accept_redirect, 1);
  EXPECT_EQ(column("cell_leg"), "alerting");
  ASSERT_EQ(outbound_standin_record.dialog_timeouts.size(), 1u);
  std::vector<str> const timeout = {"dialog-7", "30000", "request-timeout", ""};
  EXPECT_EQ(outbound_standin_record.dialog_timeouts[0], timeout);
}

TEST_F(place_call, destination_forms_and_failover_start) {
  struct row {
    char const* destination;
    char const* uri;
    char const* cr;
  };
  row const cases[] = {
      {"0891234567", "<sip:0891234567@sip.one.example;user=phone>", "+49891234567"},
      {"+49891234567", "<sip:0891234567@sip.one.example;user=phone>", "+49891234567"},
      {"sip:+49891234567@pbx.example", "<sip:0891234567@sip.one.example;user=phone>",
       "+49891234567"},
      {"+33123456789", "<sip:0033123456789@sip.one.example;user=phone>", "+33123456789"},
  };
  for (auto const& c : cases) {
    ASSERT_EQ(place(c.destination), 0) << c.destination;
    EXPECT_EQ(s(dialog().uri), c.uri);
    EXPECT_EQ(column("cr"), c.cr);
    EXPECT_EQ(column("number"), c.destination);
  }
  // Failover after preference 10 uses the entry of preference 20 only.
  ASSERT_EQ(place("0891234567", 10), 0);
  EXPECT_EQ(column("trunk"), decimal(t2).c_str());
  EXPECT_EQ(column("prio"), "20");
  EXPECT_EQ(place("0891234567", 20), 1);
  EXPECT_EQ(leg, 0);
  EXPECT_TRUE(outbound_standin_record.start_dialogs.empty());
}

TEST_F(place_call, rating_and_credit) {
  int const germany = tables::rates.create_row(false);
  tables::rates.set(germany, "trunk", decimal(t1));
  tables::rates.set(germany, "prefix", "+4989");
  tables::rates.set(germany, "price", "0.05");
  tables::rates.set(germany, "upfront", "0.10");
  tables::trunks.set(t1, "cur", "EUR");
  tables::users.set(caller, "credit", "0.15");
  ASSERT_EQ(place("0891234567"), 0);
  EXPECT_EQ(column("cp"), "0.05 EUR");
  EXPECT_EQ(column("cd"), "60");  // an empty period
  EXPECT_EQ(column("cc"), "0.10");
  tables::rates.set(germany, "period", "30");
  ASSERT_EQ(place("0891234567"), 0);
  EXPECT_EQ(column("cd"), "30");
  // The credit must cover upfront plus the plain price.
  tables::users.set(caller, "credit", "0.14");
  EXPECT_TRUE(
      logged_as("Extension 201 has not enough credit for destination "
                "sip:+49891234567@sip.one.example;user=phone on trunk carrier1",
                log_app, 5, [&] { EXPECT_EQ(place("0891234567"), 3); }));
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back().event, setting::email_low_credit);
  EXPECT_EQ(notices().back().subject, "Not enough credit to place the call");
  EXPECT_EQ(notices().back().body,
            "Not enough credit to place call from 201@pbx.example to 0891234567.\r\n");
  EXPECT_EQ(leg, 0);
  // A rated trunk without a matching rate refuses the call.
  EXPECT_TRUE(
      logged_as("No rate found for destination sip:+4940123456@sip.one.example;user=phone on trunk "
                "carrier1",
                log_app, 5, [&] { EXPECT_EQ(place("040123456"), 2); }));
}

TEST_F(place_call, caller_identity) {
  tables::trunks.set(t1, "bcp", "*67");
  tables::trunks.set(t1, "hpr", "{if clip true}id{fi clip true}");
  set_ext(caller, "block_cid", "true");
  // A blocking extension: prefix and privacy.
  ASSERT_EQ(place("0891234567"), 0);
  EXPECT_EQ(s(dialog().uri), "<sip:*67+49891234567@sip.one.example;user=phone>");
  EXPECT_EQ(s(dialog().privacy), "id");
  // An emergency number (the domain's e911 list): neither.
  ASSERT_EQ(place("112"), 0);
  EXPECT_EQ(s(dialog().uri), "<sip:112@sip.one.example;user=phone>");
  EXPECT_EQ(s(dialog().privacy), "");
  // clip "true" with priority "911": blocked, but without the prefix.
  set_ext(caller, "block_cid", "");
  tables::cobjs.set(call, "clip", "true");
  tables::cobjs.set(call, "priority", "911");
  ASSERT_EQ(place("0891234567"), 0);
  EXPECT_EQ(s(dialog().uri), "<sip:0891234567@sip.one.example;user=phone>");
  EXPECT_EQ(s(dialog().privacy), "id");

  // Secure only for a secure caller on a trunk that is not trusted.
  tables::cobjs.set(call, "clip", "");
  tables::legs.set(calling, "sec", "true");
  ASSERT_EQ(place("0891234567"), 0);
  EXPECT_EQ(dialog().secure, 1);
  EXPECT_EQ(column("sec"), "true");
  tables::trunks.set(t1, "trusted", "true");
  ASSERT_EQ(place("0891234567"), 0);
  EXPECT_EQ(dialog().secure, 0);
}

TEST_F(place_call, co_lines_and_failover) {
  int const l1 = make_co_line(t1, "line1");
  tables::colines.set(l1, "on", "line");
  tables::colines.set(l1, "ov", "1");
  ASSERT_EQ(place("0891234567"), 0);
  EXPECT_EQ(s(dialog().uri), "<sip:0891234567@sip.one.example;user=phone;line=1>");
  EXPECT_EQ(s(tables::colines.get(l1, "leg")), decimal(leg).c_str());
  EXPECT_EQ(outbound_standin_record.watcher_notices, std::vector<int>{co_line_account(l1)});
  tables::colines.set(l1, "leg", "");
  tables::colines.set(l1, "oh", "to");
  ASSERT_EQ(place("0891234567"), 0);
  EXPECT_EQ(s(dialog().to), "<sip:0891234567@pbx.example;user=phone;line=1>");
  EXPECT_EQ(s(dialog().uri), "<sip:0891234567@sip.one.example;user=phone>");

  // The only line is busy: no failover gives 4; "only_5xx" counts it as a
  // 500 and tries the next entry, with one failure notice.
  tables::trunks.set(t1, "send_email", "true");
  EXPECT_EQ(place("0891234567"), 4);
  EXPECT_EQ(leg, 0);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].event, 39);
  notices().clear();
  tables::trunks.set(t1, "failover", "only_5xx");
  ASSERT_EQ(place("0891234567"), 0);
  EXPECT_EQ(column("trunk"), decimal(t2).c_str());
  EXPECT_EQ(column("prio"), "20");
  ASSERT_EQ(notices().size(), 2u);
  EXPECT_EQ(notices()[0].event, 39);
  EXPECT_EQ(notices()[1].event, setting::email_trunk_failover);
  EXPECT_EQ(notices()[1].subject, "Trunk carrier1@pbx.example failed with status 500");
}

TEST_F(place_call, loopback_local_and_refusals) {
  add_entry(plan, 1, "-", "900*", "");
  add_entry(plan, 2, "+", "2xx", "\\1");
  add_entry(plan, 3, "*", "04*", "+494*");
  int const other = make_domain("other.example", "49", "40");
  make_account(other, "+494012345");
  tables::cobjs.set(call, "diversion", "<sip:301@pbx.example>");
  tables::legs.set(calling, "sec", "true");

  ASSERT_EQ(place("04012345"), 0);
  EXPECT_EQ(column("trunk"), "lo");
  EXPECT_EQ(column("cr"), "04012345");
  EXPECT_EQ(column("number"), "04012345");
  EXPECT_EQ(column("prio"), "");
  std::vector<std::string> const loopback = {
      "Domain=" + std::to_string(d),
      "CallID=call-id-1",
      "Trunk=0",
      "OtherSide=dialog-7",
      "Secure=true",
      "URI=<sip:+494012345@other.example;user=phone>",
      "From=\"Ann Lee\" <sip:+4930555201@pbx.example>;tag=1",
      "To=<sip:+494012345@other.example;user=phone>",
      "OutboundProxy=sip:loopback",
      "PAI=\"Ann Lee\" <sip:201@pbx.example>",
      "Diversion=<sip:301@pbx.example>",
      "CodecLock=false",
  };
  EXPECT_EQ(start_dialog_lines(dialog()), loopback);

  // A local extension: rung through its registrations, or 4.
  int const target = make_account(d, "202");
  EXPECT_TRUE(
      logged_as("Could not start call to extension 202 because there is no registration "
                "or the extension is busy",
                log_app, 5, [&] { EXPECT_EQ(place("202"), 4); }));
  int const reg = tables::registrations.create_row(false);
  tables::registrations.set(reg, "tuser", decimal(target));
  tables::registrations.set(reg, "date",
                            rtimestamp(rtimestamp::now().ns() + sec_to_ns(60)).to_hex());
  ASSERT_EQ(place("202"), 0);
  ASSERT_EQ(outbound_standin_record.registration_calls.size(), 1u);
  std::vector<str> const rung = {decimal(call),
                                 decimal(calling),
                                 tables::cobjs.get(call, "from"),
                                 tables::cobjs.get(call, "to"),
                                 decimal(caller),
                                 decimal(target)};
  EXPECT_EQ(outbound_standin_record.registration_calls[0], rung);
  EXPECT_EQ(s(tables::legs.get(leg, "reg")), decimal(reg).c_str());
  outbound_calls_hooks busy = outbound_calls_hook.installed();
  busy.account_has_free_line = [](int, int, int) { return 0; };
  outbound_calls_hook.install(busy);
  EXPECT_EQ(place("202"), 4);

  // Another kind of local account: handed to its application.
  make_account(d, "250", "hunts");
  EXPECT_EQ(place("250"), 5);
  ASSERT_EQ(outbound_standin_record.account_routings.size(), 1u);
  EXPECT_EQ(s(outbound_standin_record.account_routings[0][3]), "sip:250@pbx.example");
  // An unknown local name, and no plan at all.
  EXPECT_EQ(place("299"), 1);  // not an account, and no later entry matches
  tables::cobjs.set(call, "dialplan", "");
  EXPECT_EQ(place("0891234567"), 1);
  tables::cobjs.set(call, "dialplan", decimal(plan));

  // Forbidden destinations and extensions without outbound permission.
  EXPECT_TRUE(
      logged_as("Destination 9001 is forbidden", log_app, 5, [&] { EXPECT_EQ(place("9001"), 6); }));
  for (char const* use : {"none", "mailbox"}) {
    set_ext(caller, "euse", use);
    EXPECT_TRUE(logged_as("Extension 201 has no permission for outbound calls", log_app, 5,
                          [&] { EXPECT_EQ(place("0891234567"), 6); }));
  }
  set_ext(caller, "euse", "noreg");
  EXPECT_EQ(place("0891234567"), 0);
  EXPECT_TRUE(outbound_standin_record.start_dialogs.size() == 1u);
}

}  // namespace
}  // namespace vantrel
