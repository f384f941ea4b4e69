// The configuration backup and restore: the tar header reader, the writer as
// GNU tar sees it, archives written by GNU tar, hostile archives (refused
// with the working folder unchanged), the round trip of every persistent
// table, the size limit and the default configuration.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "config/backup.h"
#include "config/hooks.h"
#include "config/schema.h"
#include "config/settings.h"
#include "config/tar_file.h"
#include "config_test_util.h"
#include "foundation/file.h"
#include "foundation/format.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing_config::ctrl_lock;
using testing_config::logged;
using testing_config::read_bytes;
using testing_config::run_command;
using testing_config::s;
using testing_config::start_log_capture;
using testing_config::temp_workdir;

void write_all(std::string const& path, std::string const& data) {
  fs::create_directories(fs::path(path).parent_path().empty() ? fs::path(".")
                                                             : fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

str join(std::vector<str> const& pieces) {
  str out;
  for (str const& p : pieces) out += p;
  return out;
}

// Every entry below the folder: path -> content ("<dir>" for folders,
// "-> target" for links), so that two snapshots compare byte for byte.
std::map<std::string, std::string> snapshot(std::string const& root = ".") {
  std::map<std::string, std::string> out;
  for (auto const& e : fs::recursive_directory_iterator(root)) {
    std::string const p = e.path().string();
    if (e.is_symlink()) {
      out[p] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[p] = "<dir>";
    } else {
      out[p] = read_bytes(p);
    }
  }
  return out;
}

int restarts = 0;
void count_restart() { restarts++; }

// A header block as a test writes it by hand: name, length field, type.
std::string header(std::string const& name, std::string const& length, char type) {
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(124, length.size(), length);
  h[156] = type;
  return h;
}

std::string member(std::string const& name, std::string const& data, char type = '0') {
  char length[12];
  std::snprintf(length, sizeof length, "%011o", static_cast<unsigned>(data.size()));
  std::string out = header(name, length, type) + data;
  out.append((512 - data.size() % 512) % 512, '\0');
  return out;
}

std::string end_blocks() { return std::string(1024, '\0'); }

class backup : public ::testing::Test {
 protected:
  backup() {
    // The working folder is a sub-folder, so that "../" stays inside the
    // test's own folder.
    EXPECT_EQ(mkdir("w", 0700), 0);
    EXPECT_EQ(chdir("w"), 0);
    start_log_capture();
    restarts = 0;
    server_core_hook.install({.restart_pbx = count_restart});
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    declare_rates_table();
    declare_outbounds_table();
  }
  ~backup() override { server_core_hook.reset(); }

  // A small configuration: settings file, a domain with an account, a
  // recording and an audio folder that the backup leaves out.
  void small_configuration() {
    ctrl_write_registry(setting::sys_name, "backup-test", true);
    int const d = tables::domains.create_row(false);
    tables::domains.set(d, "name", "example.com", true);
    int const u = tables::users.create_row(false);
    tables::users.set(u, "domain", str_format("%d", str::arg_int(d)));
    tables::users.set(u, "type", "extensions", true);
    write_all("recordings/msg1.wav", std::string(1025, 'w'));
    write_all("recordings/sub/name1.wav", "name");
    write_all("recordings/empty.wav", "");
    write_all("recordings/with blank.wav", "blank");
    write_all("audio_en/bi_1.wav", "prompt");
  }

  temp_workdir dir;
  ctrl_lock lock;
};

// ---- the header reader ----------------------------------------------------------------------------

TEST_F(backup, header_cases) {
  struct header_case {
    char const* what;
    std::string block;
    bool zero_block;
    char const* name;
    int64_t length;
  };
  std::string const n99(99, 'n');
  std::string const n98(98, 'n');
  header_case const cases[] = {
      {"octal digits", header("a.wav", "00000001750", '0'), false, "a.wav", 1000},
      {"leading blanks", header("a.wav", "       1750", '0'), false, "a.wav", 1000},
      {"trailing blank counts as 0", header("a.wav", "0000000175 ", '0'), false, "a.wav", 1000},
      {"zero byte in the length", header("a.wav", std::string("000000017\0000", 11), '0'), false,
       "a.wav", -1},
      {"letter in the length", header("a.wav", "0000000x750", '0'), false, "a.wav", -1},
      {"98-byte name", header(n98, "00000000001", '0'), false, n98.c_str(), 1},
      {"99-byte name", header(n99, "00000000001", '0'), false, "", -1},
      {"blank in the name", header("a b", "00000000001", '0'), false, "", -1},
      {"byte 128 or more", header("caf\xc3\xa9", "00000000001", '0'), false, "", -1},
      {"zero block", std::string(512, '\0'), true, "", -1},
      {"short zero remainder", std::string(511, '\0'), false, "", -1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    tar_header_fields const h = read_tar_header(str(c.block.data(), static_cast<int>(c.block.size())));
    EXPECT_EQ(h.zero_block, c.zero_block);
    EXPECT_EQ(s(h.name), c.name);
    if (!h.name.empty()) {
      EXPECT_EQ(h.length, c.length);
    }
  }
}

TEST_F(backup, restore_refusals_by_member) {
  struct restore_case {
    char const* what;
    std::string archive;
    char const* log;
    bool restored;
  };
  restore_case const cases[] = {
      {"zero blocks only", end_blocks(), "Configuration: Successfully loaded configuration", true},
      {"empty regular member", member("users/1.xml", ""), "This is not a tar file users/1.xml", false},
      {"type flag zero byte (old archives: a file)", member("users/1.xml", "x", '\0') + end_blocks(),
       "Configuration: Successfully loaded configuration", true},
      {"type flag of a hard link", member("users/1.xml", "", '1'), "This is not a tar file users/1.xml",
       false},
      {"link member", member("users/1.xml", "", '2'), "This is not a tar file users/1.xml", false},
      {"folder with a length", member("users/", "x", '5'), "This is not a tar file users/", false},
      {"folder without the slash", member("users", "", '5'), "This is not a tar file users", false},
      {"invalid length", header("users/1.xml", "0000000x750", '0') + end_blocks(),
       "Configuration: Invalid length 0000000x750", false},
      {"short tail", member("users/1.xml", "<row/>") + std::string(100, '\0'),
       "Configuration: This is not a tar file", false},
      {"garbage", std::string(2048, 'g'), "Configuration: This is not a tar file", false},
      {"cut short", member("users/1.xml", std::string(2000, 'r')).substr(0, 1000),
       "Member users/1.xml runs past the end of the archive", false},
      {"absolute name", member("/tmp/evil.xml", "x") + end_blocks(),
       "Member /tmp/evil.xml lies outside the working folder", false},
      {"climbing name", member("users/../../evil.xml", "x") + end_blocks(),
       "Member users/../../evil.xml lies outside the working folder", false},
      {"bare ..", member("../", "", '5') + end_blocks(), "Member ../ lies outside the working folder",
       false},
  };
  write_all("users/7.xml", "<row/>");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    start_log_capture();
    restarts = 0;
    auto const before = snapshot();
    bool const ok = restore_config_tar(str(c.archive.data(), static_cast<int>(c.archive.size())));
    EXPECT_EQ(ok, c.restored);
    EXPECT_TRUE(logged(c.log)) << c.log;
    EXPECT_EQ(restarts, c.restored ? 1 : 0);
    if (!c.restored) {
      EXPECT_EQ(snapshot(), before);
    }
  }
  // An empty upload changes nothing.
  EXPECT_FALSE(restore_config_tar(str()));
  EXPECT_TRUE(logged("Configuration: No tar file specified"));
}

// ---- the writer -----------------------------------------------------------------------------------

TEST_F(backup, writer_pads_and_gnu_tar_reads_it) {
  tar_file tar;
  ASSERT_TRUE(tar.add_file("a", str('x', 1024)));
  EXPECT_EQ(tar.bytes(), 512 + 1024);  // no padding
  ASSERT_TRUE(tar.add_file("b", str('y', 1025)));
  EXPECT_EQ(tar.bytes(), 512 + 1024 + 512 + 1025 + 511);
  ASSERT_TRUE(tar.add_directory("d"));
  std::vector<str> pieces;
  ASSERT_TRUE(tar.finish(pieces));
  str const archive = join(pieces);
  ASSERT_EQ(archive.length() % 512, 0);
  EXPECT_EQ(s(archive.midstr(100, 8)), std::string("0100644\0", 8));
  EXPECT_EQ(s(archive.midstr(108, 16)), std::string("0000764\0" "0000144\0", 16));
  EXPECT_EQ(archive[156], '0');
  EXPECT_EQ(archive[155], ' ');
  write_all("w.tar", s(archive));
  std::string const listing = run_command("tar -tvf w.tar");
  EXPECT_NE(listing.find("500/100"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" d/"), std::string::npos) << listing;
  fs::create_directories("out");
  EXPECT_EQ(run_command("tar -C out -xf w.tar"), "");
  EXPECT_EQ(read_bytes("out/a"), std::string(1024, 'x'));
  EXPECT_EQ(read_bytes("out/b"), std::string(1025, 'y'));
  // Names the reader could not take back are refused by the writer.
  EXPECT_FALSE(tar.add_file(str(std::string(99, 'n')), "x"));
  EXPECT_FALSE(tar.add_file("a b", "x"));
}

TEST_F(backup, backup_lists_settings_and_43_folders_and_gnu_tar_extracts_the_bytes) {
  small_configuration();
  // What a row folder writes through while the program runs.
  write_all("users/.spare.tmp4242-s", "<stale/>");
  write_all("users/.1.xml.tmp4242-7", "<half");
  std::vector<str> pieces;
  ASSERT_TRUE(backup_config_tar(pieces));
  write_all("../pbx-backup.tar", s(join(pieces)));
  std::string const listing = run_command("tar -tf ../pbx-backup.tar");
  std::vector<std::string> top;
  size_t at = 0;
  while (at < listing.size()) {
    size_t const nl = listing.find('\n', at);
    std::string const line = listing.substr(at, nl - at);
    at = nl + 1;
    if (line.find('/') == std::string::npos || line.find('/') == line.size() - 1) top.push_back(line);
  }
  ASSERT_EQ(top.size(), 44u) << listing;
  EXPECT_EQ(top[0], "pbx.xml");
  for (int i = 0; i < backup_folder_count; i++) EXPECT_EQ(top[i + 1], std::string(backup_folders[i]) + "/");
  EXPECT_EQ(top[42], "locations/");
  EXPECT_EQ(top[43], "outbounds/");
  // Left out: the audio folder, empty files and a name with a blank (logged).
  EXPECT_EQ(listing.find("audio_en"), std::string::npos);
  EXPECT_EQ(listing.find("empty.wav"), std::string::npos);
  EXPECT_EQ(listing.find("with blank"), std::string::npos);
  EXPECT_EQ(listing.find(".tmp4242"), std::string::npos);
  EXPECT_TRUE(logged("recordings/with blank.wav left out"));
  // GNU tar extracts the same bytes.
  fs::create_directories("../extracted");
  EXPECT_EQ(run_command("tar -C ../extracted -xf ../pbx-backup.tar"), "");
  for (char const* f : {"pbx.xml", "recordings/msg1.wav", "recordings/sub/name1.wav", "users/1.xml",
                        "domains/1.xml", "domains/index.txt"}) {
    EXPECT_EQ(read_bytes(std::string("../extracted/") + f), read_bytes(f)) << f;
  }
  fs::remove_all("../extracted");
  fs::remove("../pbx-backup.tar");
}

TEST_F(backup, too_small_max_tar_fails_the_whole_backup) {
  small_configuration();
  ctrl_write_registry(setting::max_tar, "4096", false);
  std::vector<str> pieces;
  EXPECT_FALSE(backup_config_tar(pieces));
  EXPECT_TRUE(pieces.empty());
  EXPECT_TRUE(logged("tar: Cannot add file because it would exceed the total size"));
  EXPECT_TRUE(logged("raise the setting max_tar"));
  // The limit counts the end blocks: an archive of exactly the limit fits,
  // one byte less does not.
  ctrl_write_registry(setting::max_tar, "0", false);
  ASSERT_TRUE(backup_config_tar(pieces));
  int const size = join(pieces).length();
  ctrl_write_registry(setting::max_tar, str_format("%d", str::arg_int(size)), false);
  EXPECT_TRUE(backup_config_tar(pieces));
  ctrl_write_registry(setting::max_tar, str_format("%d", str::arg_int(size - 1)), false);
  EXPECT_FALSE(backup_config_tar(pieces));
}

// ---- restore --------------------------------------------------------------------------------------

TEST_F(backup, archives_of_gnu_tar_restore) {
  small_configuration();
  save_config();
  // A folder prepared elsewhere: its settings name another system.
  fs::create_directories("../src/users");
  fs::create_directories("../src/recordings");
  std::string settings = read_bytes("pbx.xml");
  size_t const at = settings.find("backup-test");
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, 11, "gnu-tar-sys");
  write_all("../src/pbx.xml", settings);
  write_all("../src/users/5.xml", read_bytes("users/1.xml"));
  write_all("../src/users/index.txt", "6");
  write_all("../src/recordings/a.wav", "audio");
  for (char const* command : {"tar --format=v7 -C ../src -cf ../x.tar pbx.xml users recordings",
                              "tar -C ../src -cf ../x.tar ."}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(run_command(command), "");
    write_all("users/1.xml", "stale");
    restarts = 0;
    ASSERT_TRUE(restore_config_tar(str(std::string_view(read_bytes("../x.tar")))));
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(fs::exists("users/1.xml"));  // the folder member emptied it
    EXPECT_EQ(read_bytes("users/5.xml"), read_bytes("../src/users/5.xml"));
    EXPECT_EQ(read_bytes("recordings/a.wav"), "audio");
    EXPECT_FALSE(fs::exists("recordings/msg1.wav"));
    EXPECT_TRUE(fs::exists("audio_en/bi_1.wav"));
    EXPECT_EQ(s(ctrl_read_registry(setting::sys_name)), "gnu-tar-sys");  // read before the restart
  }
  fs::remove_all("../src");
  fs::remove("../x.tar");
}

TEST_F(backup, hostile_archives_leave_the_folder_untouched) {
  small_configuration();
  save_config();
  fs::create_directories("../hostile");
  fs::create_directories("../hostile/users");
  write_all("../hostile/users/2.xml", "<row/>");
  ASSERT_EQ(symlink("/etc/passwd", "../hostile/users/link.xml"), 0);
  ASSERT_EQ(run_command("tar -C ../hostile -cf ../link.tar users"), "");
  // A member under an absolute name: a file of the test's own, named from /.
  write_all("../hostile/outside.txt", "outside");
  std::string const outside = fs::absolute("../hostile/outside.txt").lexically_normal().string();
  ASSERT_EQ(run_command("tar -C ../hostile -cf ../abs.tar -P " + outside + " users/2.xml"), "");
  std::string const posix_long =
      run_command("cd ../hostile && mkdir -p " + std::string(60, 'p') + "/" + std::string(60, 'q') +
          " && touch x && echo data > " + std::string(60, 'p') + "/" + std::string(60, 'q') +
          "/f.wav && tar --format=ustar -cf ../posix.tar " + std::string(60, 'p'));
  std::string const gnu_long = run_command("cd ../hostile && tar --format=gnu -cf ../long.tar " + std::string(60, 'p'));
  std::string const valid = member("users/3.xml", "<row/>");
  std::map<std::string, std::string> archives = {
      {"link member", read_bytes("../link.tar")},
      {"absolute name", read_bytes("../abs.tar")},
      {"climbing name", valid + member("../pbx.xml", "evil") + end_blocks()},
      {"climbing folder", valid + member("recordings/../../", "", '5') + end_blocks()},
      {"truncated member", valid + member("users/4.xml", std::string(3000, 'r')).substr(0, 1200)},
      {"garbage after a member", valid + std::string(700, '\x7f')},
      {"POSIX name prefix", read_bytes("../posix.tar")},
      {"GNU long name", read_bytes("../long.tar")},
  };
  for (auto const& [what, archive] : archives) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(archive.empty());
    restarts = 0;
    auto const before = snapshot();
    auto const settings = ctrl_read_registry(setting::sys_name);
    EXPECT_FALSE(restore_config_tar(str(std::string_view(archive))));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(ctrl_read_registry(setting::sys_name), settings);
    EXPECT_EQ(tables::domains.size(), 1);
  }
  fs::remove_all("../hostile");
  for (char const* f : {"../link.tar", "../abs.tar", "../posix.tar", "../long.tar"}) fs::remove(f);
}

