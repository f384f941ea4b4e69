// Recordings of auto attendants and IVR nodes on the web pages: names and
// files, links only for files with content, escaping, playback and delete.

#include "apps/attendant/recordings.h"

#include <sys/stat.h>

#include <cstdio>

#include "foundation/file.h"
#include "tests/apps/attendant/attendant_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::attendant_test;
using testing_config::s;

using recordings = attendant_test;

TEST_F(recordings, names_and_files) {
  struct row {
    char const* name;
    char const* path;  // of account 17
  };
  row const rows[] = {{"wf3", "recordings/att3_17.wav"}, {"wavfile", "recordings/att17.wav"},
                      {"wf", ""}, {"wfx", ""}, {"wf1a", ""}, {"prompt_1", ""}, {"wf/../x", ""}};
  for (row const& r : rows) {
    EXPECT_EQ(s(attendant_recording_path(17, r.name)), r.path) << r.name;
  }
  EXPECT_EQ(s(ivrnode_recording_path(17)), "recordings/ivr17.wav");
}

TEST_F(recordings, links_play_and_delete) {
  std::string const wf2 = "recordings/att2_" + std::to_string(aa) + ".wav";
  std::string const empty = "recordings/att1_" + std::to_string(aa) + ".wav";
  ::mkdir("recordings", 0755);
  ASSERT_TRUE(save_file("RIFFdata", str(wf2.c_str())));
  std::FILE* f = std::fopen(empty.c_str(), "w");  // a file of 0 bytes
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  aa_set("wf1", empty.c_str());
  aa_set("wf2", wf2.c_str());
  // No links for a missing or empty file.
  EXPECT_EQ(s(attendant_recording_links(aa, "wavfile", "aa.htm")), "");
  EXPECT_EQ(s(attendant_recording_links(aa, "wf1", "aa.htm")), "");
  EXPECT_EQ(s(attendant_recording_file(aa, "wf1", "aa.htm")), "");
  EXPECT_EQ(s(attendant_recording_links(aa, "wf2", "aa.htm")),
            "<a href=\"playback.wav?file=wf2\" target=\"_blank\"><img src=\"img/speaker.png\"/>"
            "</a><a href=\"aa.htm?deletewav=true&file=wf2\" onclick=\"return confirm_delete();\">"
            "<img src=\"img/delete.gif\" /></a>");
  // A page name that would break out of the attribute stays inside it.
  std::string const hostile = s(attendant_recording_links(aa, "wf2", "x\"><script>alert(1)</script>"));
  EXPECT_EQ(hostile.find("<script>"), std::string::npos) << hostile;
  EXPECT_NE(hostile.find("href=\"x&#34;&#62;&#60;script&#62;"), std::string::npos) << hostile;
  EXPECT_EQ(s(attendant_recording_file(aa, "wf2", "")), wf2);
  EXPECT_EQ(s(attendant_recording_data(aa, "wf2")), "RIFFdata");
  EXPECT_EQ(s(attendant_recording_data(aa, "prompt_1")), "");
  // Other names change nothing; a delete empties only its column.
  requests();
  attendant_delete_recording(aa, "prompt_1");
  EXPECT_TRUE(requests().empty());
  attendant_delete_recording(aa, "wf2");
  EXPECT_FALSE(file_exists(str(wf2.c_str())));
  EXPECT_EQ(s(tables::attendants.get(aa_row, "wf2")), "");
  EXPECT_EQ(s(tables::attendants.get(aa_row, "wf1")), empty);
  auto const deleted = requests_of(requests(), "DeleteFile");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_NE(deleted[0].find(wf2), std::string::npos);
  EXPECT_NE(deleted[0].find("true"), std::string::npos) << deleted[0];
  // Deleting a missing file still empties the column and tells the engine.
  attendant_delete_recording(aa, "wf1");
  EXPECT_EQ(s(tables::attendants.get(aa_row, "wf1")), "");
  EXPECT_EQ(requests_of(requests(), "DeleteFile").size(), 1u);
}

TEST_F(recordings, ivr_node_greeting) {
  int const node = testing_rows::make_account(domain, "700", "ivrnodes");
  int const row = tables::users.get(node, "id").to_int();
  tables::ivrnodes.set(row, "wavfile", "recordings/ivr5.wav", true);
  std::string const path = "recordings/ivr" + std::to_string(node) + ".wav";
  EXPECT_EQ(s(ivrnode_recording_link(node, "wavfile", "ivr.htm")), "");
  EXPECT_EQ(s(ivrnode_recording_file(node, "wavfile")), "");
  EXPECT_EQ(s(ivrnode_recording_content(node, "wavfile")), "");
  ::mkdir("recordings", 0755);
  ASSERT_TRUE(save_file("RIFF", str(path.c_str())));
  EXPECT_NE(s(ivrnode_recording_link(node, "wavfile", "ivr.htm")).find("ivr.htm?deletewav=true"),
            std::string::npos);
  EXPECT_EQ(s(ivrnode_recording_link(node, "wf1", "ivr.htm")), "");
  EXPECT_EQ(s(ivrnode_recording_content(node, "wavfile")), "RIFF");
  ivrnode_delete_recording(node, "prompt_1");
  EXPECT_TRUE(file_exists(str(path.c_str())));
  ivrnode_delete_recording(node, "wavfile");
  EXPECT_FALSE(file_exists(str(path.c_str())));
  EXPECT_EQ(s(tables::ivrnodes.get(row, "wavfile")), "");
  EXPECT_EQ(requests_of(requests(), "DeleteFile").size(), 1u);
}

}  // namespace
}  // namespace vantrel
