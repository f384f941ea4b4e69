#include "sip/message/quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sip/message/shared_words.h"
#include "tests/sip/message/print_str.h"

namespace vantrel {
namespace {

TEST(sip_quoting, list_parameter_lookup) {
  struct row {
    char const* list;
    char const* name;
    char separator;
    char const* expected;
  } const rows[] = {
      // Digest fields: name in another case, an earlier quoted value holding the separator.
      {"Digest realm=\"a,b\", NONCE=\"xyz\", qop=auth", "nonce", ',', "xyz"},
      {"realm=\"a,b\", nonce=\"xyz\"", "realm", ',', "a,b"},
      // The item is named by everything before its last '=' outside quotes.
      {"a=1;b=x=y", "b", ';', ""},
      {"a=1;b=x=y", "b=x", ';', "y"},
      {"a=1;b=\"x=y\"", "b", ';', "x=y"},
      {" lr ; transport = tcp ", "transport", ';', "tcp"},
      {"a=1", "missing", ';', ""},
      // A backslash outside quotes does not open a quoted section.
      {"a=\\\";b=2", "b", ';', "2"},
      // An unbalanced quote makes the rest one quoted section.
      {"a=\"1;b=2", "b", ';', ""},
      {"x=\"esc \\\" q\";y=1", "x", ';', "esc \" q"},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(get_list_parameter(str(r.list), str(r.name), r.separator), str(r.expected)) << r.list << " " << r.name;
  }
}

// Several names read in one walk: each gets its first item, a missing one
// is emptied (whatever it held), and the walk goes on after a name found.
TEST(sip_quoting, several_list_parameters_in_one_walk) {
  str const list(
      "username=\"1000\", realm=\"a,b\", NONCE=\"n1\", uri=\"sip:pbx\", "
      "response=\"abc\", nonce=\"n2\"");
  std::string_view const names[] = {"response", "nonce", "username", "uri", "cnonce", "realm"};
  str values[6];
  values[4] = str("left over");
  get_list_parameters(list, names, values, 6, ',');
  char const* const expected[] = {"abc", "n1", "1000", "sip:pbx", "", "a,b"};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(values[i], str(expected[i])) << names[i];
    EXPECT_EQ(values[i], get_list_parameter(list, str(std::string(names[i])), ',')) << names[i];
  }
}

TEST(sip_quoting, list_elements) {
  EXPECT_EQ(get_list_element(str("a;b;c"), 1, ';'), str("b"));
  EXPECT_EQ(get_list_element(str("a;b;c"), 3, ';'), str(""));
  EXPECT_EQ(get_list_element(str(" \"x,y\" , z "), 0, ','), str("\"x,y\""));
  EXPECT_EQ(get_list_element(str(" \"x,y\" , z "), 1, ','), str("z"));
  EXPECT_EQ(get_list_element(str(""), 0, ','), str(""));
}

// A trimmed part is the same as trimming midstr's part, whatever the
// offsets (midstr clamps them), and it is a view of the text.
TEST(sip_quoting, trimmed_parts_match_trimmed_midstr) {
  str const text(" \t a b \r\n");
  struct row {
    int pos;
    int n;
  } const rows[] = {{0, 11}, {0, 99}, {-3, 6}, {2, 3}, {3, 1}, {0, 2}, {9, 5}, {11, 1}, {12, 1}, {4, 0}, {4, -2}};
  for (auto const& r : rows) {
    EXPECT_EQ(trim_lws(text, r.pos, r.n), trim_lws(text.midstr(r.pos, r.n))) << r.pos << "/" << r.n;
  }
  for (int pos : {-2, 0, 3, 5, 11, 20}) EXPECT_EQ(trim_lws_from(text, pos), trim_lws(text.midstr(pos))) << pos;
  EXPECT_EQ(trim_lws(text), str("a b"));
  EXPECT_TRUE(trim_lws(text, 1, 6).shares_buffer_with(text));
}

TEST(sip_quoting, quote_and_unquote) {
  EXPECT_EQ(quote_string(str("a\tb\r\"c\\")), str("\"a\\\tb\\\r\\\"c\\\\\""));
  EXPECT_EQ(quote_string(str("#[~ !")), str("\"#[~ !\""));
  EXPECT_EQ(quote_string(str("\x7f\xc3")), str("\"\\\x7f\\\xc3\""));
  EXPECT_EQ(quote_string_minimal(str("a\"b\\c\td")), str("\"a\\\"b\\\\c\td\""));
  EXPECT_EQ(unquote_string(str("\"say \\\"hi\\\" \\n\" rest")), str("say \"hi\" \\n"));
  EXPECT_EQ(unquote_string(str("\"open")), str("open"));
  EXPECT_EQ(unquote_string(str("bare")), str("bare"));
  // Round trip of arbitrary bytes through the quoting and the list reader.
  str nasty("a,b;c=\"d e\x01");
  EXPECT_EQ(get_list_parameter(str("k=") + quote_string_minimal(nasty) + str(";z=1"), str("k"), ';'), nasty);
}

TEST(sip_quoting, tokens) {
  EXPECT_EQ(is_token(str("")), 1);
  EXPECT_EQ(is_token(str("z9hG4bK-%41.!*_+`'~")), 1);
  EXPECT_EQ(is_token(str("a b")), 0);
  EXPECT_EQ(is_token(str("<urn>")), 0);
  EXPECT_EQ(is_token_char('"'), 0);
}

TEST(sip_shared_words, constants_and_reason_table) {
  // Copy on write: changing a copy leaves the constant alone.
  str copy = hdr_call_id;
  copy.set_char(0, 'X');
  EXPECT_EQ(hdr_call_id, str("Call-Id"));
  EXPECT_EQ(copy, str("Xall-Id"));
  // Words are kept exactly as written, spelling included.
  EXPECT_EQ(reason_black_listed_number, str("Black listed Number"));
  EXPECT_EQ(reason_call_transaction_does_not_exist, str("Call/Transaction Does Not Exist"));
  EXPECT_EQ(ct_text_plain_ascii, str("text/plain;charset=\"us-ascii\""));
  EXPECT_EQ(ch_backslash, str("\\"));
  EXPECT_EQ(anon_from, str("\"Anonymous\" <sip:anonymous@anonymous.invalid>"));
  EXPECT_EQ(ip6_loopback.length(), 16);
  EXPECT_EQ(ip6_loopback[15], 1);
  EXPECT_EQ(ip4_loopback[0], 127);
  // Every phrase of the table and the codes it is sent with.
  int with_codes = 0;
  for (int i = 0; i < reason_phrase_count; ++i) {
    EXPECT_FALSE(reason_phrases[i].phrase->empty());
    if (reason_phrases[i].codes[0]) ++with_codes;
  }
  EXPECT_EQ(reason_phrase_count, 28);
  EXPECT_EQ(with_codes, 23);
  EXPECT_EQ(reason_phrases[5].codes[1], 403);  // Authentication Required: 401, 403
}

}  // namespace
}  // namespace vantrel