TEST_F(backup, an_archive_without_settings_keeps_them_and_other_folders) {
  small_configuration();
  save_config();
  std::string const settings = read_bytes("pbx.xml");
  write_all("html/page.html", "page");
  write_all("key.pem", "key");
  std::string const archive = member("users/", "", '5') + member("users/9.xml", read_bytes("users/1.xml")) + end_blocks();
  ASSERT_TRUE(restore_config_tar(str(std::string_view(archive))));
  EXPECT_EQ(read_bytes("pbx.xml"), settings);
  EXPECT_EQ(s(ctrl_read_registry(setting::sys_name)), "backup-test");
  EXPECT_EQ(read_bytes("recordings/msg1.wav"), std::string(1025, 'w'));  // no folder member
  EXPECT_EQ(read_bytes("domains/1.xml").empty(), false);
  EXPECT_EQ(tables::domains.size(), 1);  // only the carried folders are emptied
  EXPECT_FALSE(fs::exists("users/1.xml"));
  EXPECT_TRUE(fs::exists("users/9.xml"));
  EXPECT_EQ(read_bytes("html/page.html"), "page");
  EXPECT_EQ(read_bytes("key.pem"), "key");
}

TEST_F(backup, links_the_administrator_made_are_followed) {
  fs::create_directories("../other-disk");
  write_all("../other-disk/old.wav", "old");
  ASSERT_EQ(symlink((dir.path + "/other-disk").c_str(), "recordings"), 0);
  std::vector<str> pieces;
  ASSERT_TRUE(backup_config_tar(pieces));
  str const archive = join(pieces);
  EXPECT_GE(archive.find("recordings/old.wav"), 0);
  std::string const upload =
      member("recordings/", "", '5') + member("recordings/new.wav", "new") + end_blocks();
  ASSERT_TRUE(restore_config_tar(str(std::string_view(upload))));
  EXPECT_TRUE(fs::is_symlink("recordings"));
  EXPECT_FALSE(fs::exists("../other-disk/old.wav"));
  EXPECT_EQ(read_bytes("../other-disk/new.wav"), "new");
  fs::remove_all("../other-disk");
}

