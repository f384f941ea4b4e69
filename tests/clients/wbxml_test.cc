// The WBXML decoder: byte vectors, then bodies written by an independent
// python3 writer over the same code pages, one of them cross-checked with
// libwbxml's wbxml2xml.
#include "clients/wbxml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/config/config_test_util.h"
#include "tests/fixtures/python_run.h"

namespace vantrel {
namespace {

using testing_config::s;

str bytes(std::vector<int> const& values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return str(std::string_view(out));
}

std::string run(std::string const& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string const peer_script = VANTREL_SOURCE_DIR "/tests/fixtures/activesync_peer.py";

str from_hex(std::string const& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return str(std::string_view(out));
}

TEST(wbxml_decoder, byte_vectors) {
  struct row {
    char const* what;
    std::vector<int> body;
    char const* xml;
  };
  row const rows[] = {
      {"header only", {0x03, 0x01, 0x6A, 0x00}, ""},
      {"shorter than the header", {0x03, 0x01}, ""},
      {"folder sync status",
       {0x03, 0x01, 0x6A, 0x00, 0x00, 0x07, 0x56, 0x4C, 0x03, 0x31, 0x00, 0x01, 0x01},
       "<FolderSync><Status>1</Status></FolderSync>"},
      // The content-less MoreAvailable holds Commands; Sync stays open.
      {"sync with more available",
       {0x03, 0x01, 0x6A, 0x00, 0x45, 0x5C, 0x4F, 0x14, 0x56, 0x01, 0x01, 0x01, 0x01},
       "<Sync><Collections><Collection><MoreAvailable><Commands></Commands></MoreAvailable>"
       "</Collection></Collections>"},
      {"end with an empty stack", {0x03, 0x01, 0x6A, 0x00, 0x01, 0x45, 0x01, 0x01}, "<Sync></Sync>"},
      {"only ends", {0x03, 0x01, 0x6A, 0x00, 0x01, 0x01, 0x01}, ""},
      {"inline text escaped",
       {0x03, 0x01, 0x6A, 0x00, 0x00, 0x01, 0x5F, 0x03, 'a', '<', 'b', '&', 'c', '>', '"', 0x00,
        0x01},
       "<FirstName>a&lt;b&amp;c&gt;&quot;</FirstName>"},
      {"empty inline text", {0x03, 0x01, 0x6A, 0x00, 0x4E, 0x03, 0x00, 0x01}, "<Status></Status>"},
      {"token without a name on page 0",
       {0x03, 0x01, 0x6A, 0x00, 0x45, 0x03, 'x', 0x00, 0x0C}, ""},
      {"tag after a switch to page 2", {0x03, 0x01, 0x6A, 0x00, 0x45, 0x00, 0x02, 0x45}, ""},
      {"switch page as the last byte", {0x03, 0x01, 0x6A, 0x00, 0x45, 0x01, 0x00}, ""},
      {"inline text without its zero", {0x03, 0x01, 0x6A, 0x00, 0x4E, 0x03, 'a', 'b'}, ""},
      {"opaque", {0x03, 0x01, 0x6A, 0x00, 0x45, 0xC3, 0x01, 'x', 0x01}, ""},
      {"literal", {0x03, 0x01, 0x6A, 0x00, 0x04, 0x00}, ""},
      {"calendar page", {0x03, 0x01, 0x6A, 0x00, 0x00, 0x04, 0x57, 0x03, 'P', 'B', 'X', 0x00, 0x01},
       "<Location>PBX</Location>"},
      {"page 17 status", {0x03, 0x01, 0x6A, 0x00, 0x00, 0x11, 0x5B, 0x01}, "<Status></Status>"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(s(wbxml_to_xml(bytes(r.body))), r.xml);
  }
}

TEST(wbxml_decoder, tag_table_pages) {
  struct row {
    int page;
    int token;
    char const* name;
  };
  row const rows[] = {
      {0, 0x05, "Sync"},           {0, 0x29, "HeartbeatInterval"}, {0, 0x0C, ""},
      {1, 0x3E, "WeightedRank"},   {1, 0x3B, ""},                  {4, 0x3B, "OnlineMeetingExternalLink"},
      {7, 0x17, "Count"},          {12, 0x0E, "MMS"},              {17, 0x1B, "Status"},
      {2, 0x05, ""},               {7, 0x05, ""},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.page * 256 + r.token);
    EXPECT_EQ(s(wbxml_tag_name(r.page, r.token)), r.name);
  }
}

// The hex body and the XML text of each element, by the python3 writer.
std::vector<std::pair<std::string, std::string>> written(std::string const& elements) {
  testing_config::temp_workdir dir;
  testing_python::write_text(dir.path + "/elements.json", elements);
  std::vector<std::pair<std::string, std::string>> out;
  std::string const text = run("python3 " + peer_script + " encode " + dir.path + "/elements.json");
  size_t from = 0;
  while (from < text.size()) {
    size_t const end = std::min(text.find('\n', from), text.size());
    std::string const line = text.substr(from, end - from);
    size_t const tab = line.find('\t');
    if (tab != std::string::npos) out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    from = end + 1;
  }
  return out;
}

// Bodies of the shapes a server answers, written by the python3 writer:
// decoded, they read back as the writer's own XML.
TEST(wbxml_decoder, round_trip_of_written_bodies) {
  auto const bodies = written(
      R"([["FolderSync",["Status","1"],["SyncKey","1"],["Changes",["Count","2"],)"
      R"(["Add",["ServerId","2"],["ParentId","0"],["DisplayName","Kontakte"],["Type","9"]],)"
      R"(["Add",["ServerId","12"],["ParentId","0"],["DisplayName","Kalender"],["Type","8"]]]],)"
      R"(["Sync",["Collections",["Collection",["SyncKey","7"],["CollectionId","2"],)"
      R"(["Status","1"],["Commands",["Add",["ServerId","2:1"],["ApplicationData",)"
      R"(["FirstName","J\u00f6rg"],["LastName","O'Neil & Co"],["BusinessPhoneNumber","+49 30 1"],)"
      R"(["MobilePhoneNumber","0171 2"]]],["Delete",["ServerId","2:9"]]]]]],)"
      R"(["Sync",["Collections",["Collection",["Status","1"],["Commands",["Add",)"
      R"(["ApplicationData",["Subject","Plan"],["StartTime","20240115T140000Z"],)"
      R"(["Location","PBX AUTOCALL"],["Attendees",["Attendee",["Email","b@x.test"],)"
      R"(["Name","B"]]],["NickName","n"],["Body",["Data","x"]]]]]]]]])");
  ASSERT_EQ(bodies.size(), 3u);
  for (auto const& [hex, xml] : bodies) {
    SCOPED_TRACE(xml);
    EXPECT_EQ(s(wbxml_to_xml(from_hex(hex))), xml);
  }
}

TEST(wbxml_decoder, agrees_with_wbxml2xml) {
  if (run("command -v wbxml2xml").empty()) GTEST_SKIP() << "wbxml2xml not installed";
  testing_config::temp_workdir dir;
  auto const bodies = written(
      R"([["Sync",["Collections",["Collection",["SyncKey","7"],["Status","1"],["Commands",)"
      R"(["Add",["ServerId","2:1"],["ApplicationData",["FirstName","Ann"],)"
      R"(["Email1Address","a@x.test"],["UID","u1"],["NickName","n"]]]]]]]])");
  ASSERT_EQ(bodies.size(), 1u);
  testing_python::write_text(dir.path + "/body.wbxml", s(from_hex(bodies[0].first)));
  std::string const theirs =
      run("wbxml2xml -m 0 -l ACTIVESYNC -o " + dir.path + "/body.xml " + dir.path +
          "/body.wbxml >/dev/null; sed -e 's/<?xml[^>]*>//' -e 's/<!DOCTYPE[^>]*>//' "
          "-e 's/ xmlns[^>]*>/>/g' " +
          dir.path + "/body.xml");
  EXPECT_EQ(s(wbxml_to_xml(from_hex(bodies[0].first))), theirs);
}

}  // namespace
}  // namespace vantrel
