// Generated provisioning files: which template is read, what the log shows
// (cut at 2 KB, secrets masked), what is saved where (size limit, one copy
// per account, safe names only), log files, and the built-in templates.
#include "provisioning/generated_files.h"

#include <sys/stat.h>

#include <fstream>

#include "config/setting_ids.h"
#include "foundation/log.h"
#include "tests/provisioning/template_fixture.h"
#include "web/server/file_store.h"

namespace vantrel {

void register_provisioning_files(void (*add)(char const* name, unsigned char* data, int length));

namespace {

using namespace testing_provisioning;
using testing_rows::decimal;
using testing_rows::set_ext;

// One log entry: "<level> <message>" and its extra text.
struct logged_entry {
  std::string line;
  std::string extra;
};

std::vector<logged_entry> take_entries() {
  std::vector<logged_entry> out;
  log_mutex.lock("take_entries", __LINE__);
  for (auto const& e : get_global_log().entries)
    out.push_back({std::to_string(e.level) + " " + std::string(e.message.view()),
                   std::string(e.extra.view())});
  log_mutex.unlock("take_entries", __LINE__);
  testing_config::start_log_capture();
  return out;
}

logged_entry const* find_line(std::vector<logged_entry> const& entries, std::string const& line) {
  for (auto const& e : entries)
    if (e.line == line) return &e;
  return nullptr;
}

class generated_files : public template_test {
 protected:
  void SetUp() override {
    template_test::SetUp();
    load_pnp_vendors(
        "<plug-and-play><file name=\"l.txt\"><pattern>l.txt</pattern><log>true</log></file>"
        "</plug-and-play>");
    (void)take_entries();
  }

  // A web-file override: system-wide, or the account's (with its domain).
  void template_row(char const* name, std::string const& content, int account = 0) {
    int const row = tables::webpages.create_row(false);
    tables::webpages.set(row, "name", name);
    tables::webpages.set(row, "content", str(content.c_str()));
    if (account) {
      tables::webpages.set(row, "domain", decimal(domain_));
      tables::webpages.set(row, "user", decimal(account));
    }
  }

  std::string generate(int accounts, char const* file = "t.cfg", request_map request = {}) {
    return s(generate_pnp_file(first(accounts), file, request));
  }

