// The value tags of phone templates over fixture rows, one table per group:
// the phone's request, addresses and ports, the account, buttons, paging
// groups, time zone, settings, certificate and address book.
#include "provisioning/template_values.h"

#include <fstream>
#include <thread>

#include "config/setting_ids.h"
#include "crypto/cert_store.h"
#include "crypto/x509.h"
#include "foundation/address.h"
#include "foundation/xml.h"
#include "sip/registrar/control/accounts.h"
#include "net/interfaces.h"
#include "server/service_ports.h"
#include "server/timezone.h"
#include "tests/provisioning/template_fixture.h"
#include "tests/server/netns.h"
#include "web/server/dictionary.h"

namespace vantrel {
namespace {

using namespace testing_provisioning;
using testing_rows::decimal;
using testing_rows::set_ext;

str const loopback("\x7f\x00\x00\x01", 4);

struct tag_row {
  std::string text;
  int accounts;
  request_map request;
  std::string expected;
};

class template_values : public template_test {
 protected:
  void check(std::vector<tag_row> const& rows, char const* file = "t.cfg") {
    for (tag_row const& r : rows) {
      request_map request = r.request;
      if (!request.count(str("ip"))) request[str("ip")] = loopback;
      EXPECT_EQ(expand(r.text, r.accounts, request, file), r.expected) << r.text;
    }
  }
  static std::string read(std::string const& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(template_values, request_tags) {
  int const mac = tables::macs.create_row(false);
  tables::macs.set(mac, "adr", "0004F2ABCDEF");
  tables::macs.set(mac, "pass", "m4c-pass");
  check({
      {"{mac}", 0, {}, "000000000000"},
      {"{mac}", 0, {{"mac", "0004f2abcdef"}}, "0004f2abcdef"},
      {"{mac-hash}", 0, {{"mac", "0004f2abcdef"}}, "m4c-pass"},
      {"{mac-hash}", 0, {{"mac", "0004f2000000"}}, ""},
      {"{mac-hash}", 0, {}, ""},
      {"[{attribute model}]", 0, {{"model", "A&B"}}, "[A&B]"},
      {"[{attribute Model}]", 0, {{"model", "T46"}}, "[]"},
      {"{attribute-partial model 2}", 0, {{"model", "T46S"}}, "T4"},
      {"[{attribute-partial model 4}]", 0, {{"model", "T46S"}}, "[]"},
      {"[{attribute-partial model 1}]", 0, {}, "[]"},
      {"{attribute-match user-agent [0-9]+}", 0, {{"user-agent", "Phone 42.1"}}, "42"},
      {"[{attribute-match user-agent [0-9]+}]", 0, {{"user-agent", "Phone"}}, "[]"},
  });
}

TEST_F(template_values, addresses_without_listeners) {
  parameter("fw_full", "https://files.example/fw.bin");
  parameter("fw", "fw.bin");
  parameter("empty", "");
  parameter("tls_proxy", "TLS");
  ctrl_write_setting(setting::provision_domain_name, "true");
  ctrl_write_setting(setting::provredirect, "https://redirect.example:8443/p");
  // The phone's address matches no listener: the ports stay empty.
  check({
      {"{ip-adr}|{http-url}|{http-url /}|{https-url x/y}", 1, {},
       "example.com|http://example.com:/prov|http://example.com:/|https://example.com:/x/y"},
      {"{outbound-proxy tls_proxy}", 1, {}, "sip:example.com"},
      {"{ip-adr}", 0, {}, "redirect.example:8443/p"},
      {"{http-resource fw_full other}|{http-resource fw_full}", 0, {},
       "https://files.example/fw.bin|https://files.example/fw.bin"},
      {"{http-resource fw}|{http-resource fw firmware}|{http-resource empty}|{http-resource none}",
       0, {}, "http://redirect.example:8443/p:/prov/fw.bin|http://redirect.example:8443/p:/firmware/fw.bin||"},
  });
  ctrl_write_setting(setting::provredirect, "no-colon-here");
  check({{"{ip-adr}", 0, {}, "127.0.0.1"}});
  ctrl_write_setting(setting::provision_domain_name, "false");
  check({
      {"{ip-adr}", 1, {}, "127.0.0.1"},
      {"{sip-port TLS}", 1, {}, "0"},
  });
  // An IPv6 phone is told the address in brackets.
  str const v6 = parse_ip_adr(str("::1"));
  EXPECT_EQ(s(pbx_address(domain_, v6)), "[::1]");
}

// The web and LDAP listeners of a private namespace give the ports; an
// address text (not the binary address) once matched no listener.
TEST(template_values_ports, urls_carry_the_listener_ports) {
  testing_support::private_netns ns;
  if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
  testing_config::temp_workdir dir;
  std::thread worker([&] {
    ASSERT_TRUE(ns.enter_this_thread());
    testing_config::ctrl_lock lock;
    set_setting_defaults();
    declare_tables();
    init_ip(str());
    clear_pnp_catalogue();
    load_pnp_vendors("<plug-and-play><file name=\"t.cfg\"><pattern>t.cfg</pattern></file></plug-and-play>");
    int const row = tables::pnp_parms.create_row(false);
    tables::pnp_parms.set(row, "name", "fw");
    tables::pnp_parms.set(row, "value", "fw.bin");
    ctrl_write_setting(setting::ip_http_port, "127.0.0.1:18080");
    ctrl_write_setting(setting::ip_https_port, "127.0.0.1:18443");
    ctrl_write_setting(setting::ip_ldap_port, "127.0.0.1:12389");
    http_set_port();
    std::map<str, str> const phone{{str("ip"), loopback}};
    auto expand = [&](char const* text) {
      return testing_config::s(expand_pnp_template(text, "t.cfg", "", {}, phone, 1));
    };
    EXPECT_EQ(expand("{http-url}|{https-url /}|{ldap-port}|{http-resource fw}"),
              "http://127.0.0.1:18080/prov|https://127.0.0.1:18443/|12389|"
              "http://127.0.0.1:18080/prov/fw.bin");
    // On port 80 the resource URL leaves the port out.
    ctrl_write_setting(setting::ip_http_port, "127.0.0.1:80");
    http_set_port();
    EXPECT_EQ(expand("{http-resource fw x}"), "http://127.0.0.1/x/fw.bin");
    // An IPv6 phone: no listener of that family.
    std::map<str, str> const v6{{str("ip"), parse_ip_adr(str("::1"))}};
    EXPECT_EQ(testing_config::s(expand_pnp_template("{ldap-port}.", "t.cfg", "", {}, v6, 1)), ".");
    ctrl_write_setting(setting::ip_http_port, "");
    ctrl_write_setting(setting::ip_https_port, "");
    ctrl_write_setting(setting::ip_ldap_port, "");
    http_set_port();
    clear_pnp_catalogue();
  });
  worker.join();
}

TEST_F(template_values, account_tags) {
  int const a = accounts_[0];
  set_ext(a, "password", "sip-pw");
  set_ext(a, "web_pass", "web-pw");
  set_ext(a, "mb_pin", "1234");
  set_ext(a, "lines", "2");
  set_ext(a, "buddies", "102  103");
  set_ext(a, "presence", "104");
  set_ext(a, "first_name", "Ann");
  set_ext(a, "display_name", "Lee");
  set_ext(a, "lang_web", "de");
  tables::users.set(a, "param1", "p-one");
  tables::users.set(a, "param3", "p<3>");
  tables::domains.set(domain_, "mb_prefix", "*97");
  tables::domains.set(domain_, "prov_user", "admin");
  tables::domains.set(domain_, "prov_pass", "admin-pw");
  tables::domains.set(domain_, "prov_pin", "9999");
  bool found = false;
  dict_find(str("phone"), str("hello"), str("de"), true, found) = "Hallo";
  std::string const webhash = testing_config::run_command(
      "python3 -c \"import hashlib; print(hashlib.md5(b'101:web-pw').hexdigest(), end='')\"");
  ASSERT_EQ(webhash.size(), 32u) << webhash;
  tables::domains.set(domain_, "lang_tones", "fr");
  std::string const id = s(decimal(a));
  std::string const display = s(get_display_name(a));
  ASSERT_NE(display.find("Ann"), std::string::npos) << display;
  check({
      {"{account}|{id}|{domain}|{display-name}", 1, {}, "101|" + id + "|example.com|" + display},
      {"{password}|{sip-pass}|{web-pass}|{pin}|{lines}", 1, {}, "sip-pw|sip-pw|web-pw|1234|2"},
      {"{webhash}", 1, {}, webhash},
      {"{parameter1}|{parameter2}|{parameter3}", 1, {}, "p-one||p<3>"},
      {"{mwicallback}|{admin-user}|{admin-pass}|{admin-pin}", 1, {}, "*97101|admin|admin-pw|9999"},
      {"{language}|{lng phone#hello}", 1, {}, "de|Hallo"},
      {"{starcode mb_prefix}", 1, {}, "*97"},
      {"{buddy 1}|{buddy 2}|{buddy 3}|{buddy 0}|{presence 1}", 1, {},
       "sip:102@example.com|sip:103@example.com|||sip:104@example.com"},
      {"{enum extension lang_web English de=Deutsch}", 1, {}, "Deutsch"},
      {"{use-account 2}{enum extension lang_web English de=Deutsch}", 2, {}, "English"},
      {"{enum Extension LINES none 1=one 2=two+lines%21}", 1, {}, "two lines!"},
      {"{enum extension lang_web none d%65=Deutsch%3Dde}", 1, {}, "Deutsch=de"},
      {"{enum domain lang_tones none fr=French+tones}", 1, {}, "French tones"},
      {"{enum domain prov_user none admin=is-admin}", 1, {}, "is-admin"},
      {"[{enum users param1 x p-one=y}]", 1, {}, "[]"},
      // Without an account every one of them vanishes.
      {"[{account}{password}{webhash}{enum extension lines x}{buddy 1}{lines}]", 0, {}, "[]"},
  });
  // The display name escaped in an XML file, the third parameter too.
  set_ext(a, "display_name", "L&e");
  std::string const raw = s(get_display_name(a));
  ASSERT_NE(raw.find("L&e"), std::string::npos) << raw;
  check({{"{display-name}|{parameter3}|{starcode mb_prefix}", 1, {},
          s(xml_escape(str(raw.c_str()))) + "|p&lt;3&gt;|*97"}},
        "t.xml");
  check({{"{display-name}", 1, {}, raw}});
}

TEST_F(template_values, button_tags) {
  int const a = accounts_[0];
  int const watched = accounts_[1];
  set_ext(watched, "first_name", "Bob");
  set_ext(watched, "display_name", "Ray");
  int const hunt = testing_rows::make_account(domain_, "600", "hunts");
  int const profile = tables::button_lists.create_row(false);
  tables::button_lists.set(profile, "user", decimal(a));
  int number = 0;
  auto button = [&](char const* type, char const* parameter = "", char const* label = "",
                    int user = 0) {
    int const row = tables::buttons.create_row(false);
    tables::buttons.set(row, "profile", decimal(profile));
    tables::buttons.set(row, "number", decimal(++number));
    tables::buttons.set(row, "type", type);
    tables::buttons.set(row, "parameter", parameter);
    tables::buttons.set(row, "label", label);
    tables::buttons.set(row, "user", user ? decimal(user) : str());
    return number;
  };
  static char const* const types[] = {"shared", "extension", "long", "flag", "park", "record",
                                      "dnd", "login", "intercom", "speed", "redirect", "blf",
                                      "blf1", "blf2", "queue", "mwi", "cell"};
  for (char const* type : types) {
    int const n = button(type, "p");
    std::string const text = "{button " + std::to_string(n) + "}";
    EXPECT_EQ(expand(text, 1), "button " + std::to_string(n)) << type;
  }
  int const priv = button("private", "x");
  int const none = button("none", "x");
  int const foreign = button("custom", "a b");
  int const bare = button("custom");
  int const lamp = button("blf", "102", "", watched);
  int const labelled = button("blf1", "103", "Boss", watched);
  int const unknown_user = button("blf2", "109", "", 9999);
  int const group = button("blf", "600", "", hunt);
  int const speed = button("speed", "5551234");
  auto n = [](int v) { return std::to_string(v); };
  std::vector<tag_row> const rows = {
      {("{button " + n(priv) + "}|{button " + n(none) + "}|{button 999}"), 1, {}, "line||"},
      {("{button " + n(foreign) + "}|{button " + n(bare) + "}"), 1, {}, "custom a b|custom"},
      {("{blf " + n(lamp) + "}|{blf-label " + n(lamp) + "}|{blf " + n(speed) + "}"), 1, {},
       "102|" + s(get_display_name(watched)) + "|"},
      {("{blf-label " + n(labelled) + "}|{blf-label " + n(unknown_user) + "}|{blf-label " +
        n(speed) + "}"),
       1, {}, "Boss|109|"},
      {("{blf-type " + n(lamp) + " group ext}|{blf-type " + n(group) + " group ext}|{blf-type " +
        n(speed) + " group ext}"),
       1, {}, "ext|group|"},
      {("{enum_button " + n(speed) + " no+key blf=Lamp speed=Speed+dial}|{enum_button 999 no+key "
        "speed=x}|{enum_button " + n(lamp) + " no+key speed=x  blf=Lamp}"),
       1, {}, "Speed dial|no key|Lamp"},
      // if_button writes when the button exists and is not of the type;
      // ifn_button when it is missing or of the type.
      {("{if_button " + n(speed) + " speed}A{fi_button}{if_button " + n(speed) +
        " blf}B{fi_button}{if_button 999 blf}C{fi_button}D"),
       1, {}, "BD"},
      {("{ifn_button " + n(speed) + " blf}A{fin_button}{ifn_button " + n(speed) +
        " speed}B{fin_button}{ifn_button 999 blf}C{fin_button}"),
       1, {}, "BC"},
      {("[{button " + n(speed) + "}{blf " + n(lamp) + "}]"), 0, {}, "[]"},
  };
  check(rows);
}

TEST_F(template_values, paging_groups) {
  auto group = [&](char const* name, char const* mode, char const* ip, char const* ext) {
    int const account = testing_rows::make_account(domain_, name, "hoots");
    int const row = tables::users.get(account, "id").to_int();
    tables::hoots.set(row, "mode", mode);
    tables::hoots.set(row, "ip", ip);
    tables::hoots.set(row, "ext", ext);
    tables::hoots.set(row, "display", name);
  };
  group("g0", "multicast", "239.1.1.1:5555", "");
  group("unicast", "unicast", "239.9.9.9:9", "");
  group("g1", "multicast", "239.1.1.2:6666", "200-299 1*1");
  group("g2", "multicast", "239.1.1.3:7777", "200-299");
  group("g3", "multicast", "239.1.1.4:8888", "*");
  check({
      {"{multicast-adr 0}|{multicast-port 0}|{multicast-adrport 0}|{multicast-size 0}|"
       "{multicast-name 0}",
       1, {}, "239.1.1.1|5555|239.1.1.1:5555|20|g0"},
      {"{multicast-adr 1}|{multicast-name 1}", 1, {}, "239.1.1.2|g1"},
      // The third group refuses 101: nothing, though the fourth would do.
      {"[{multicast-adr 2}]|{multicast-adr 3}", 1, {}, "[]|239.1.1.4"},
      {"[{multicast-name -1}{multicast-adr 4}]{multicast-adr x}", 1, {}, "[]239.1.1.1"},
      {"[{multicast-adr 0}]", 0, {}, "[]"},
  });
}

TEST_F(template_values, time_zone_settings_and_address_book) {
  read_timezones();
  set_ext(accounts_[0], "tz", "Pacific/Honolulu");
  std::string const offset = s(get_parameter("Pacific/Honolulu", "gmt-offset", "127.0.0.1"));
  ASSERT_FALSE(offset.empty());
  ctrl_write_setting(setting::sys_name, "A&B");
  ctrl_write_setting(setting::email_pass, "mail-secret");
  ctrl_write_setting(setting::pw_pass, "pw-secret");
  ctrl_write_setting(setting::provpass, "prov-secret");
  ctrl_write_setting(setting::random, "random-secret");
  ctrl_write_setting(setting::cdr_queue_size, "77");  // the last slot
  int const entry = tables::adrbook.create_row(false);
  tables::adrbook.set(entry, "domain", decimal(domain_));
  tables::adrbook.set(entry, "first", "Jo");
  tables::adrbook.set(entry, "name", "O'Neil");
  tables::adrbook.set(entry, "number", "+15551234");
  tables::adrbook.set(entry, "speed", "*12");
  check({
      {"{tz gmt-offset}", 1, {}, offset},
      {"[{tz   gmt-offset  }]", 0, {}, "[]"},
      {"{global SYS_NAME}|{global email_pass}|{global pw_pass}|{global provpass}|{global random}|"
       "{global nosuch}|{global cdr_queue_size}",
       0, {}, "A&amp;B||||||77"},
      {"{adrbook-start}{adrbook-first-name}|{adrbook-last-name}|{adrbook-name}|{adrbook-speed}|"
       "{adrbook-number}{adrbook-end}",
       1, {}, "Jo|O&apos;Neil|Jo O&apos;Neil|12|+15551234"},
  }, "t.xml");
}

TEST_F(template_values, certificate_of_the_domain_issuer) {
  certificate_store::init();
  EXPECT_EQ(expand("[{certificate}]", 1), "[]");  // no issuer in the store
  std::string const data = VANTREL_TEST_DATA "/crypto/";
  ASSERT_FALSE(certificate_store::import("domain", "example.com", read(data + "server_chain.pem").c_str(),
                                         read(data + "server_key.pem").c_str())
                   .empty());
  str_list const names =
      get_certificate_names(get_certificate("domain", "example.com").get_chain_issuer(), str());
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(s(names.front()), "Vantrel Test Root");
  ASSERT_FALSE(certificate_store::import("server", names.front(), read(data + "root.pem").c_str(), "")
                   .empty());
  std::string const base64 = expand("{certificate}", 1);
  EXPECT_EQ(base64.find('\n'), std::string::npos);
  std::ofstream(workdir_.path + "/cert.b64") << base64;
  std::string const der_hex = testing_config::run_command(
      "python3 -c \"import base64; print(base64.b64decode(open('" + workdir_.path +
      "/cert.b64').read()).hex(), end='')\"");
  std::string const stored = s(get_certificate("server", names.front()).get_cert().front());
  std::string expected_hex;
  for (unsigned char c : stored) {
    char buffer[3];
    snprintf(buffer, sizeof buffer, "%02x", c);
    expected_hex += buffer;
  }
  EXPECT_EQ(der_hex, expected_hex);
  certificate_store::remove("server", names.front());
  certificate_store::remove("domain", "example.com");
}

}  // namespace
}  // namespace vantrel
