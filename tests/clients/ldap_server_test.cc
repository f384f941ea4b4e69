// The LDAP directory server: BER reading and writing, bind, the four
// sources of a search and their filters, StartTLS, and hostile input, over
// a web connection accepted on a loopback listener.
#include "clients/ldap_server.h"

#include <unistd.h>

#include "admin/install.h"
#include "config/setting_ids.h"
#include "foundation/log.h"
#include "tests/clients/ldap_test_util.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/server/web_test_util.h"

namespace vantrel {
namespace {

using namespace testing_ldap;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::set_ext;

std::string bytes(str const& v) { return std::string(v.view()); }
str raw(std::string const& v) { return str(v.data(), static_cast<int>(v.size())); }

TEST(ldap_ber, reads_elements_by_their_length_form) {
  struct row {
    const char* what;
    std::string buffer;
    ber_result result;
    int content_length;  // when complete
  };
  std::string const big(300, 'x');
  std::string const huge(70000, 'y');
  row const rows[] = {
      {"short form",
       std::string("\x04\x03"
                   "abc"
                   "rest",
                   9),
       ber_result::complete, 3},
      {"0x81",
       std::string("\x04\x81\x03"
                   "abc",
                   6),
       ber_result::complete, 3},
      {"0x82", std::string("\x04\x82\x01\x2c", 4) + big, ber_result::complete, 300},
      {"0x84", std::string("\x04\x84\x00\x00\x01\x2c", 6) + big, ber_result::complete, 300},
      {"0x80 gives length 0", std::string("\x04\x80", 2), ber_result::complete, 0},
      {"content missing", std::string("\x30\x05\x02\x01", 4), ber_result::incomplete, 0},
      {"length bytes missing", std::string("\x30\x82\x01", 3), ber_result::incomplete, 0},
      {"tag alone", std::string("\x30", 1), ber_result::incomplete, 0},
      {"five length bytes", std::string("\x30\x85\x00\x00\x00\x00\x01\x00", 8), ber_result::invalid,
       0},
      {"0x87", std::string("\x30\x87", 2), ber_result::invalid, 0},
      {"length beyond 64 KiB", std::string("\x30\x84\xff\xff\xff\xff", 6), ber_result::invalid, 0},
      {"65537 bytes", std::string("\x04\x83\x01\x00\x01", 5) + huge, ber_result::invalid, 0},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    str buffer = raw(r.buffer);
    int tag = -1;
    str content;
    EXPECT_EQ(ber_read(buffer, tag, content), r.result);
    if (r.result == ber_result::complete) {
      EXPECT_EQ(tag, r.buffer[0]);
      EXPECT_EQ(content.length(), r.content_length);
      EXPECT_EQ(bytes(buffer), r.buffer.substr(r.buffer.size() - buffer.length()));
      EXPECT_EQ(
          bytes(content),
          r.buffer.substr(r.buffer.size() - buffer.length() - r.content_length, r.content_length));
    } else {
      EXPECT_EQ(bytes(buffer), r.buffer) << "the buffer stays untouched";
    }
  }
}

TEST(ldap_ber, writes_lengths_and_message_ids_in_the_fewest_bytes) {
  struct row {
    int length;
    std::string head;
  };
  row const lengths[] = {{0, std::string("\x04\x00", 2)},
                         {127, "\x04\x7f"},
                         {128, "\x04\x81\x80"},
                         {255, "\x04\x81\xff"},
                         {256, std::string("\x04\x82\x01\x00", 4)},
                         {65535, "\x04\x82\xff\xff"},
                         {65536, std::string("\x04\x84\x00\x01\x00\x00", 6)}};
  for (row const& r : lengths) {
    str const e = ber_element(0x04, str('z', r.length));
    EXPECT_EQ(bytes(e.leftstr(static_cast<int>(r.head.size()))), r.head) << r.length;
    EXPECT_EQ(e.length(), static_cast<int>(r.head.size()) + r.length);
  }
  struct id_row {
    int64_t id;
    std::string content;
  };
  id_row const ids[] = {{1, "\x01"},
                        {127, "\x7f"},
                        {128, std::string("\x00\x80", 2)},
                        {300, "\x01\x2c"},
                        {65536, std::string("\x01\x00\x00", 3)}};
  for (id_row const& r : ids) {
    EXPECT_EQ(bytes(ber_integer(r.id)), r.content) << r.id;
    EXPECT_EQ(ber_integer_value(raw(r.content)), r.id);
  }
}

TEST(ldap_compare, lower_cases_both_sides_and_compares_bytes) {
  struct row {
    ldap_match kind;
    char const* value;
    char const* assertion;
    bool match;
  };
  row const rows[] = {
      {ldap_match::equal, "Smith", "smith", true},   {ldap_match::equal, "Smith", "smit", false},
      {ldap_match::prefix, "Archer", "ar", true},    {ldap_match::prefix, "Ar", "arc", false},
      {ldap_match::contains, "Archer", "CHE", true}, {ldap_match::contains, "x", "", true},
      {ldap_match::not_less, "b", "a", true},        {ldap_match::not_less, "a", "b", false},
      {ldap_match::not_greater, "a", "a", true},     {ldap_match::not_greater, "b", "a", false},
      {ldap_match::present, "x", "", true},          {ldap_match::present, "", "", false},
  };
  for (row const& r : rows) {
    EXPECT_EQ(ldap_compare(r.kind, str(r.value), str(r.assertion)), r.match)
        << r.value << " / " << r.assertion;
  }
}

TEST(ldap_budget, tests_the_clock_every_hundred_rows) {
  freeze_monotonic_clock_for_tests(true);
  rtimestamp const start = rtimestamp::now();
  int counter = 0;
  for (int i = 0; i < 99; i++) EXPECT_TRUE(ldap_search_budget(counter, start));
  advance_monotonic_clock_for_tests(150 * int64_t{1000000});
  EXPECT_FALSE(ldap_search_budget(counter, start)) << "row 100 after 150 ms";
  EXPECT_TRUE(ldap_search_budget(counter, start)) << "row 101 is not tested";
  freeze_monotonic_clock_for_tests(false);
}

// A domain "localhost" (country code 1) with extensions, address-book
// entries and contacts, and an LDAP connection accepted from a loopback
// client.
class ldap_server_test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_config::start_log_capture();
    // Rows of the tables read late or kept in memory outlive a fixture.
    for (table* t : {&tables::adrbook, &tables::synced_contacts, &tables::cells}) t->clear();
    domain = make_domain("localhost");
    tables::domains.set(domain, "country_code", "1");
    tables::domains.set(domain, "display", "Acme");
    other_domain = make_domain("other.example");
    ann = extension("100", "Ann", "Archer", "secret100");
    bob = extension("101", "Bob", "Baker", "");
    int const carl = extension("102", "Carl", "Cole", "x");
    tables::users.set(carl, "visible", "false");
    int const dora = extension("103", "Dora", "Dunn", "x");
    tables::users.set(dora, "disabled", "true");
    finn = extension("105", "Finn", "Ford", "secret105");
    set_ext(finn, "include_local", "false");
    make_account(domain, "800", "acds");
    int const cell = tables::cells.create_row(false);
    tables::cells.set(cell, "user", decimal(bob));
    tables::cells.set(cell, "number", "+12125551234");
    entry(tables::adrbook, ann, "Gina", "Green", "+12125550001", "");
    entry(tables::adrbook, bob, "Hank", "Hill", "+12125550009", "");
    entry(tables::adrbook, 0, "Ivy", "Irons", "+12125550002", "+12125550004");
    entry(tables::adrbook, 0, "Jo", "Smith", "7", "");
    entry(tables::adrbook, finn, "Liz", "Lane", "8", "");
    entry(tables::synced_contacts, ann, "Kim", "King", "555", "+12125550003");
    int const far = make_account(other_domain, "100");
    set_ext(far, "web_pass", "secret100");

