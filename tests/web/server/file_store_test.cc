// The file lookup through override rows, the web folder and the built-in
// store; the removal of override rows; the built-in files byte for byte;
// the help links.
#include "web/server/file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/timezone.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/help_links.h"
#include "web/server/text_helpers.h"

namespace vantrel {

// Generated from web/server/files/ by the build.
void register_web_server_files(void (*add)(char const* name, unsigned char* data, int length));

namespace {

using testing_config::logged;
using testing_config::read_bytes;
using testing_web::s;
using testing_web::write_file;

int override_row(char const* name, char const* domain, char const* user, char const* content) {
  int const row = tables::webpages.create_row(false);
  tables::webpages.set(row, "name", name);
  tables::webpages.set(row, "domain", domain);
  tables::webpages.set(row, "user", user);
  tables::webpages.set(row, "content", content);
  tables::webpages.set(row, "timestamp", str_format("row %d", str::arg_int(row)), true);
  return row;
}

// A built-in block in its stored form (each byte plus its offset).
template <size_t n>
void stored_form(unsigned char (&block)[n], std::string const& bytes) {
  for (size_t i = 0; i < bytes.size() && i < n; i++) {
    block[i] = static_cast<unsigned char>(static_cast<unsigned char>(bytes[i]) + (i % 256));
  }
}

std::string const bom = "\xEF\xBB\xBF";

TEST(web_server_file_store, lookup_order_and_refusals) {
  testing_web::web_env env;
  testing_config::start_log_capture();
  // Override rows: an account's (5, stored in domain 1), a domain's, the
  // system-wide one, an empty system-wide one, and a row whose name holds
  // "..".
  int const account_row = override_row("page.htm", "1", "5", "account 5");
  int const domain_row = override_row("page.htm", "1", "", "domain 1");
  int const system_row = override_row("page.htm", "", "", "system");
  int const empty_row = override_row("empty.htm", "", "", "");
  int const dotted_row = override_row("../dotdot.htm", "", "", "row of ..");
  // Disk files: one of its own, one hiding a built-in file, an empty one
  // that hides nothing, one with a byte-order mark, and one outside the web
  // folder that a ".." name would reach.
  write_file("html/disk.htm", "on disk");
  write_file("html/robots.txt", "disk robots");
  write_file("html/favicon.ico", "");
  write_file("html/bom.htm", bom + "marked");
  write_file("html/sub/x.htm", "below");
  write_file("pbx.xml", "<secret/>");
  write_file("html/../other.txt", "outside");
  // Built-in files of the test: one with a byte-order mark, one whose name
  // holds "..".
  static unsigned char marked[9];
  stored_form(marked, bom + "inside");
  register_built_in_file("marked.txt", marked, 9);
  static unsigned char dotted[5];
  stored_form(dotted, "built");
  register_built_in_file("../built.txt", dotted, 5);
  std::string const favicon =
      read_bytes(std::string(VANTREL_SOURCE_DIR) + "/web/server/files/favicon.ico");
  ASSERT_FALSE(favicon.empty());

  std::string const built_in_time = built_in_file_time;
  std::string const disk_time = "disk";  // the file's own modification time
  auto row = [](int id) { return "row " + std::to_string(id); };
  struct {
    char const* name;
    int domain;
    int account;
    std::string content;    // get_file2
    std::string read;       // read_web_file
    std::string timestamp;  // "" also means: the miss is logged
  } const cases[] = {
      {"page.htm", 1, 5, "account 5", "account 5", row(account_row)},
      {"page.htm", 2, 5, "account 5", "account 5", row(account_row)},  // any domain
      {"page.htm", 1, 0, "domain 1", "domain 1", row(domain_row)},
      {"page.htm", 2, 0, "system", "system", row(system_row)},  // not domain 1's
      {"page.htm", 0, 5, "system", "system", row(system_row)},  // an account needs a domain
      {"page.htm", 0, 0, "system", "system", row(system_row)},
      {"empty.htm", 1, 0, "", "", row(empty_row)},  // an empty row is found
      {"disk.htm", 0, 0, "on disk", "on disk", disk_time},
      {"sub/x.htm", 0, 0, "below", "below", disk_time},
      {"robots.txt", 0, 0, "disk robots", "disk robots", disk_time},
      {"favicon.ico", 0, 0, favicon, favicon, built_in_time},
      {"bom.htm", 0, 0, bom + "marked", "marked", disk_time},
      {"marked.txt", 0, 0, bom + "inside", "inside", built_in_time},
      {"../dotdot.htm", 0, 0, "row of ..", "row of ..", row(dotted_row)},
      {"../built.txt", 0, 0, "built", "built", built_in_time},
      {"../other.txt", 0, 0, "", "", ""},
      {"../pbx.xml", 0, 0, "", "", ""},
      {"sub/../../pbx.xml", 0, 0, "", "", ""},
      {"/etc/hostname", 0, 0, "", "", ""},
      {".hidden", 0, 0, "", "", ""},
      {"c:pbx.xml", 0, 0, "", "", ""},
      {"missing.htm", 3, 0, "", "", ""},
  };
  for (auto const& c : cases) {
    testing_config::start_log_capture();
    str timestamp("stale");
    EXPECT_EQ(s(get_file2(c.name, timestamp, c.domain, c.account)), c.content) << c.name;
    std::string want_time = c.timestamp;
    if (want_time == disk_time) {
      struct stat info {};
      EXPECT_EQ(stat((std::string("html/") + c.name).c_str(), &info), 0) << c.name;
      want_time = s(format_gmt_date(info.st_mtime));
    }
    EXPECT_EQ(s(timestamp), want_time) << c.name;
    EXPECT_EQ(logged(std::string("Web Server: File ") + c.name + " not found"), c.timestamp.empty())
        << c.name;
    timestamp = "stale";
    EXPECT_EQ(s(read_web_file(c.name, timestamp, c.domain, c.account)), c.read) << c.name;
    EXPECT_EQ(s(read_web_file(c.name, c.domain, c.account)), c.read) << c.name;
  }
  EXPECT_EQ(s(web_pages::get_file("page.htm")), "system");
  EXPECT_EQ(s(web_pages::get_file("page.htm", 1)), "domain 1");

  // What the page falls back to: with domain 0 no row at all, with a domain
  // its own row and then the system-wide one; a disk file as read.
  EXPECT_EQ(s(web_file_content("page.htm", 0)), "");
  EXPECT_EQ(s(web_file_content("page.htm", 1)), "domain 1");
  EXPECT_EQ(s(web_file_content("page.htm", 2)), "system");
  EXPECT_EQ(s(web_file_content("bom.htm", 0)), bom + "marked");
  EXPECT_EQ(s(web_file_content("marked.txt", 0)), "inside");
  EXPECT_EQ(s(web_file_content("robots.txt", 0)), "disk robots");

  // Removal deletes the most specific row that exists, and only that one.
  struct {
    int domain;
    int account;
    int deleted;
  } const removals[] = {
      {2, 6, 0},           // domain 2 has no row, and no fallback to the system's
      {1, 5, account_row},
      {1, 5, domain_row},  // the account has none left: the domain's goes
      {0, 0, system_row},
      {0, 0, 0},
  };
  int left = tables::webpages.size();
  for (auto const& r : removals) {
    delete_file("page.htm", r.domain, r.account);
    if (r.deleted) {
      EXPECT_FALSE(tables::webpages.has_row(r.deleted)) << r.domain << " " << r.account;
      left--;
    }
    EXPECT_EQ(tables::webpages.size(), left) << r.domain << " " << r.account;
  }
  EXPECT_TRUE(tables::webpages.has_row(empty_row));
  EXPECT_FALSE(std::filesystem::exists("webpages/" + std::to_string(system_row)));
}

TEST(web_server_file_store, safe_names) {
  struct {
    char const* name;
    int safe;
  } const cases[] = {
      {"page.htm", 1},     {"img/logo.gif", 1}, {" page.htm\r\n", 1}, {"c:", 1},
      {"", 0},             {" \t", 0},          {"/etc/passwd", 0},   {"\\x", 0},
      {".x", 0},           {"a/../b", 0},       {"a..b", 0},          {"c:x", 0},
      {"c:\\x", 0},
  };
  for (auto const& c : cases) EXPECT_EQ(is_safe_file_name(c.name), c.safe) << c.name;
  EXPECT_EQ(is_safe_file_name(str("a\0b", 3)), 0);
}

// Every file of the folder the build registers comes back byte for byte,
// also after the registration ran again.
TEST(web_server_file_store, built_in_files_come_back_byte_identical) {
  testing_web::web_env env;
  namespace fs = std::filesystem;
  fs::path const root = fs::path(VANTREL_SOURCE_DIR) / "web/server/files";
  auto check = [&] {
    int count = 0;
    for (auto const& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::string const name = fs::relative(e.path(), root).generic_string();
      std::string bytes = read_bytes(e.path().string());
      if (bytes.compare(0, 3, bom) == 0) bytes = bytes.substr(3);
      EXPECT_EQ(s(read_web_file(str(name))), bytes) << name;
      count++;
    }
    EXPECT_GE(count, 4);
    EXPECT_EQ(s(read_web_file("timezones.xml")), builtin_timezones_xml);
  };
  check();
  register_built_in_files();
  register_web_server_files(register_built_in_file);
  check();
}

TEST(web_server_help_links, keys_prefixes_and_reload) {
  testing_web::web_env env;
  help_links.clear();
  help_paths.clear();
  str const site = "https://www.pelkora.example/help/";
  // Never loaded: nothing without reload.
  EXPECT_EQ(s(help_link("getting_start_link", "", 0)), "");
  // The built-in list names no prefix: the product's help site.
  EXPECT_EQ(s(help_link("getting_start_link", "de", 1)), s(site) + "getting-started.html");
  EXPECT_EQ(s(help_link("getting_start_link", "", 0)), "getting-started.html");
  EXPECT_EQ(s(help_prefix("fr")), s(site));

  write_file("html/helplinks.txt",
             "# comment: not a key\r\n\r\n  k1 : page1.html \r\n"
             "path: http://de.example/h/ de\n"
             "path: http://first.example/\n"
             "path: http://en.example/ en\r\n"
             "k2::a:b\n"
             "novalue\n");
  struct {
    char const* key;
    char const* language;
    int reload;
    char const* want;
  } const cases[] = {
      {"k1", "de", 1, "http://de.example/h/page1.html"},
      {"k1", "fr", 1, "http://en.example/page1.html"},  // the later "en" line
      {"k1", "", 0, "page1.html"},
      {"k2", "en", 0, "a:b"},
      {"novalue", "en", 0, ""},
      {"getting_start_link", "en", 1, ""},  // the list was replaced
      {"comment", "en", 0, ""},
      {"path", "en", 0, ""},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(s(help_link(c.key, c.language, c.reload)), c.want) << c.key << " " << c.language;
  }
  EXPECT_EQ(help_paths.size(), 2u);
  help_links.clear();
  help_paths.clear();
}

}  // namespace
}  // namespace vantrel
