// Reset, ReplicateDomains and LyncUpdate as texts, and instance ids.
#include "engine_control/system_messages.h"

#include <gtest/gtest.h>

#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/dispatch.h"
#include "engine_control/queues.h"
#include "foundation/address.h"
#include "tests/config/config_test_util.h"
#include "tests/engine_control/soap_test_util.h"

namespace vantrel {
namespace {

using testing_soap::s;

struct control_scope {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  control_scope() {
    set_setting_defaults();
    declare_tables();
    clear_soap_queues();
  }
  ~control_scope() { clear_soap_queues(); }
};

str bytes(std::initializer_list<int> list) {
  str out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

TEST(engine_control_system, format_uuid_vectors) {
  struct row {
    str input;
    char const* uuid;
  } const rows[] = {
      {bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
       "00010203-0405-4607-8809-0a0b0c0d0e0f"},
      {str(static_cast<unsigned char>(0xff), 16), "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {str(static_cast<unsigned char>(0), 16), "00000000-0000-4000-8000-000000000000"},
      // Only the first 16 bytes count; fewer give nothing.
      {str(static_cast<unsigned char>(0xff), 20), "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {str(static_cast<unsigned char>(0xff), 15), ""},
  };
  for (row const& r : rows) EXPECT_EQ(s(format_uuid(r.input)), r.uuid);
  str two = bytes({0x12, 0x34, 0x56});
  EXPECT_EQ(s(uuid_hex_group(two, 0x0FFF, 0x4000)), "4234");
  EXPECT_EQ(two.length(), 1);
}

TEST(engine_control_system, reset_and_replicate_domains_texts) {
  control_scope scope;
  post_reset();
  EXPECT_NE(s(take_request_text()).find("<sns:Reset></sns:Reset>"), std::string::npos);

  table& domains = tables::domains;
  table& aliases = tables::domain_alias;
  int const d1 = domains.create_row(false);
  int const d2 = domains.create_row(false);
  domains.set(d1, "name", "a.example");
  domains.set(d2, "name", "b.example");
  struct alias_row {
    int domain;
    char const* name;
  } const rows[] = {{d2, "127.0.0.3"}, {d1, "[::1]"}, {d1, "a&b"}, {d1, "127.0.0.2"}};
  for (alias_row const& r : rows) {
    int const a = aliases.create_row(false);
    aliases.set(a, "domain", str(r.domain, 0));
    aliases.set(a, "name", r.name);
  }
  int const d3 = domains.create_row(false);
  str const body = replicate_domains_body();
  std::string const want = "<sns:ReplicateDomains><Domain><ID>" + std::to_string(d1) +
                           "</ID><Alias>[::1]</Alias><Alias>a&amp;b</Alias><Alias>127.0.0.2</Alias>"
                           "</Domain><Domain><ID>" + std::to_string(d2) +
                           "</ID><Alias>127.0.0.3</Alias></Domain><Domain><ID>" +
                           std::to_string(d3) + "</ID></Domain></sns:ReplicateDomains>";
  EXPECT_EQ(s(body), want);
}

TEST(engine_control_system, replicate_domains_table) {
  domain_address_table t = read_replicate_domains(
      "<Domain><ID>4</ID><Alias>192.0.2.7</Alias><Alias>[2001:db8::1]</Alias>"
      "<Alias>pbx.example.com</Alias><Alias>0.0.0.0</Alias><Alias>::</Alias></Domain>"
      "<Other><ID>5</ID></Other>"
      "<Domain><Alias>192.0.2.8</Alias></Domain>"
      "<Domain><ID>0</ID><Alias>192.0.2.9</Alias></Domain>"
      "<Domain><ID>6</ID><Alias>192.0.2.1</Alias></Domain>"
      "<Domain><ID>6</ID><Alias>192.0.2.2</Alias></Domain>");
  ASSERT_EQ(t.size(), 2u);
  std::set<str> const want4 = {parse_ip_adr("192.0.2.7"), parse_ip_adr("2001:db8::1")};
  EXPECT_EQ(t[4], want4);
  EXPECT_EQ(t[4].begin()->length() + t[4].rbegin()->length(), 20);
  std::set<str> const want6 = {parse_ip_adr("192.0.2.2")};
  EXPECT_EQ(t[6], want6);
  EXPECT_TRUE(read_replicate_domains("").empty());
  EXPECT_TRUE(read_replicate_domains("<Nothing/>").empty());
}

TEST(engine_control_system, lync_update_round_trip) {
  control_scope scope;
  testing_soap::recording_readers readers;
  post_lync_update(3, "A & <B>", "alice@example.com", "CORP\\alice", "p<w&d", "10.0.0.1:5061",
                   "00010203-0405-4607-8809-0a0b0c0d0e0f", 1);
  str const text = take_request_text();
  EXPECT_EQ(testing_soap::xmllint_errors({text}), "");
  (void)handle_soap_request(text);
  ASSERT_EQ(readers.log.size(), 1u);
  EXPECT_EQ(readers.log[0].name, "LyncUpdate");
  lync_update_input const in = read_lync_update(readers.log[0].content);
  EXPECT_EQ(in.domain, 3);
  EXPECT_EQ(s(in.display_name), "A & <B>");
  EXPECT_EQ(s(in.user_name), "alice@example.com");
  EXPECT_EQ(s(in.auth_name), "CORP\\alice");
  EXPECT_EQ(s(in.password), "p<w&d");
  EXPECT_EQ(s(in.address), "10.0.0.1:5061");
  EXPECT_EQ(s(in.instance), "00010203-0405-4607-8809-0a0b0c0d0e0f");
  EXPECT_EQ(in.calls, 1);
  lync_update_input const empty = read_lync_update("");
  EXPECT_EQ(empty.domain, 0);
  EXPECT_EQ(empty.calls, 0);
  EXPECT_TRUE(empty.user_name.empty());
}

}  // namespace
}  // namespace vantrel