    client = testing_web::connect_loopback(listener.port);
    id = testing_web::accept_web(listener, 0);
    ASSERT_NE(id, 0);
    http_connections[id].kind = 3;
  }
  void TearDown() override {
    if (client >= 0) close(client);
  }

  int extension(char const* name, char const* first, char const* last, char const* pass) {
    int const a = make_account(domain, name);
    set_ext(a, "first_name", first);
    set_ext(a, "display_name", last);
    set_ext(a, "web_pass", pass);
    return a;
  }
  void entry(table& rows, int user, char const* first, char const* name, char const* number,
             char const* mobile) {
    int const row = rows.create_row(false);
    rows.set(row, "domain", decimal(domain));
    rows.set(row, "user", user ? decimal(user) : str());
    rows.set(row, "first", first);
    rows.set(row, "name", name);
    rows.set(row, "number", number);
    rows.set(row, "mobile", mobile);
  }

  http_request& connection() { return http_connections[id]; }

  // Hands the bytes to the server as received input and returns what the
  // client got.
  std::vector<answer> send(str const& bytes) {
    connection().input += bytes;
    ldap_input(connection());
    for (int i = 0; i < 100 && connection().connection.output_pending(); i++) {
      push_output(connection());
      usleep(1000);
    }
    usleep(2000);
    return read_answers(testing_web::read_available(client));
  }
  int bind_as(char const* name, char const* password, int64_t message_id = 1) {
    auto const got = send(bind_request(message_id, str(name), str(password)));
    return got.size() == 1 && got[0].tag == 0x61 ? got[0].result_code() : -1;
  }
  std::vector<std::string> search(str const& filter,
                                  std::vector<std::string> const& attributes = {"cn"},
                                  int size_limit = 0) {
    auto const got = send(search_request(7, filter, attributes, size_limit));
    if (got.empty() || got.back().tag != 0x65) return {"(no searchResDone)"};
    return entry_names(got);
  }
  int times_logged(std::string const& line) {
    int n = 0;
    for (auto const& m : testing_config::logged_messages()) n += m == line;
    log_mutex.lock("times_logged", __LINE__);
    if (std::string(get_global_log().last_message.view()) == line)
      n += get_global_log().repeat_count;
    log_mutex.unlock("times_logged", __LINE__);
    return n;
  }

