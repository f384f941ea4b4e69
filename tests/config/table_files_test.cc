// Row files: the XML and TLVB forms byte for byte, reading a folder, the
// index file, enciphered columns (checked against openssl), damaged files,
// failed writes and a writer killed in the middle of its writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/internal/row_file_io.h"
#include "config/settings.h"
#include "config/table.h"
#include "config_test_util.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/mutex.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"

#include "foundation/encoding.h"

namespace vantrel {
namespace {

using testing_config::ctrl_lock;
using testing_config::logged;
using testing_config::s;
using testing_config::start_log_capture;
using testing_config::temp_workdir;

std::string hex(str const& bytes) {
  static char const digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < bytes.length(); i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string run(std::string const& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

int callbacks = 0;
void count_callback(str const&, int) { callbacks++; }

class table_files : public ::testing::Test {
 protected:
  table_files() {
    set_setting_defaults();
    enciphered_values_seen = false;
    reload_column_key_file();
  }
  temp_workdir dir;
  ctrl_lock lock;
};

TEST_F(table_files, row_forms_byte_for_byte) {
  table t(true);
  t.add_column("b", false, false);
  t.add_column("a", false, false);
  read_table(t, "t", 0, 0);
  t.set(3, "a", "x<y", true, true);
  EXPECT_EQ(s(load_file("t/3.xml")),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<row><a>x&lt;y</a></row>");
  EXPECT_EQ(s(load_file("t/index.txt")), "4");
  t.set(4, "a", "");
  t.write_row(4, false);  // not dirty: not written
  EXPECT_TRUE(load_file("t/4.xml").empty());
  t.set(4, "b", "q");
  t.set(4, "b", "", true, false);
  EXPECT_EQ(s(load_file("t/4.xml")), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<row/>");

  table b(true);
  b.use_binary();
  b.add_column("b", false, false);
  b.add_column("a", false, false);
  read_table(b, "tb", 0, 0);
  b.set(3, "a", "x<y", true, true);
  EXPECT_EQ(s(load_file("tb/3.xml")), std::string("TLVB\0\1a\0\0\0\3x<y", 14));
  b.set(3, "a", "", true, true);
  EXPECT_EQ(s(load_file("tb/3.xml")), "TLVB");
  // Columns are stored in name order, whatever their declaration order.
  b.add_column("cid", false, false);
  b.add_column("mos", false, false);
  b.set(5, "mos", "4.1");
  b.set(5, "cid", "c1", true, false);
  EXPECT_EQ(s(load_file("tb/5.xml")), std::string("TLVB\0\3cid\0\0\0\2c1\0\3mos\0\0\0\0034.1", 27));
  struct stat st;
  ASSERT_EQ(::stat("tb/5.xml", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A deleted row loses its file.
  b.delete_row(5);
  EXPECT_NE(::access("tb/5.xml", F_OK), 0);
}

TEST_F(table_files, mixed_folder_loads) {
  ASSERT_EQ(::system(("cp -r " VANTREL_TEST_DATA "/config/mixed " + dir.path + "/mixed").c_str()),
            0)
      << "missing test data folder " VANTREL_TEST_DATA "/config/mixed";
  ASSERT_EQ(save_file("<row><name>seven</name></row>", "mixed/007.xml"), 1);
  for (char const* n : {"-3.xml", "0.xml", "x.xml", "8.xml.bak", "9.XML"}) {
    ASSERT_EQ(save_file("<row><name>no</name></row>", str("mixed/") + str(n)), 1);
  }
  start_log_capture();
  ASSERT_EQ(save_file("<row><name>big</name></row>", "mixed/12345678901.xml"), 1);
  table t(true);
  t.add_column("name", true, false);
  t.add_column("display", false, false);
  read_table(t, "mixed", 0, 0);
  EXPECT_EQ(t.size(), 2);
  EXPECT_EQ(s(t.get(5, "name")), "five");
  EXPECT_EQ(s(t.get(5, "display")), "Five & more");
  EXPECT_EQ(s(t.get(6, "name")), "six");
  EXPECT_EQ(s(t.get(6, "display")), "Six 6");
  EXPECT_EQ(t.find("name", "six"), 6);
  EXPECT_FALSE(t.row_dirty(5));
  EXPECT_EQ(t.get_index(), 7);
  EXPECT_TRUE(logged("out of range"));
  // 007.xml stands for row 7, whose file 7.xml does not exist.
  EXPECT_FALSE(t.has_row(7));
  ASSERT_EQ(save_file("<row><name>seven</name></row>", "mixed/7.xml"), 1);
  read_table(t, "mixed", 0, 0);
  EXPECT_EQ(t.size(), 3);
  EXPECT_EQ(t.count("name", "seven"), 1);  // read twice, indexed once
}

TEST_F(table_files, index_file) {
  struct index_case {
    char const* content;
    int next;
  };
  index_case const cases[] = {{"3", 6}, {"", 6}, {"abc", 6}, {"-5", 6}, {"0", 6}, {"9", 9},
                              {"99999999999", 6}};
  for (auto const& c : cases) {
    table t(true);
    t.add_column("a", false, false);
    for (int id = 1; id <= 5; id++) {
      ASSERT_EQ(save_file("<row><a>x</a></row>", str_format("ix/%d.xml", str::arg_int(id))), 1);
    }
    ASSERT_EQ(save_file(c.content, "ix/index.txt"), 1);
    read_table(t, "ix", 0, 0);
    EXPECT_EQ(t.size(), 5);
    int const id = t.create_row(false);
    EXPECT_EQ(id, c.next) << c.content;
    // A row in memory only leaves index.txt alone; the next id reaches the
    // disk with the first row file written.
    EXPECT_EQ(s(load_file("ix/index.txt")), c.content);
    t.set(id, "a", "y", true);
    EXPECT_EQ(s(load_file("ix/index.txt")), std::to_string(c.next + 1));
    t.delete_row(id);
  }
}

TEST_F(table_files, notification_rules) {
  table m(false);
  m.add_column("a", false, false);
  m.set_change_callback(&count_callback);
  table p(true);
  p.add_column("a", false, false);
  read_table(p, "p", 0, 0);
  p.set_change_callback(&count_callback);
  callbacks = 0;
  m.set(1, "a", "x");
  m.write_row(1, true);
  p.write_row(0, true);
  EXPECT_EQ(callbacks, 0);
  p.set(1, "a", "x", true, false);
  p.write_row(1, true);  // clean row: nothing written, still notified
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(m.row_dirty(1));
  EXPECT_FALSE(p.row_dirty(1));
}

TEST_F(table_files, enciphered_columns) {
  table t(true);
  t.add_column("password", false, true);
  t.add_column("name", false, false);
  read_table(t, "enc", 0, 0);
  t.set(1, "name", "n", true, false);
  std::string file = s(load_file("enc/1.xml"));
  size_t open = file.find("<password encrypted=\"true\">");
  ASSERT_NE(open, std::string::npos);
  size_t start = open + 27;
  EXPECT_EQ(file.find("</password>", start) - start, 24u);
  // No non-empty value was enciphered yet, so no key was made.
  EXPECT_EQ(s(ctrl_read_registry(setting::random)), "");

  t.set(1, "password", "Secret pass 123", true, false);
  EXPECT_NE(s(ctrl_read_registry(setting::random)), "");
  str first = load_file("enc/1.xml");
  t.set(1, "password", "Secret pass 124", true, false);
  t.set(1, "password", "Secret pass 123", true, false);
  EXPECT_NE(s(load_file("enc/1.xml")), s(first));  // a new vector every time
  EXPECT_EQ(s(load_file("enc/1.xml")).find("Secret"), std::string::npos);
  table back(true);
  back.add_column("password", false, true);
  back.add_column("name", false, false);
  read_table(back, "enc", 0, 0);
  EXPECT_EQ(s(back.get(1, "password")), "Secret pass 123");
  EXPECT_EQ(s(back.decrypt_value(t.encrypt_value(""))), "");

  // TLVB: the mark bit over the name length, the raw stored form.
  table b(true);
  b.use_binary();
  b.add_column("password", false, true);
  read_table(b, "encb", 0, 0);
  b.set(2, "password", "x");
  b.set(2, "password", "", true, false);
  str raw = load_file("encb/2.xml");
  ASSERT_EQ(raw.length(), 4 + 2 + 8 + 4 + 16);
  EXPECT_EQ(raw[4], 0x80);
  EXPECT_EQ(raw[5], 0x08);
  EXPECT_EQ(raw[17], 16);
  b.set(2, "password", "hello world, a longer value of more than one block", true, false);
  raw = load_file("encb/2.xml");
  str stored = raw.midstr(18);

  // The standard cipher: openssl deciphers the stored form with the key.
  str key = str_xor(base64_decode(ctrl_read_registry(setting::random)), fixed_column_key())
                .leftstr(16);
  ASSERT_EQ(save_file(stored.midstr(16), "cipher.bin"), 1);
  if (run("command -v openssl").empty()) GTEST_SKIP() << "openssl is missing";
  std::string plain = run("openssl enc -d -aes-128-cfb -nopad -K " + hex(key) + " -iv " +
                          hex(stored.leftstr(16)) + " -in cipher.bin 2>/dev/null");
  EXPECT_EQ(plain, "hello world, a longer value of more than one block");
}

TEST_F(table_files, key_file_replaces_the_builtin_key) {
  str builtin = fixed_column_key();
  ASSERT_EQ(save_file("0123456789abcdef\n", "column.key"), 1);
  reload_column_key_file();
  EXPECT_EQ(s(fixed_column_key()), "0123456789abcdef");
  table t(true);
  t.add_column("k", false, true);
  read_table(t, "kf", 0, 0);
  // Long enough that other bytes cannot come out the same by chance (a
  // one-byte value does, once in 256 runs).
  std::string const secret = "a secret of thirty-two bytes....";
  t.set(1, "k", str(secret), true, false);
  // Another key file deciphers to other bytes.
  ::unlink("column.key");
  reload_column_key_file();
  EXPECT_EQ(s(fixed_column_key()), s(builtin));
  table u(true);
  u.add_column("k", false, true);
  read_table(u, "kf", 0, 0);
  EXPECT_NE(s(u.get(1, "k")), secret);
}

TEST_F(table_files, missing_key_keeps_stored_secrets) {
  table t(true);
  t.add_column("k", false, true);
  t.add_column("n", false, false);
  read_table(t, "mk", 0, 0);
  t.set(1, "k", "secret", true, false);
  str random = ctrl_read_registry(setting::random);
  str stored_file = load_file("mk/1.xml");
  // The settings file is lost: the key must not be made again.
  ctrl_write_setting(setting::random, "");
  start_log_capture();
  table u(true);
  u.add_column("k", false, true);
  u.add_column("n", false, false);
  read_table(u, "mk", 0, 0);
  EXPECT_TRUE(u.has_row(1));
  EXPECT_EQ(s(u.get(1, "k")), "");
  EXPECT_EQ(s(ctrl_read_registry(setting::random)), "");
  EXPECT_TRUE(logged("setting random is empty"));
  // Changing another column writes the sealed value back unchanged, and
  // storing the empty text over it does not destroy it.
  std::string old_file = s(stored_file);
  size_t from = old_file.find("<k encrypted");
  std::string sealed = old_file.substr(from, old_file.find("</k>") - from);
  u.set(1, "n", "other", true, false);
  EXPECT_FALSE(u.row_dirty(1));
  u.set(1, "k", "", true, false);
  EXPECT_NE(s(load_file("mk/1.xml")).find(sealed), std::string::npos);
  // A new secret cannot be enciphered without the key: the row stays dirty.
  u.set(1, "k", "new secret", true, false);
  EXPECT_TRUE(u.row_dirty(1));
  EXPECT_EQ(s(load_file("mk/1.xml")).find("new secret"), std::string::npos);
  // With the setting restored the old secret is readable again.
  ctrl_write_setting(setting::random, random);
  table w(true);
  w.add_column("k", false, true);
  w.add_column("n", false, false);
  read_table(w, "mk", 0, 0);
  EXPECT_EQ(s(w.get(1, "k")), "secret");
  EXPECT_EQ(s(w.get(1, "n")), "other");
}

// Damaged row files (a TLVB length past the end, XML cut short or no XML,
// an empty file) are logged with their table and row, renamed aside and
// not loaded; the other rows are read as usual. Regression: damaged XML
// read as a row without values, and an empty file was passed over, both
// without a word.
TEST_F(table_files, damaged_files_are_logged_and_set_aside) {
  struct damaged_case {
    char const* what;
    std::string bytes;
    char const* line;
  };
  damaged_case const cases[] = {
      {"cut inside a value", std::string("TLVB\0\1a\0\0\0\1x\0\1b\0\0\0\5ab", 21),
       "Table dmg: row file 1.xml is damaged at byte 12, not loaded; kept as 1.xml.damaged"},
      {"cut inside a name", std::string("TLVB\0\7ab", 8), "is damaged at byte 4"},
      {"cut inside a length", std::string("TLVB\0\1a\0\0", 9), "is damaged at byte 4"},
      {"huge value length", std::string("TLVB\0\1a\xff\xff\xff\xffxyz", 14), "at byte 4"},
      {"huge name length", std::string("TLVB\x7f\xff", 6), "at byte 4"},
      {"one stray byte", std::string("TLVB\0", 5), "at byte 4"},
      {"XML cut short", "<?xml version=\"1.0\"?>\r\n<row>\n <a>x</a>\n <b>y",
       "Table dmg: row file 1.xml is damaged, not loaded; kept as 1.xml.damaged"},
      {"no XML", std::string("\x8f\x03random\xfe bytes\0", 16), "is damaged, not loaded"},
      {"another root", "<other><a>x</a></other>", "is damaged, not loaded"},
      {"empty", "", "Table dmg: row file 1.xml is empty, not loaded; kept as 1.xml.damaged"},
  };
  for (auto const& c : cases) {
    start_log_capture();
    remove_file("dmg/1.xml.damaged", 1);
    ASSERT_EQ(save_file(str(c.bytes.data(), static_cast<int>(c.bytes.size())), "dmg/1.xml"), 1);
    ASSERT_EQ(save_file(str(std::string("TLVB\0\1a\0\0\0\2ok", 13)), "dmg/2.xml"), 1);
    table t(true);
    t.use_binary();
    t.add_column("a", false, false);
    t.add_column("b", false, false);
    read_table(t, "dmg", 0, 0);
    EXPECT_FALSE(t.has_row(1)) << c.what;
    EXPECT_TRUE(t.row_damaged(1)) << c.what;
    EXPECT_EQ(t.damaged_row_count(), 1) << c.what;
    EXPECT_EQ(s(t.get(2, "a")), "ok") << c.what;
    EXPECT_TRUE(logged(c.line)) << c.what;
    EXPECT_EQ(file_type("dmg/1.xml"), "") << c.what;
    EXPECT_EQ(s(load_file("dmg/1.xml.damaged", 1)), c.bytes) << c.what;
  }
}

TEST_F(table_files, failed_write_keeps_the_row_dirty_and_the_old_file) {
  table t(true);
  t.add_column("a", false, false);
  read_table(t, "fw", 0, 0);
  t.set(3, "a", "old", true, false);
  str old = load_file("fw/3.xml");
  // A folder in the way of the new file makes the replacement fail.
  ASSERT_EQ(::rename("fw/3.xml", "fw/keep"), 0);
  ASSERT_EQ(::mkdir("fw/3.xml", 0700), 0);
  ASSERT_EQ(::mkdir("fw/3.xml/x", 0700), 0);
  // The writing thread's count of failed writes tells an interface that
  // its change did not reach the disk.
  int const failures = config_write_failures();
  t.set(3, "a", "new", true, false);
  EXPECT_TRUE(t.row_dirty(3));
  EXPECT_EQ(config_write_failures(), failures + 1);
  EXPECT_EQ(t.retry_unwritten_rows(), 1);
  ASSERT_EQ(::rmdir("fw/3.xml/x"), 0);
  ASSERT_EQ(::rmdir("fw/3.xml"), 0);
  ASSERT_EQ(::rename("fw/keep", "fw/3.xml"), 0);
  EXPECT_EQ(s(load_file("fw/3.xml")), s(old));
  EXPECT_EQ(t.retry_unwritten_rows(), 0);
  EXPECT_FALSE(t.row_dirty(3));
  EXPECT_EQ(config_write_failures(), failures + 2);
  table u(true);
  u.add_column("a", false, false);
  read_table(u, "fw", 0, 0);
  EXPECT_EQ(s(u.get(3, "a")), "new");
}

TEST_F(table_files, column_declaration_file_round_trip) {
  table t(true);
  t.add_column("zeta", false, false);
  t.add_column("a<b", true, false);
  t.add_column("pin", true, true);
  read_table(t, "decl", 0, 0);
  t.write_columns();
  EXPECT_EQ(s(load_file("decl/table.xml")),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<table><row index=\"true\">a&lt;b</row>"
            "<row index=\"true\" encrypted=\"true\">pin</row><row>zeta</row></table>");
  table u(true);
  read_table(u, "decl", 0, 0);
  u.read_columns();
  EXPECT_EQ(u.column_count(), 3);
  EXPECT_TRUE(u.is_indexed("a<b"));
  EXPECT_TRUE(u.is_encrypted("pin"));
  EXPECT_FALSE(u.is_indexed("zeta"));
}

// A child process rewrites rows as fast as it can and is killed; every row
// file must then hold one whole version.
TEST_F(table_files, killed_writer_leaves_whole_files) {
  // Also with the worker threads running, where the flushes to disk are
  // left to the background flusher.
  for (int form = 0; form < 4; form++) {
    bool const binary = form & 1;
    bool const deferred = form & 2;
    str folder = str(binary ? "crashb" : "crash") + str(deferred ? "d" : "");
    std::string big(3000, 'v');
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      single_threaded = deferred ? 0 : 1;
      table t(true);
      if (binary) t.use_binary();
      t.add_column("version", false, false);
      t.add_column("body", false, false);
      read_table(t, folder, 0, 0);
      for (int round = 0; round < 100000; round++) {
        for (int id = 1; id <= 20; id++) {
          str v(round, 0);
          t.set(id, "version", v);
          t.set(id, "body", v + str(big));
          t.write_row(id, false);
        }
      }
      ::_exit(0);
    }
    // Let it write for a while (bounded), then kill it mid-stream.
    for (int i = 0; i < 2000 && file_size(folder + str("/20.xml")) == 0; i++) ::usleep(5000);
    ::usleep(150000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    table t(true);
    if (binary) t.use_binary();
    t.add_column("version", false, false);
    t.add_column("body", false, false);
    read_table(t, folder, 0, 0);
    EXPECT_EQ(t.size(), 20) << s(folder);
    // The temporary file the killed writer left behind is removed on load.
    EXPECT_EQ(list_directory(folder, 0).find(str(".tmp")), -1) << s(list_directory(folder, 0));
    for (int id = 1; id <= 20; id++) {
      str v = t.get(id, "version");
      EXPECT_FALSE(v.empty()) << id;
      EXPECT_EQ(s(t.get(id, "body")), s(v) + big) << id;
    }
  }
}

// With the worker threads running a row file is in place at once and its
// flush to disk follows in the background: rewrites, a removal and writes
// to several tables all end flushed, with no failure and no stray file.
TEST_F(table_files, deferred_flushes_keep_files_whole_and_in_place) {
  testing_config::worker_threads_running threads;
  table a(true), b(true);
  a.add_column("v", false, false);
  b.add_column("v", false, false);
  read_table(a, "fa", 0, 0);
  read_table(b, "fb", 0, 0);
  for (int round = 1; round <= 50; round++) {
    for (int id = 1; id <= 5; id++) {
      a.set(id, "v", str(round, 0), true);
      b.set(id, "v", str(round * 2, 0), true);
      EXPECT_EQ(s(load_file(str("fa/") + str(id, 0) + str(".xml"))),
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<row><v>" + std::to_string(round) +
                    "</v></row>");
    }
  }
  a.delete_row(3);
  a.write_row(3, false);
  row_file_io::flush_pending();
  EXPECT_EQ(row_file_io::take_failed_flushes(), 0);
  EXPECT_EQ(file_size("fa/3.xml"), 0);
  // Besides the rows and the index only the folder's one spare file.
  for (str folder : {str("fa"), str("fb")}) {
    str const listing = list_directory(folder, 0);
    int others = 0;
    for (str name : split_list(listing, '\n')) {
      if (name.rightstr(1) == "\r") name = name.leftstr(name.length() - 1);
      if (name.empty() || name == "index.txt" || name.rightstr(4) == ".xml") continue;
      EXPECT_EQ(s(name), s(str(".spare.tmp") + str(static_cast<int>(::getpid()), 0) + str("-s")));
      others++;
    }
    EXPECT_LE(others, 1) << s(listing);
  }
  table again(true);
  again.add_column("v", false, false);
  read_table(again, "fb", 0, 0);
  EXPECT_EQ(again.size(), 5);
  EXPECT_EQ(s(again.get(5, "v")), "100");
}

// A table that writes in the background: while the worker threads run its
// files are written by the row-file thread, each with its newest content,
// a removed row's file goes, and the index keeps up; a file that cannot be
// written is reported once and written when it can be.
TEST_F(table_files, background_writes_end_with_the_newest_content) {
  testing_config::worker_threads_running threads;
  auto row_file = [](int round) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<row><v>" + std::to_string(round) +
           "</v></row>";
  };
  table t(true);
  t.add_column("v", false, false);
  t.write_in_background();
  read_table(t, "fw", 0, 0);
  for (int round = 1; round <= 30; round++) {
    for (int id = 1; id <= 4; id++) {
      if (round == 1) {
        ASSERT_EQ(t.create_row(false), id);
      }
      t.set(id, "v", str(round, 0), true);
    }
  }
  t.delete_row(3);
  t.write_row(3, false);
  row_file_io::settle_writes();
  for (int id : {1, 2, 4})
    EXPECT_EQ(s(load_file(str("fw/") + str(id, 0) + str(".xml"))), row_file(30)) << id;
  EXPECT_EQ(file_size("fw/3.xml"), 0);
  EXPECT_EQ(s(load_file("fw/index.txt")), "5");

  // A folder in the place of row 2's file: the write fails until it goes.
  ASSERT_EQ(::unlink("fw/2.xml"), 0);
  ASSERT_EQ(::mkdir("fw/2.xml", 0700), 0);
  t.set(2, "v", "31", true);
  row_file_io::flush_pending();
  EXPECT_EQ(row_file_io::take_failed_writes(), std::vector<std::string>{"fw/2.xml"});
  row_file_io::flush_pending();
  EXPECT_TRUE(row_file_io::take_failed_writes().empty());  // reported once
  ASSERT_EQ(::rmdir("fw/2.xml"), 0);
  // Tried again once per flush interval.
  for (int i = 0; i < 100 && s(load_file("fw/2.xml")) != row_file(31); i++) {
    usleep(20000);
    row_file_io::settle_writes();
  }
  EXPECT_EQ(s(load_file("fw/2.xml")), row_file(31));
  EXPECT_EQ(row_file_io::take_failed_flushes(), 0);

  table again(true);
  again.add_column("v", false, false);
  read_table(again, "fw", 0, 0);
  EXPECT_EQ(again.size(), 3);
  EXPECT_EQ(s(again.get(2, "v")), "31");

  // A row whose file is written and whose removal still waits: a reader of
  // the folder does not bring it back.
  int const gone = again.create_row(false);
  again.write_in_background();
  again.set(gone, "v", "32", true);
  row_file_io::settle_writes();
  again.delete_row(gone);
  table reread(true);
  reread.add_column("v", false, false);
  read_table(reread, "fw", 0, 0);
  EXPECT_FALSE(reread.has_row(gone));
  EXPECT_EQ(reread.size(), 3);
}

// A folder large enough to be read on several threads, slice by slice, with
// files around the size where the reader reads a file a second time: every
// row whole and in the index once.
TEST_F(table_files, large_folder_reads_every_row_whole) {
  ASSERT_EQ(::mkdir("big", 0700), 0);
  std::string const head = "<row><name>n0</name><body>";
  std::string const tail = "</body></row>";
  auto body_of = [&](int id) -> std::string {
    if (id % 10 != 0) return "b" + std::to_string(id);
    // Files of 2045 to 2051 bytes, and some much larger.
    size_t const size = id % 70 == 0 ? 9000 : 2045 + static_cast<size_t>(id / 10 % 7);
    std::string b = std::to_string(id) + "-";
    b.resize(size - head.size() - tail.size(), 'x');
    return b;
  };
  int const rows = 2500;
  for (int id = 1; id <= rows; id++) {
    std::string name = head;
    name[12] = static_cast<char>('0' + id % 3);
    FILE* f = std::fopen(("big/" + std::to_string(id) + ".xml").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::string const content = name + body_of(id) + tail;
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    std::fclose(f);
  }
  table t(true);
  t.add_column("name", true, false);
  t.add_column("body", false, false);
  read_table(t, "big", 0, 0);
  ASSERT_EQ(t.size(), rows);
  int wrong = 0;
  for (int id = 1; id <= rows; id++) {
    if (s(t.get(id, "body")) != body_of(id)) wrong++;
  }
  EXPECT_EQ(wrong, 0);
  // Every row once in the index, under its own value.
  for (char const* value : {"n0", "n1", "n2"}) {
    int walked = 0;
    for (int id = t.find("name", value); id != 0 && walked <= rows; id = t.next_same(id, "name")) {
      EXPECT_EQ(s(t.get(id, "name")), value) << id;
      walked++;
    }
    EXPECT_EQ(walked, t.count("name", value)) << value;
  }
  EXPECT_EQ(t.count("name", "n1"), (rows + 2) / 3);
}

// The folder reader packs most files on its reading threads; every form of
// file must give the row the one-file reader gives.
TEST_F(table_files, folder_reader_gives_the_rows_of_the_row_reader) {
  table t(true);
  t.add_column("name", true, false);
  t.add_column("body", false, false);
  t.add_column("secret", false, true);
  read_table(t, "forms", 0, 0);
  auto b64 = [](str const& v) { return s(base64_encode(v, 65536)); };
  std::string const long_secret = "a secret of more than two blocks, not a multiple of 16";
  std::string const sealed = b64(t.encrypt_value(str(long_secret.c_str())));
  std::string const empty_sealed = b64(t.encrypt_value(""));
  str const raw = t.encrypt_value("tlvb secret");
  std::string const tlvb = "TLVB" + std::string("\0\4name\0\0\0\2nb", 12) +
                           std::string("\x80\6secret", 8) + std::string("\0\0\0", 3) +
                           static_cast<char>(raw.length()) + s(raw);
  std::string const head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  std::vector<std::string> const files = {
      head + "<row><body>b</body><name>n</name></row>",
      "<row><name>O&apos;Brien &amp; co</name><body>&lt;x&gt;</body></row>",
      "<row><name>first</name><name>last</name></row>",
      "<row><name>x</name><body>y</body><name></name></row>",
      "<row><zzz>unknown</zzz><name>known</name></row>",
      "<row><secret encrypted=\"true\">" + sealed + "</secret><name>s</name></row>",
      "<row><secret encrypted=\"true\">" + sealed.substr(0, 10) + "\n " + sealed.substr(10) +
          "</secret></row>",
      "<row><secret encrypted=\"true\">" + empty_sealed + "</secret><name>e</name></row>",
      tlvb,
      std::string("TLVB\0\4name\0\0\0\7cut", 14),
      "<row>\n  <name a=\"1\">other form</name>\n</row>\n",
      "<row/>",
      "<row><body>" + std::string(300, 'v') + "</body><name>long</name></row>",
      "<row><name>no end</name>",
  };
  for (size_t i = 0; i < files.size(); i++) {
    ASSERT_EQ(save_file(str(files[i].data(), static_cast<int>(files[i].size())),
                        str_format("forms/%d.xml", str::arg_int(static_cast<int>(i) + 1))),
              1);
  }
  table one(true);
  one.add_column("name", true, false);
  one.add_column("body", false, false);
  one.add_column("secret", false, true);
  table all(true);
  all.add_column("name", true, false);
  all.add_column("body", false, false);
  all.add_column("secret", false, true);
  read_table(all, "forms", 0, 0);
  for (size_t i = 0; i < files.size(); i++) {
    int const id = static_cast<int>(i) + 1;
    (void)one.read_row_content(id, str(files[i].data(), static_cast<int>(files[i].size())));
    EXPECT_EQ(all.has_row(id), one.has_row(id)) << files[i];
    for (char const* col : {"name", "body", "secret"}) {
      EXPECT_EQ(s(all.get(id, col)), s(one.get(id, col))) << col << " of " << files[i];
    }
  }
  // The cases show what they are meant to.
  EXPECT_EQ(s(all.get(2, "name")), "O'Brien & co");
  EXPECT_EQ(s(all.get(3, "name")), "last");
  EXPECT_EQ(s(all.get(4, "name")), "");
  EXPECT_EQ(s(all.get(6, "secret")), long_secret);
  EXPECT_EQ(s(all.get(7, "secret")), long_secret);
  EXPECT_EQ(s(all.get(9, "secret")), "tlvb secret");
  EXPECT_EQ(s(all.get(9, "name")), "nb");
  EXPECT_FALSE(all.has_row(10));
  EXPECT_EQ(s(all.get(11, "name")), "other form");
  EXPECT_EQ(all.find("name", "long"), 13);
  // The index built by the folder reader counts the rows without a name as
  // the row reader's does.
  EXPECT_EQ(all.count("name", ""), one.count("name", ""));
  EXPECT_EQ(all.count("name", ""), 3);
  EXPECT_TRUE(enciphered_values_seen);
  // A text cut short is damaged: not read, and set aside by the folder
  // reader.
  EXPECT_FALSE(all.has_row(14));
  EXPECT_TRUE(all.row_damaged(14));
  EXPECT_FALSE(one.row_damaged(14));
}

// With a pause, the reader lets other control threads in between batches.
TEST(table_files_paused, read_releases_the_lock_between_batches) {
  temp_workdir dir;
  table t(true);
  t.add_column("a", false, false);
  for (int id = 1; id <= 250; id++) {
    ASSERT_EQ(save_file("<row><a>x</a></row>", str_format("pz/%d.xml", str::arg_int(id))), 1);
  }
  std::atomic<pid_t> waiting{0};
  std::atomic<int> got_in{0};
  ctrl_run_mutex.lock("test", __LINE__);
  std::thread other([&] {
    waiting = static_cast<pid_t>(::syscall(SYS_gettid));
    ctrl_run_mutex.lock("other", __LINE__);
    got_in = 1;
    ctrl_run_mutex.unlock("other", __LINE__);
  });
  // The other thread is asleep on the lock before the read starts, and each
  // pause is long enough for it to be woken on a loaded machine.
  for (int i = 0; i < 500 && !waiting; i++) ::usleep(1000);
  std::string const wchan = "/proc/self/task/" + std::to_string(waiting.load()) + "/wchan";
  auto asleep = [&wchan] {
    std::stringstream text;
    text << std::ifstream(wchan).rdbuf();
    return text.str().find("futex") != std::string::npos;
  };
  for (int i = 0; i < 500 && !asleep(); i++) ::usleep(2000);
  read_table(t, "pz", 50, 100);
  int releases = 0;
  for (int i = 0; i < ctrl_run_mutex.trace_count(); i++) {
    char const* n = ctrl_run_mutex.trace_name(i);
    if (n && std::string(n) == "read_table" && ctrl_run_mutex.trace_depth(i) == 0) releases++;
  }
  int got_in_during_read = got_in;
  EXPECT_EQ(t.size(), 250);
  ctrl_run_mutex.unlock("test", __LINE__);
  other.join();
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(got_in_during_read, 1);
}

}  // namespace
}  // namespace vantrel
