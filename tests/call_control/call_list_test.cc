// The call list page and the web-client call commands.

#include "call_control/call_list.h"

#include <stdio.h>

#include "foundation/file.h"
#include "tests/call_control/call_fixture.h"

namespace vantrel::testing_calls {
namespace {

int count_of(std::string const& text, std::string const& needle) {
  int n = 0;
  for (size_t p = 0; (p = text.find(needle, p)) != std::string::npos; p += needle.size()) n++;
  return n;
}

// The start tags python3's html.parser finds in the text, as "tag tag ...".
std::string parsed_tags(std::string const& html) {
  if (!save_file(str(html), str("list.html"))) return "unsaved";
  FILE* p = ::popen(
      "python3 -c 'import html.parser,sys\n"
      "class P(html.parser.HTMLParser):\n"
      "  tags=set()\n"
      "  def handle_starttag(self,t,a): P.tags.add(t+(\"\".join(\"[\"+k+\"]\" for k,v in a)))\n"
      "p=P(); p.feed(open(\"list.html\").read()); print(\" \".join(sorted(P.tags)))'",
      "r");
  if (p == nullptr) return "no python3";
  char buf[512] = {};
  size_t const got = fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  std::string out(buf, got);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(call_test, call_list_prints_every_row_and_escapes_every_value) {
  EXPECT_EQ(s(call_list_html()), "");  // no calls: empty text

  int const d = make_domain("pbx.example");
  int const bare = make_call(d, "bare@h");
  std::string const text = s(call_list_html());
  EXPECT_EQ(count_of(text, "<tr>"), 15);
  EXPECT_EQ(count_of(text, "\r\n"), 15);
  EXPECT_EQ(text.rfind("<tr><td colspan=\"2\">cobj=" + s(decimal(bare)) + " domain=" +
                           s(decimal(d)) + " cid=bare@h</td></tr>\r\n",
                       0),
            0u);
  EXPECT_NE(text.find("<tr><td colspan=\"2\">from=&#34;Ann&#34; &#60;sip:201@pbx.example&#62; "
                      "to=&#60;sip:202@pbx.example&#62;</td></tr>\r\n"),
            std::string::npos);

  // Peer text in columns the page prints: escaped wherever it appears.
  int const call = make_call(d, "<b>&\"");
  tables::cobjs.set(call, "from", "<b>&\"");
  tables::cobjs.set(call, "is", "<i>");
  tables::cobjs.set(call, "history", "first\r\n  second");
  int const leg = add_leg(call, "5", "<b>&\"");
  tables::legs.set(leg, "codec", "<b>&\"");
  tables::legs.set(leg, "source", "udp:<script>:5060");
  tables::legs.set(leg, "cell_leg", "alerting");
  int const orphan = create_leg(1, "6", "orphan@h", "", "", 9999, 0, 0);

  std::string const all = s(call_list_html());
  EXPECT_EQ(count_of(all, "<tr>"), 15 + 15 + 15);  // two calls, one leg; no orphan
  EXPECT_EQ(all.find("orphan@h"), std::string::npos);
  EXPECT_NE(all.find("cid=&#60;b&#62;&#38;&#34;</td>"), std::string::npos);
  EXPECT_NE(all.find("<tr><td colspan=\"2\">from=&#60;b&#62;&#38;&#34; to="), std::string::npos);
  EXPECT_NE(all.find("call id=&#60;b&#62;&#38;&#34;</td>"), std::string::npos);
  EXPECT_NE(all.find("secure= codec=&#60;b&#62;&#38;&#34;</td>"), std::string::npos);
  EXPECT_NE(all.find("<tr><td width=\"50\"></td><td>leg=" + s(decimal(leg)) + " reference=" +
                     s(decimal(call)) + " call port=5 call id="),
            std::string::npos);
  EXPECT_NE(all.find("<tr><td></td><td>cell leg=alerting</td></tr>\r\n"), std::string::npos);
  EXPECT_NE(all.find("ivr_state=&#60;i&#62;</td>"), std::string::npos);
  // Line breaks become line-break elements, blanks that begin a line stay.
  EXPECT_NE(all.find("history=first<br>\n&nbsp;&nbsp;second diversion="), std::string::npos);
  // Only the page's own elements: rows, cells, their two attributes and
  // the line breaks of escaped values.
  EXPECT_EQ(parsed_tags(all), "br td td[colspan] td[width] tr");
  EXPECT_TRUE(leg_exists(orphan));
}

TEST_F(call_test, make_call_finds_the_account_and_starts_a_click_to_dial_call) {
  int const d = make_domain("pbx.example");
  int const local = make_domain("localhost");
  int const ann = make_account(d, "201");
  int const bob = make_account(local, "bob");
  int const off = make_account(d, "203");
  tables::users.set(off, "disabled", "true");

  websocket_make_call("201@pbx.example", "202");
  websocket_make_call("bob", "+4930555");  // a bare user is looked up at "localhost"
  websocket_make_call("203@pbx.example", "202");  // disabled: nothing
  websocket_make_call("201@pbx.example", "");     // no destination: nothing
  websocket_make_call("nobody@pbx.example", "202");
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "start_c2d2_call|" + s(decimal(ann)) + "|201|202",
                         "start_c2d2_call|" + s(decimal(bob)) + "|bob|+4930555",
                     }));
}

TEST_F(call_test, clear_call_hands_the_call_of_a_known_call_id_to_the_web_action) {
  int const d = make_domain("pbx.example");
  int const call = make_call(d);
  int const primary = add_leg(call, "1", "known@h");
  add_leg(call, "2", "other@h");
  tables::cobjs.set(call, "type", "hunt");  // the stand-in leaves hunt calls to their owner

  websocket_clear_call("unknown@h");
  websocket_clear_call("");
  EXPECT_TRUE(calls().empty());
  websocket_clear_call("other@h");
  EXPECT_EQ(calls(), (std::vector<std::string>{"clear_web_call|" + s(decimal(call))}));
  EXPECT_TRUE(call_object_exists(call));
  EXPECT_EQ(s(tables::legs.get(primary, "state")), "");
}

}  // namespace
}  // namespace vantrel::testing_calls