  testing_web::web_env env;
  testing_web::loopback_listener listener;
  int domain = 0;
  int other_domain = 0;
  int ann = 0;
  int bob = 0;
  int finn = 0;
  int client = -1;
  int id = 0;
};

TEST_F(ldap_server_test, binds_by_name_items_or_domain_backslash_user) {
  struct row {
    char const* name;
    char const* password;
    int code;
  };
  row const rows[] = {
      {"cn=100,dc=localhost", "secret100", 0},
      {"DC=localhost, CN=100", "secret100", 0},
      {" cN = \"100\" ,dc=\"localhost\"", "secret100", 0},
      {"localhost\\100", "secret100", 0},
      {"cn=100,dc=localhost", "wrong", 1},
      {"cn=100,dc=localhost", "SECRET100", 1},
      {"cn=101,dc=localhost", "", 1},   // empty password, also when web_pass is empty
      {"cn=100", "secret100", 1},       // read as DOMAIN\USER: no backslash
      {"cn=103,dc=localhost", "x", 1},  // disabled
      {"cn=800,dc=localhost", "", 1},   // no extension
      {"cn=999,dc=localhost", "secret100", 1},
  };
  for (row const& r : rows) {
    connection().account = 0;
    connection().domain = 0;
    EXPECT_EQ(bind_as(r.name, r.password), r.code) << r.name << " / " << r.password;
    EXPECT_EQ(connection().account, r.code == 0 ? ann : 0) << r.name;
    EXPECT_EQ(connection().domain, r.code == 0 ? domain : 0) << r.name;
  }
  // A failed bind keeps the earlier binding; a later one rebinds.
  ASSERT_EQ(bind_as("cn=100,dc=localhost", "secret100"), 0);
  EXPECT_EQ(bind_as("cn=105,dc=localhost", "nope"), 1);
  EXPECT_EQ(connection().account, ann);
  EXPECT_EQ(bind_as("localhost\\105", "secret105"), 0);
  EXPECT_EQ(connection().account, finn);
}

TEST_F(ldap_server_test, answers_with_the_message_id_and_unbind_with_a_bind_response) {
  for (int64_t message_id :
       {int64_t{1}, int64_t{127}, int64_t{128}, int64_t{300}, int64_t{65536}}) {
    auto const got = send(message(message_id, el(0x42, "")));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, message_id);
    EXPECT_EQ(got[0].tag, 0x61);
    EXPECT_EQ(got[0].result_code(), 0);
  }
  // Two messages in one read, a non-SEQUENCE and an unhandled operation
  // between them: both bind answers, nothing for the others.
  auto const got =
      send(bind_request(1, str("cn=100,dc=localhost"), str("secret100")) + el(0x04, "junk") +
           message(2, el(0x4A, "3")) + bind_request(3, str("cn=100,dc=localhost"), str("bad")));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, 1);
  EXPECT_EQ(got[1].id, 3);
  EXPECT_EQ(got[1].result_code(), 1);
}