TEST_F(backup, round_trip_keeps_every_row_of_every_persistent_table) {
  small_configuration();
  // Two rows in every persistent table, every column set (enciphered ones
  // included).
  // (Every persistent table that has a folder in the backup.)
  std::set<std::string> backed_up(backup_folders, backup_folders + backup_folder_count);
  std::map<std::string, std::map<int, std::map<str, str>>> before;
  std::map<std::string, table*> by_name;
  for (int i = 0; i < schema_table_count; i++) {
    auto const& decl = schema_tables[i];
    table& t = schema_table(i);
    if (!t.is_persistent() || backed_up.count(decl.name) == 0) continue;
    by_name[decl.name] = &t;
    for (int n = 0; n < 2; n++) {
      int const id = t.create_row(false);
      for (int c = 0; c < decl.column_count; c++) {
        t.set(id, decl.columns[c].name, str_format("%S-%d <&>", str::arg_cstr(decl.columns[c].name), str::arg_int(id)));
      }
      t.write_row(id, false);
    }
    for (int id = t.first_id(); id != 0; id = t.next_id(id)) t.get_row(id, before[decl.name][id]);
  }
  ctrl_write_registry(setting::max_tar, "0", true);
  std::vector<str> pieces;
  ASSERT_TRUE(backup_config_tar(pieces));
  str const archive = join(pieces);
  // Everything changes afterwards.
  ctrl_write_registry(setting::sys_name, "changed", true);
  for (auto const& [name, rows] : before) {
    table& t = *by_name[name];
    t.clear();
    int const id = t.create_row(false);
    t.write_row(id, false);
  }
  server_core_hook.install({.restart_pbx = [] { declare_tables(); }});
  ASSERT_TRUE(restore_config_tar(archive));
  EXPECT_EQ(s(ctrl_read_registry(setting::sys_name)), "backup-test");
  for (auto const& [name, rows] : before) {
    SCOPED_TRACE(name);
    table& t = *by_name[name];
    std::map<int, std::map<str, str>> after;
    for (int id = t.first_id(); id != 0; id = t.next_id(id)) t.get_row(id, after[id]);
    EXPECT_EQ(after, rows);
  }
}

