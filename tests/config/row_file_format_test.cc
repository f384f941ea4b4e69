// The one-pass reader of the XML row form against the XML codec: whatever
// it accepts it must read exactly as the codec does, and it must accept the
// files this system writes. Also the compact row form through the table:
// many columns, long values, and index order across value changes.

#include "config/internal/row_file_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/table.h"
#include "config_test_util.h"
#include "foundation/file.h"
#include "foundation/format.h"

namespace vantrel {
namespace {

using testing_config::ctrl_lock;
using testing_config::s;
using testing_config::temp_workdir;

struct rec {
  std::string name;
  bool mark;
  std::string value;
  bool operator==(rec const& o) const {
    return name == o.name && mark == o.mark && value == o.value;
  }
};

std::vector<rec> owned(std::vector<row_file_format::record> const& in) {
  std::vector<rec> out;
  for (auto const& r : in) out.push_back({std::string(r.name), r.mark, std::string(r.value)});
  return out;
}

std::string const decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

TEST(row_file_format, written_form_reads_as_the_codec_does) {
  struct form_case {
    std::string text;
    bool written_form;  // taken by the one-pass reader
  };
  form_case const cases[] = {
      {decl + "<row><a>x</a><b>y z</b></row>", true},
      {decl + "<row/>", true},
      {"<row><a>1</a></row>", true},
      {"<?xml version=\"1.0\"?>\n<row><a>1</a></row>\n", true},
      {decl + "<row><a>&lt;&amp;&gt;&quot;&apos;&x;</a></row>", true},
      {decl + "<row><pin encrypted=\"true\">QUJDREVGR0hJSktMTU5PUA==</pin></row>", true},
      {decl + "<row><a-b>1</a-b><c_d:e>2</c_d:e><f></f></row>", true},
      {decl + "<row><a>line\r\nbreak\ttab</a></row>", true},
      // Anything else is left to the codec.
      {decl + "<row><a->1</a-></row>", false},
      {decl + "<row> <a>1</a></row>", false},
      {decl + "<row><a>1</a>\n<b>2</b></row>", false},
      {decl + "<row><!-- c --><a>1</a></row>", false},
      {decl + "<row><a>1>2</a></row>", false},
      {decl + "<row><a>1</b></row>", false},
      {decl + "<row><a x=\"1\">1</a></row>", false},
      {decl + "<row><a encrypted='true'>QQ==</a></row>", false},
      {decl + "<row><a/></row>", false},
      {decl + "<row><a>1</a></row><b>2</b>", false},
      {decl + "<row ><a>1</a></row>", false},
      {decl + "<rows><a>1</a></rows>", false},
      {"<?xml a=\">\"?><row><a>1</a></row>", false},
      {decl + "<row><a>1</a>", false},
      {decl + "<row><a>unclosed", false},
      {" <row><a>1</a></row>", false},
  };
  for (auto const& c : cases) {
    std::vector<row_file_format::record> fast;
    std::vector<row_file_format::record> codec;
    std::vector<str> hold;
    bool taken = row_file_format::parse_xml_written_form(c.text, fast, hold);
    EXPECT_EQ(taken, c.written_form) << c.text;
    row_file_format::parse_xml_any_form(c.text, codec, hold);
    if (taken) {
      EXPECT_EQ(owned(fast), owned(codec)) << c.text;
    } else {
      EXPECT_TRUE(fast.empty()) << c.text;
    }
  }
}

// Files written by a table are read back in one pass, with the same values.
TEST(row_file_format, own_files_take_the_one_pass_reader) {
  temp_workdir dir;
  ctrl_lock lock;
  table t(true);
  t.add_column("name", true, false);
  t.add_column("text", false, false);
  t.add_column("pin", false, true);
  read_table(t, "own", 0, 0);
  t.set(1, "name", "x&y<z>\"q'");
  t.set(1, "text", std::string(300, 'l').c_str());
  t.set(1, "pin", "0000", true);
  ASSERT_EQ(t.create_row(true), 2);  // a row without values: <row/>
  for (int id : {1, 2}) {
    std::string const content = s(load_file(str_format("own/%d.xml", str::arg_int(id))));
    std::vector<row_file_format::record> fast;
    std::vector<row_file_format::record> codec;
    std::vector<str> hold;
    ASSERT_TRUE(row_file_format::parse_xml_written_form(content, fast, hold)) << content;
    row_file_format::parse_xml_any_form(content, codec, hold);
    EXPECT_EQ(owned(fast), owned(codec));
  }
}

// Rows keep only their values: positions past 127 and values past 127
// bytes (numbers of more than one byte in the packed form), emptied values,
// and index entries that keep their order while other columns change.
TEST(row_file_format, compact_rows_behave_as_full_rows) {
  ctrl_lock lock;
  table t(false);
  for (int c = 0; c < 200; c++) t.add_column(str("c") + str(c, 3), c % 50 == 0, false);
  std::string long_value(70000, 'w');
  for (int id = 1; id <= 3; id++) {
    t.set(id, "c000", "same");
    t.set(id, "c150", "same");
  }
  t.set(2, "c199", long_value.c_str());
  t.set(2, "c001", "one");
  t.set(2, "c130", "x");
  EXPECT_EQ(s(t.get(2, "c199")), long_value);
  EXPECT_EQ(s(t.get(2, "c001")), "one");
  EXPECT_EQ(s(t.get(2, "c130")), "x");
  EXPECT_EQ(s(t.get(2, "c129")), "");
  t.set(2, "c130", "");
  EXPECT_EQ(s(t.get(2, "c130")), "");
  EXPECT_EQ(s(t.get(2, "c199")), long_value);
  std::map<str, str> all;
  t.get_row(2, all);
  EXPECT_EQ(all.size(), 200u);
  // Changing other columns of row 1 keeps its place among the equal values
  // of both indexes: 1, 2, 3.
  for (int k = 0; k < 20; k++) t.set(1, "c010", str(k, 0));
  for (char const* col : {"c000", "c150"}) {
    EXPECT_EQ(t.find(col, "same"), 1) << col;
    EXPECT_EQ(t.next_same(1, col), 2) << col;
    EXPECT_EQ(t.next_same(2, col), 3) << col;
  }
  EXPECT_EQ(t.count("c050", ""), 3);
  EXPECT_EQ(t.search_from("c150", "sam", "c000", "same").size(), 3u);
  // Setting the indexed value itself moves the row behind the others.
  t.set(1, "c150", "same");
  EXPECT_EQ(t.find("c150", "same"), 2);
  EXPECT_EQ(t.find_last("c150", "same"), 1);
  EXPECT_EQ(t.find("c000", "same"), 1);
}

// Rows of equal values enter an index in the order the folder lists their
// files, whether the folder is read in one go or with pauses.
TEST(row_file_format, equal_values_follow_the_folder_listing) {
  temp_workdir dir;
  ctrl_lock lock;
  ASSERT_EQ(::mkdir("lo", 0700), 0);
  for (int id = 1; id <= 300; id++) {
    std::ofstream("lo/" + std::to_string(id) + ".xml")
        << (id % 3 ? "<row><k>same</k></row>" : "<row><k>other</k></row>");
  }
  std::vector<int> listed;
  str listing = list_directory("lo", 0);
  while (!listing.empty()) {
    str entry = listing.cut_line();
    int id = entry.word(0, '.').to_int();
    if (id % 3) listed.push_back(id);
  }
  for (int pause : {0, 1}) {
    table t(true);
    t.add_column("k", true, false);
    read_table(t, "lo", pause, 1000);
    std::vector<int> walked;
    for (int id = t.find("k", "same"); id != 0; id = t.next_same(id, "k")) walked.push_back(id);
    EXPECT_EQ(walked, listed) << pause;
  }
}

}  // namespace
}  // namespace vantrel