TEST_F(ldap_server_test, search_before_bind_gets_no_answer) {
  auto const got = send(search_request(2, filter_and(str()), {"cn"}));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(testing_config::logged("LDAP request coming from a non-extension user id 0"));
}

TEST_F(ldap_server_test, filters_over_the_four_sources) {
  struct row {
    char const* what;
    bool as_finn;  // else bound as 100
    str filter;
    std::vector<std::string> names;
  };
  std::vector<std::string> const all_of_ann = {"Ann Archer", "Bob Baker", "Finn Ford", "Gina Green",
                                               "Ivy Irons",  "Jo Smith",  "Kim King"};
  row const rows[] = {
      {"empty and", false, filter_and(str()), all_of_ann},
      {"empty or", false, filter_or(str()), {}},
      {"present objectClass", false, present("objectClass"), {}},
      {"present cn", false, present("cn"), all_of_ann},
      {"equality on sn in other case", false, equal("sn", "smith"), {"Jo Smith"}},
      {"surname is sn", false, equal("surname", "SMITH"), {"Jo Smith"}},
      {"SN is no attribute", false, equal("SN", "smith"), {}},
      {"initial substring", false, substrings("cn", 0, "b"), {"Bob Baker"}},
      {"any substring", false, substrings("givenName", 1, "in"), {"Finn Ford", "Gina Green"}},
      {"empty initial", false, substrings("cn", 0, ""), {}},
      {"final substring", false, substrings("cn", 2, "er"), {}},
      {"extension number",
       false,
       substrings("telephoneNumber", 0, "10"),
       {"Ann Archer", "Bob Baker", "Finn Ford"}},
      {"address book in dialling form",
       false,
       equal("telephoneNumber", "2125550002"),
       {"Ivy Irons"}},
      {"contact number as stored", false, equal("telephoneNumber", "555"), {"Kim King"}},
      {"mobile of an extension as stored", false, equal("mobile", "+12125551234"), {"Bob Baker"}},
      {"not in dialling form", false, equal("mobile", "2125551234"), {}},
      {"company of extensions",
       false,
       equal("company", "acme"),
       {"Ann Archer", "Bob Baker", "Finn Ford"}},
      {"not",
       false,
       filter_not(substrings("cn", 0, "b")),
       {"Ann Archer", "Finn Ford", "Gina Green", "Ivy Irons", "Jo Smith", "Kim King"}},
      {"or of two",
       false,
       filter_or(equal("gn", "jo") + equal("sn", "king")),
       {"Jo Smith", "Kim King"}},
      {"greater or equal", false, greater_or_equal("sn", "j"), {"Kim King", "Jo Smith"}},
      {"approx is not served", false, el(0xA8, el(0x04, "cn") + el(0x04, "x")), {}},
      {"include_local false", true, filter_and(str()), {"Liz Lane", "Ivy Irons", "Jo Smith"}},
      {"nested 32 deep", false, nested_and(31, equal("sn", "smith")), {"Jo Smith"}},
      {"nested 40 deep", false, nested_and(39, equal("sn", "smith")), {}},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(r.as_finn ? bind_as("cn=105,dc=localhost", "secret105")
                        : bind_as("cn=100,dc=localhost", "secret100"),
              0);
    std::vector<std::string> got = search(r.filter);
    std::vector<std::string> want = r.names;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST_F(ldap_server_test, lists_in_source_order_with_the_requested_attributes) {
  ASSERT_EQ(bind_as("cn=100,dc=localhost", "secret100"), 0);
  auto const got = send(search_request(
      9, filter_or(equal("cn", "Bob Baker") + equal("sn", "irons") + equal("sn", "king")),
      {"cn", "CN", "*", "sn", "telephoneNumber", "mobile", "mobileTelephoneNumber", "company",
       "cn"}));
  ASSERT_EQ(got.size(), 4u);
  for (auto const& a : got) EXPECT_EQ(a.id, 9);
  EXPECT_EQ(got[0].entry_name(), "Bob Baker");
  EXPECT_EQ(got[0].attributes(),
            (std::vector<std::string>{"cn=Bob Baker", "sn=Baker", "telephoneNumber=101",
                                      "mobile=2125551234", "mobileTelephoneNumber=2125551234",
                                      "cn=Bob Baker"}));
  EXPECT_EQ(got[1].entry_name(), "Ivy Irons");
  EXPECT_EQ(got[1].attributes(),
            (std::vector<std::string>{"cn=Ivy Irons", "sn=Irons", "telephoneNumber=2125550002",
                                      "mobile=2125550004", "mobileTelephoneNumber=2125550004",
                                      "cn=Ivy Irons"}));
  EXPECT_EQ(got[2].entry_name(), "Kim King");
  EXPECT_EQ(got[2].attributes()[2], "telephoneNumber=555");
  EXPECT_EQ(got[2].attributes()[3], "mobile=2125550003");
  EXPECT_EQ(got[3].tag, 0x65);
  EXPECT_EQ(got[3].result_code(), 0);
  // "*" alone: entries with a name and no attributes.
  auto const bare = send(search_request(10, equal("sn", "smith"), {"*"}));
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_TRUE(bare[0].attributes().empty());
}

TEST_F(ldap_server_test, the_smaller_of_size_limit_and_setting_holds) {
  ASSERT_EQ(bind_as("cn=100,dc=localhost", "secret100"), 0);
  EXPECT_EQ(search(filter_and(str()), {"cn"}, 2).size(), 2u);
  ctrl_write_setting(setting::ldap_size_limit, "3");
  EXPECT_EQ(search(filter_and(str()), {"cn"}, 0).size(), 3u);
  EXPECT_EQ(search(filter_and(str()), {"cn"}, 5).size(), 3u);
}

TEST_F(ldap_server_test, filter_log_lines_come_once_per_candidate_or_search) {
  ASSERT_EQ(bind_as("cn=100,dc=localhost", "secret100"), 0);
  testing_config::start_log_capture();
  search(substrings("cn", 2, "er"));
  EXPECT_EQ(times_logged("LDAP substring request 2"), 7) << "one per candidate examined";
  testing_config::start_log_capture();
  search(nested_and(39, present("cn")));
  EXPECT_EQ(times_logged("LDAP: filter nested deeper than 32 levels matches nothing"), 1);
}

TEST_F(ldap_server_test, start_tls_answers_in_clear_and_drops_what_came_behind_it) {
  ASSERT_EQ(bind_as("cn=100,dc=localhost", "secret100"), 0);
  auto const other = send(start_tls_request(4, "1.2.3"));
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].tag, 0x78);
  EXPECT_EQ(other[0].result_code(), 1);
  EXPECT_EQ(bytes(other[0].diagnostic()), "Not Supported");
  EXPECT_EQ(connection().secure, 0);

  auto const got = send(start_tls_request(5) + search_request(6, filter_and(str()), {"cn"}));
  ASSERT_EQ(got.size(), 1u) << "the search behind the request is never answered in clear";
  EXPECT_EQ(got[0].id, 5);
  EXPECT_EQ(got[0].tag, 0x78);
  EXPECT_EQ(got[0].result_code(), 0);
  EXPECT_EQ(bytes(got[0].diagnostic()), "Ok");
  EXPECT_EQ(connection().secure, 1);
  ASSERT_NE(connection().tls, nullptr);
  EXPECT_TRUE(connection().input.empty());
  EXPECT_EQ(connection().account, ann) << "the binding stays";
}