// ---- default configuration ------------------------------------------------------------------------

TEST_F(backup, default_configuration_from_tar_or_xml) {
  str const old = default_config_file_name;
  default_config_file_name = "";
  EXPECT_EQ(restore_default_config(), 0);
  EXPECT_TRUE(logged("there is no filename for this."));
  default_config_file_name = "default.tar";
  EXPECT_EQ(restore_default_config(), 0);
  EXPECT_TRUE(logged("the default configuration cannot be found."));
  // From the web server's file lookup when the working folder has none
  // (here a stand-in that reads the folder "html/").
  web_file_hook.install(
      {.read_web_file = [](str const& name) { return load_file(str("html/") + name, 1); }});
  std::string const tar = member("domains/", "", '5') + member("domains/4.xml", "<row><name>d</name></row>") + end_blocks();
  write_all("html/default.tar", tar);
  EXPECT_EQ(restore_default_config(), 1);
  EXPECT_TRUE(fs::exists("domains/4.xml"));
  EXPECT_EQ(restarts, 1);
  // A refused archive reports 0.
  write_all("default.tar", "<?XML not a document, not a tar");
  EXPECT_EQ(restore_default_config(), 0);
  // A configuration document goes to the loader (its owner applies it).
  static std::vector<std::pair<int, std::string>> handed;
  handed.clear();
  config_loader_hook.install({.on_config_available = [](str const&, int status, str const& body) {
    handed.emplace_back(status, std::string(body.view()));
  }});
  default_config_file_name = "default.xml";
  std::string const document =
      "<?xml version=\"1.0\"?>\r\n<Config><SetSetting name=\"sys_name\">from &amp; xml</SetSetting>"
      "</Config>";
  write_all("default.xml", document);
  EXPECT_EQ(restore_default_config(), 1);
  EXPECT_EQ(handed, (std::vector<std::pair<int, std::string>>{{200, document}}));
  config_loader_hook.reset();
  default_config_file_name = old;
  web_file_hook.reset();
}

}  // namespace
}  // namespace vantrel
