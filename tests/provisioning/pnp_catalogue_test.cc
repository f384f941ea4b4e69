// The plug-and-play catalogue: loading, name patterns, finding the file of
// a request, vendor parameters and the web server's recognition lists.
#include "provisioning/pnp_catalogue.h"

#include "sip/transport/plug_and_play.h"
#include "tests/provisioning/provisioning_fixture.h"
#include "web/server/dispatcher.h"

namespace vantrel {
namespace {

using namespace testing_provisioning;

class pnp_catalogue_test : public provisioning_test {
 protected:
  void SetUp() override {
    provisioning_test::SetUp();
    clear_pnp_catalogue();
  }
  void TearDown() override { clear_pnp_catalogue(); }

  struct found {
    std::string file;
    int credentials;
    std::string mac;
  };
  static found find(char const* name, char const* protocol, char const* agent = "") {
    int credentials = -1;
    str mac("unset");
    str const file = find_pnp_file(name, protocol, agent, credentials, mac);
    return {s(file), credentials, s(mac)};
  }
};

constexpr char const* catalogue = R"(<?xml version="1.0"?>
<plug-and-play>
  <file name="b-mac.cfg" encoding="xml">
    <Pattern>cfg############.xml</Pattern>
    <macpos>3</macpos>
    <protocol> http , HTTPS </protocol>
    <prefix>TRUE</prefix>
    <pnp-vendor>acme</pnp-vendor>
    <pnp-url>http://{ip}/prov/{mac}.xml</pnp-url>
  </file>
  <file name="a-any.cfg">
    <pattern>cfg????????????.xml</pattern>
    <protocol>tftp</protocol>
    <anonymous>true</anonymous>
  </file>
  <file name="c-agent.cfg">
    <pattern>phone.cfg</pattern>
    <user-agent>^Acme</user-agent>
    <anonymous>true</anonymous>
  </file>
  <file name="d-blank.cfg"><protocol>tftp</protocol></file>
  <prefix-user-agent>Acme</prefix-user-agent>
  <junk/>
</plug-and-play>)";

TEST(pnp_name_patterns, hex_marks_and_lengths) {
  struct row {
    char const* name;
    char const* pattern;
    bool match;
  };
  row const cases[] = {
      {"cfg0004f2AbCdEf.xml", "cfg############.xml", true},
      {"cfg0004f2abcdeg.xml", "cfg############.xml", false},
      {"cfg0004f2abcdef0.xml", "cfg############.xml", false},  // one byte longer
      {"cfg0004f2abcde.xml", "cfg############.xml", false},
      {"CFG0004f2abcdef.xml", "cfg############.xml", false},   // fixed bytes keep case
      {"a-z", "a?z", true},
      {"", "", true},
  };
  for (row const& c : cases) EXPECT_EQ(pnp_name_match(c.name, c.pattern), c.match) << c.name;
  for (int c = 0; c < 256; ++c) {
    bool const hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    EXPECT_EQ(is_hex_digit(c), hex) << c;
  }
}

TEST_F(pnp_catalogue_test, requests_find_their_file) {
  load_pnp_vendors(catalogue);
  ASSERT_EQ(pnp_entries().size(), 4u);
  pnp_catalogue_entry const& mac_file = pnp_entries().at(str("b-mac.cfg"));
  EXPECT_EQ(s(mac_file.encoding), "xml");
  EXPECT_EQ(s(mac_file.pattern), "cfg############.xml");
  EXPECT_EQ(mac_file.tftp, 0);
  EXPECT_EQ(mac_file.http, 1);
  EXPECT_EQ(mac_file.https, 1);
  struct row {
    char const* name;
    char const* protocol;
    char const* agent;
    char const* file;
    int credentials;
    char const* mac;
  };
  row const cases[] = {
      // Both "a-any" and "b-mac" match: "a-any" decides, refusing HTTP.
      {"cfg0004f2abcdef.xml", "http", "", "", 0, "unset"},
      {"cfg0004f2abcdef.xml", "tftp", "", "a-any.cfg", 0, ""},
      // A non-hex byte fails "b-mac" but "?" takes it.
      {"cfg0004f2abcdeg.xml", "tftp", "", "a-any.cfg", 0, ""},
      {"phone.cfg", "http", "Acme-100 1.0", "c-agent.cfg", 0, ""},
      {"phone.cfg", "http", "Zeta", "", -1, "unset"},
      {"phone.cfg", "tftp", "", "", -1, "unset"},  // TFTP has no user agent
      {"phone.cfg", "HTTP", "Acme", "", 0, "unset"},
      {"", "tftp", "", "", -1, "unset"},  // an empty pattern is never found
  };
  for (row const& c : cases) {
    found const f = find(c.name, c.protocol, c.agent);
    EXPECT_EQ(f.file, c.file) << c.name << " " << c.protocol;
    EXPECT_EQ(f.credentials, c.credentials) << c.name << " " << c.protocol;
    EXPECT_EQ(f.mac, c.mac) << c.name << " " << c.protocol;
  }

  // Without the "a-any" entry the MAC entry answers with the upper-case MAC.
  load_pnp_vendors(R"(<plug-and-play><file name="a-any.cfg"/></plug-and-play>)");
  found const f = find("cfg0004f2abcdef.xml", "https");
  EXPECT_EQ(f.file, "b-mac.cfg");
  EXPECT_EQ(f.credentials, 1);
  EXPECT_EQ(f.mac, "0004F2ABCDEF");
  // The reload kept the entries it did not name, but rebuilt the lists.
  EXPECT_EQ(pnp_entries().size(), 4u);
  EXPECT_TRUE(provisioning_name_patterns.empty());
  EXPECT_TRUE(tftp_user_agent_words.empty());
}

TEST_F(pnp_catalogue_test, lists_of_the_web_server_and_the_engine) {
  load_pnp_vendors(catalogue);
  ASSERT_EQ(provisioning_name_patterns.size(), 1u);
  EXPECT_EQ(provisioning_name_patterns.begin()->first, 19);
  EXPECT_EQ(tftp_user_agent_words.count(str("Acme")), 1u);
  std::vector<pnp_entry> view;
  pnp_catalogue(view);
  ASSERT_EQ(view.size(), 4u);
  EXPECT_EQ(s(view[1].vendor), "acme");
  EXPECT_EQ(s(view[1].url), "http://{ip}/prov/{mac}.xml");
  // Another root changes nothing.
  load_pnp_vendors("<catalogue><file name=\"z\"><pattern>z</pattern></file></catalogue>");
  load_pnp_vendors("not xml");
  EXPECT_EQ(pnp_entries().size(), 4u);
  EXPECT_EQ(provisioning_name_patterns.size(), 1u);
}

TEST_F(pnp_catalogue_test, vendor_parameters_and_active_rows) {
  // "kept" exists already; "early" comes before any vendor element.
  int const kept = tables::pnp_parms.create_row(false);
  tables::pnp_parms.set(kept, "name", "kept");
  tables::pnp_parms.set(kept, "value", "mine");
  load_pnp_vendors(R"(<plug-and-play><file name="f">
      <parameter name="early"><display>Early one</display></parameter>
      <parameter name="kept"><value>theirs</value><display>Kept</display></parameter>
      <vendor>acme</vendor>
      <parameter name="volume"><value>5</value><display>Volume</display><value>7</value></parameter>
      <parameter name="hidden"><value>1</value></parameter>
      <parameter><display>No name</display></parameter>
    </file></plug-and-play>)");
  EXPECT_TRUE(testing_config::has_line(log_lines(), "2 No vendor specified for parameter Early one"));
  EXPECT_EQ(tables::pnp_parms.find("name", "early"), 0);
  EXPECT_EQ(tables::pnp_parms.find("name", "hidden"), 0);
  EXPECT_EQ(s(tables::pnp_parms.get(kept, "value")), "mine");
  EXPECT_EQ(s(tables::pnp_parms.get(kept, "active")), "true");
  int const volume = tables::pnp_parms.find("name", "volume");
  ASSERT_NE(volume, 0);
  EXPECT_EQ(s(tables::pnp_parms.get(volume, "value")), "7");
  EXPECT_EQ(s(tables::pnp_parms.get(volume, "vendor")), "acme");
  EXPECT_EQ(s(tables::pnp_parms.get(volume, "active")), "true");
  EXPECT_EQ(tables::pnp_parms.size(), 2);

  // A second catalogue names only "volume": "kept" turns inactive, stays.
  load_pnp_vendors(R"(<plug-and-play><file name="g"><vendor>acme</vendor>
      <parameter name="volume"><display>Volume</display></parameter></file></plug-and-play>)");
  EXPECT_EQ(s(tables::pnp_parms.get(kept, "active")), "false");
  EXPECT_EQ(s(tables::pnp_parms.get(volume, "active")), "true");
  EXPECT_EQ(s(tables::pnp_parms.get(volume, "value")), "7");
  EXPECT_EQ(tables::pnp_parms.size(), 2);
}

// The built-in catalogue serves a generic vendor's files.
TEST_F(pnp_catalogue_test, built_in_catalogue_loads) {
  load_pnp_vendors(testing_config::read_bytes(std::string(VANTREL_SOURCE_DIR) +
                                              "/provisioning/catalogue_files/pnp.xml")
                       .c_str());
  found const common = find("generic.xml", "tftp");
  EXPECT_EQ(common.file, "generic.xml");
  EXPECT_EQ(common.credentials, 0);
  found const own = find("generic-0004f2abcdef.xml", "https");
  EXPECT_EQ(own.file, "generic-mac.xml");
  EXPECT_EQ(own.mac, "0004F2ABCDEF");
  EXPECT_EQ(find("generic-0004f2abcdef.xml", "tftp").file, "");
  EXPECT_EQ(find("generic-log-0004f2abcdef.txt", "http").mac, "0004F2ABCDEF");
  EXPECT_NE(tables::pnp_parms.find("name", "generic_dial_plan"), 0);
}

}  // namespace
}  // namespace vantrel