TEST_F(ldap_server_test, hostile_input_ends_the_connection_or_waits) {
  struct row {
    char const* what;
    std::string input;
    bool closes;
  };
  row const rows[] = {
      {"length 0x84 FF FF FF FF", std::string("\x30\x84\xff\xff\xff\xff", 6), true},
      {"0x87", std::string("\x30\x87\x01\x02\x03\x04\x05\x06\x07", 9), true},
      {"65537 bytes declared", std::string("\x30\x83\x01\x00\x01", 5) + std::string(100, 'a'),
       true},
      {"truncated SEQUENCE", std::string("\x30\x10\x02\x01\x01", 5), false},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    connection().close_when_sent = 0;
    connection().input.clear();
    EXPECT_TRUE(send(raw(r.input)).empty());
    EXPECT_EQ(connection().close_when_sent, r.closes ? 1 : 0);
    EXPECT_EQ(connection().input.empty(), r.closes);
  }
  // A sub-filter longer than its and: the and ends there.
  connection().close_when_sent = 0;
  connection().input.clear();
  ASSERT_EQ(bind_as("cn=100,dc=localhost", "secret100"), 0);
  str const broken = str("\xA0\x04\xA3\x10\x04\x02", 6);
  EXPECT_EQ(search(broken).size(), 7u) << "an and with nothing readable in it matches";
}

}  // namespace
}  // namespace vantrel