  bool saved(std::string const& path) const {
    struct stat st;
    return ::stat((workdir_.path + "/" + path).c_str(), &st) == 0;
  }
  std::string saved_text(std::string const& path) const {
    std::ifstream in(workdir_.path + "/" + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(generated_files, log_shows_the_first_2k) {
  ctrl_write_setting(setting::tftp_log, "false");
  struct row {
    int size;
    char const* message;
    size_t shown;
  } const rows[] = {{2047, "8 Generated PnP file:", 2047}, {2048, "8 Generated PnP file (first 2K):", 2048},
                    {5000, "8 Generated PnP file (first 2K):", 2048}};
  for (row const& r : rows) {
    tables::webpages.clear();
    template_row("t.cfg", std::string(r.size, 'a'));
    EXPECT_EQ(generate(1).size(), static_cast<size_t>(r.size));
    auto const entries = take_entries();
    logged_entry const* e = find_line(entries, r.message);
    ASSERT_NE(e, nullptr) << r.size;
    EXPECT_EQ(e->extra, std::string(r.shown, 'a')) << r.size;
    EXPECT_NE(find_line(entries, "8 PnP: Using the credentials of 101@example.com for file t.cfg"),
              nullptr);
  }
  EXPECT_FALSE(saved("generated"));
}

TEST_F(generated_files, saved_copies_by_size_and_account) {
  ctrl_write_setting(setting::tftp_log, "true");
  template_row("t.cfg", std::string(pnp_save_limit, 'b'));
  // One copy per bound account, in the account's folder, mode 0600.
  EXPECT_EQ(generate(2, "t.cfg", {{"filename", "phone-0004f2.cfg"}}).size(),
            static_cast<size_t>(pnp_save_limit));
  for (char const* path : {"generated/example.com/101/phone-0004f2.cfg",
                           "generated/example.com/102/phone-0004f2.cfg"}) {
    EXPECT_EQ(saved_text(path).size(), static_cast<size_t>(pnp_save_limit)) << path;
    struct stat st;
    ASSERT_EQ(::stat((workdir_.path + "/" + path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  EXPECT_FALSE(saved("generated/example.com/103"));
  // One byte more: sent, not saved.
  tables::webpages.clear();
  template_row("t.cfg", std::string(pnp_save_limit + 1, 'c'));
  (void)take_entries();
  EXPECT_EQ(generate(1).size(), static_cast<size_t>(pnp_save_limit + 1));
  EXPECT_NE(find_line(take_entries(), "5 Did not write file t.cfg because size 262144 is too big:"),
            nullptr);
  EXPECT_FALSE(saved("generated/example.com/101/t.cfg"));
  // Without accounts there is nothing to save under.
  tables::webpages.clear();
  template_row("t.cfg", "small");
  EXPECT_EQ(generate(0), "small");
  auto const entries = take_entries();
  EXPECT_NE(find_line(entries, "7 No need to write t.cfg to file system"), nullptr);
  for (auto const& e : entries) EXPECT_EQ(e.line.find("credentials"), std::string::npos) << e.line;
}

// The phone's "filename" once went into the path unchecked; with a log
// file it also chose the content.
TEST_F(generated_files, unsafe_names_stay_inside_generated) {
  ctrl_write_setting(setting::tftp_log, "true");
  template_row("t.cfg", "content");
  for (char const* name : {"../../x", "/etc/x", ".hidden", "a:b"}) {
    EXPECT_EQ(generate(1, "t.cfg", {{"filename", name}}), "content") << name;
    EXPECT_EQ(saved_text("generated/example.com/101/t.cfg"), "content") << name;
    ::remove((workdir_.path + "/generated/example.com/101/t.cfg").c_str());
  }
  EXPECT_FALSE(saved("x"));
  EXPECT_FALSE(saved("generated/x"));
  (void)take_entries();
  (void)generate(1, "t.cfg", {{"filename", "../a\nforged line"}});
  EXPECT_NE(find_line(take_entries(), "5 PnP: File name _.._a_forged line refused, saving as t.cfg"),
            nullptr);
  // Names of domains and accounts are one folder each.
  int const odd = testing_rows::make_account(testing_rows::make_domain("../up"), "..");
  EXPECT_EQ(s(generate_pnp_file({odd}, "t.cfg", {})), "content");
  EXPECT_EQ(saved_text("generated/_.._up/_../t.cfg"), "content");
  struct row {
    char const* name;
    char const* safe;
  } const rows[] = {{"", "_"},          {"..", "_.."},   {".hidden", "_.hidden"}, {"a/b\\c:d", "a_b_c_d"},
                    {"tab\there", "tab_here"}, {"example.com", "example.com"}};
  for (row const& r : rows) EXPECT_EQ(s(path_safe_name(r.name)), r.safe) << r.name;
}

TEST_F(generated_files, templates_by_account_and_log_files_by_body) {
  ctrl_write_setting(setting::tftp_log, "false");
  template_row("t.cfg", "system {account}");
  template_row("t.cfg", "own {account}", accounts_[0]);
  template_row("l.txt", "template");
  EXPECT_EQ(generate(1), "own 101");
  EXPECT_EQ(generate(0), "system ");
  EXPECT_EQ(s(generate_pnp_file({accounts_[1]}, "t.cfg", {})), "system 102");
  // A log file is what the phone sent, template or not.
  EXPECT_EQ(generate(1, "l.txt", {{"body", "boot log"}}), "boot log");
  EXPECT_EQ(generate(1, "l.txt"), "");
  EXPECT_EQ(generate(1, "unknown.cfg"), "");
}

// The log once showed every password the file held.
TEST_F(generated_files, log_never_shows_a_secret) {
  ctrl_write_setting(setting::tftp_log, "false");
  set_ext(accounts_[0], "password", "sip-secret-1");
  set_ext(accounts_[0], "web_pass", "web-secret-2");
  set_ext(accounts_[0], "mb_pin", "493817");
  set_ext(accounts_[1], "password", "sip-secret-3");
  tables::domains.set(domain_, "prov_pass", "admin-secret-4");
  tables::domains.set(domain_, "prov_pin", "558213");
  int const mac = tables::macs.create_row(false);
  tables::macs.set(mac, "adr", "0004F2ABCDEF");
  tables::macs.set(mac, "pass", "mac-secret-5");
  parameter("p_pw", "{password}");
  template_row("t.cfg",
               "user={account}\npass={password}\nsip={sip-pass}\nweb={web-pass}\npin={pin}\n"
               "hash={webhash}\nadmin={admin-pass}/{admin-pin}\nmac={mac-hash}\n"
               "{loop-start}line{lc}={account}:{password}\n{loop-end}inc={parameter p_pw}\n"
               "{password-start}{password}{password-end}\n");
  std::string const file = generate(2, "t.cfg", {{"mac", "0004f2abcdef"}});
  std::vector<std::string> secrets = {"sip-secret-1", "web-secret-2", "493817", "sip-secret-3",
                                      "admin-secret-4", "558213", "mac-secret-5"};
  for (auto const& secret : secrets) EXPECT_NE(file.find(secret), std::string::npos) << secret;
  size_t const at = file.find("hash=") + 5;
  secrets.push_back(file.substr(at, 32));
  auto const entries = take_entries();
  logged_entry const* e = find_line(entries, "8 Generated PnP file:");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->extra,
            "user=101\npass=****\nsip=****\nweb=****\npin=****\nhash=****\nadmin=****/****\n"
            "mac=****\nline1=101:****\nline2=102:****\ninc=****\n****\n");
  std::string all;
  for (auto const& entry : entries) all += entry.line + "\n" + entry.extra + "\n";
  for (auto const& secret : secrets) EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

// The built-in generic templates over one, two and ten accounts with
// buttons, a paging group and an address book; the XML files are well-formed.
TEST_F(generated_files, built_in_templates) {
  register_provisioning_files(register_built_in_file);
  clear_pnp_catalogue();
  load_pnp_vendors(read_web_file("pnp.xml"));
  ctrl_write_setting(setting::tftp_log, "false");
  std::vector<int> accounts = first(5);
  for (int i = 0; i < 5; i++)
    accounts.push_back(testing_rows::make_account(domain_, ("10" + std::to_string(6 + i)).c_str()));
  for (int a : accounts) {
    set_ext(a, "password", "pw&<\"'>");
    set_ext(a, "first_name", "Tom & Jerry");
  }
  int const profile = tables::button_lists.create_row(false);
  tables::button_lists.set(profile, "user", decimal(accounts[0]));
  char const* const buttons[][3] = {{"blf", "102", "<b>Boss</b>"}, {"speed", "5551234", ""},
                                    {"none", "", ""}, {"custom", "a&b", ""}};
  for (int i = 0; i < 4; i++) {
    int const row = tables::buttons.create_row(false);
    tables::buttons.set(row, "profile", decimal(profile));
    tables::buttons.set(row, "number", decimal(i + 1));
    tables::buttons.set(row, "type", buttons[i][0]);
    tables::buttons.set(row, "parameter", buttons[i][1]);
    tables::buttons.set(row, "label", buttons[i][2]);
  }
  int const paging = testing_rows::make_account(domain_, "800", "hoots");
  int const hoot = tables::users.get(paging, "id").to_int();
  tables::hoots.set(hoot, "mode", "multicast");
  tables::hoots.set(hoot, "ip", "239.0.0.1:5000");
  for (int i = 0; i < 3; i++) {
    int const row = tables::adrbook.create_row(false);
    tables::adrbook.set(row, "domain", decimal(domain_));
    tables::adrbook.set(row, "first", "A&B");
    tables::adrbook.set(row, "name", ("Entry " + std::to_string(i)).c_str());
    tables::adrbook.set(row, "number", ("+1555000" + std::to_string(i)).c_str());
    tables::adrbook.set(row, "speed", ("*" + std::to_string(i)).c_str());
  }
  bool const have_xmllint = system("command -v xmllint >/dev/null 2>&1") == 0;
  auto well_formed = [&](std::string const& text) {
    if (!have_xmllint) return true;
    std::ofstream(workdir_.path + "/check.xml") << text;
    return system(("xmllint --noout " + workdir_.path + "/check.xml").c_str()) == 0;
  };
  auto count = [](std::string const& text, std::string const& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  request_map const request{{"mac", "0004f2abcdef"}, {"ip", str("\x7f\x00\x00\x01", 4)}};
  for (size_t n : {1u, 2u, 10u}) {
    std::vector<int> const items(accounts.begin(), accounts.begin() + n);
    std::string const xml = s(generate_pnp_file(items, "generic-mac.xml", request));
    EXPECT_EQ(count(xml, "<account index="), n) << xml;
    EXPECT_EQ(count(xml, "<key index="), 3u) << xml;
    EXPECT_EQ(count(xml, "<entry name=\"A&amp;B Entry"), 3u) << xml;
    EXPECT_NE(xml.find("<phone mac=\"0004f2abcdef\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<paging address=\"239.0.0.1\" port=\"5000\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("dialplan=\"default\""), std::string::npos) << xml;
    EXPECT_TRUE(well_formed(xml)) << xml;
    std::string const cfg = s(generate_pnp_file(items, "generic-mac.cfg", request));
    EXPECT_EQ(count(cfg, ".user="), n) << cfg;
    EXPECT_NE(cfg.find("account.1.password=pw&<\"'>\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("key.1=button 1\nkey.2=button 2\npaging"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("directory.3=A&B Entry 2;+15550002\n"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find('{'), std::string::npos) << cfg;
  }
  std::string const common = s(generate_pnp_file({}, "generic.xml", request));
  EXPECT_NE(common.find("/prov/generic-0004f2abcdef.xml"), std::string::npos) << common;
  EXPECT_TRUE(well_formed(common)) << common;
}

}  // namespace
}  // namespace vantrel
