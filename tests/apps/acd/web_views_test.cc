// The queue's web views: the call history with recording links, the live
// rows, the phone directory document, and the announcement files.
#include "apps/acd/web_views.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "apps/acd/statistics.h"
#include "foundation/file.h"
#include "server/timezone.h"
#include "tests/apps/acd/queue_fixture.h"

namespace vantrel::testing_acd {
namespace {

char const row_head[] =
    "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
    "onMouseOut=\"this.className='normal'\">";

bool well_formed_xml(std::string const& xml) {
  std::string const path = testing::TempDir() + "queue_directory.xml";
  std::ofstream(path, std::ios::binary) << xml;
  return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

class web_views : public queue_test {
 protected:
  void SetUp() override {
    queue_test::SetUp();
    declare_cdr_tables();
    tables::cdri.clear();
    tables::messages.clear();
    tables::domains.set(a, "tz", "Europe/Berlin", true);
    agent = make_agent("41");
    mkdir("recordings", 0700);
  }
  int record(int n) {
    int const row = tables::cdri.create_row(false);
    tables::cdri.set(row, "u", decimal(queue));
    tables::cdri.set(row, "cid", ("call-" + std::to_string(n)).c_str());
    tables::cdri.set(row, "f", ("<sip:" + std::to_string(n) + "@a.example>").c_str());
    tables::cdri.set(row, "t", "sip:500@a.example");
    tables::cdri.set(row, "s", atimestamp::from_ms(
                                   uint64_t(get_time(str("Europe/Berlin"), 2026, 3, 10, 9, 0, 0)) *
                                   1000)
                                   .to_str());
    tables::cdri.set(row, "di", "5000");
    tables::cdri.set(row, "dt", "65000");
    tables::cdri.write_row(row, false);
    return row;
  }
  // The cells of the first column of every row, in order.
  static std::vector<std::string> first_column_after(std::string const& html,
                                                     std::string const& marker) {
    std::vector<std::string> out;
    for (size_t at = html.find(marker); at != std::string::npos; at = html.find(marker, at + 1)) {
      size_t const end = html.find('<', at + marker.size());
      out.push_back(html.substr(at + marker.size(), end - at - marker.size()));
    }
    return out;
  }
  // A call of the queue in the state, from `from`, its phase begun `age`
  // seconds ago.
  int live(char const* state, char const* from, int age, int agent_id = 0) {
    int const call = queued(queue, state, age);
    tables::cobjs.set(call, "from", from);
    tables::cobjs.set(call, "to", "<sip:500@a.example>");
    if (agent_id) tables::cobjs.set(call, "ia", decimal(agent_id));
    tables::cobjs.write_row(call, false);
    return call;
  }
  int agent = 0;
};

TEST_F(web_views, history_lists_the_newest_records_first) {
  for (int n = 1; n <= 40; n++) record(n);
  struct {
    int count;
    size_t rows;
    char const* first;
    char const* last;
  } const cases[] = {{30, 30, "40", "11"}, {5, 5, "40", "36"}, {100, 40, "40", "1"}};
  for (auto const& c : cases) {
    std::string const html = s(acd_recordings_page(queue, c.count));
    auto const callers = first_column_after(html, "<td class=\"cText\">&#60;sip:");
    ASSERT_EQ(callers.size(), c.rows) << c.count;
    EXPECT_EQ(callers.front(), std::string(c.first) + "@a.example&#62;");
    EXPECT_EQ(callers.back(), std::string(c.last) + "@a.example&#62;");
  }
  // One row in full: the moment (start, wait and talk), the parties, the
  // times; no agent and no recording.
  std::string const one = s(acd_recordings_page(queue, 1));
  EXPECT_EQ(one, std::string(row_head) +
                     "<td class=\"cText\">03/10 09:01</td>"
                     "<td class=\"cText\">&#60;sip:40@a.example&#62;</td>"
                     "<td class=\"cText\">sip:500@a.example</td>"
                     "<td class=\"cText\"></td><td class=\"cText\">00:05</td>"
                     "<td class=\"cText\"></td><td class=\"cText\">01:05</td>"
                     "<td class=\"cText\"></td><td class=\"cText\"></td></tr>\r\n");
}

TEST_F(web_views, history_links_each_call_to_its_recording) {
  std::ofstream("recordings/kept.wav") << "RIFF";
  struct {
    char const* file;  // the stored recording's name; nullptr: no row
    char const* image;  // "" for no link
  } const cases[] = {{"recordings/kept.wav", "img/speaker.png"},
                     {"recordings/gone.wav", "img/speaker-err.gif"},
                     {"", ""},
                     {nullptr, ""}};
  int n = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no row");
    int const row = record(++n);
    tables::cdri.set(row, "e", decimal(agent), true);
    if (c.file) {
      int const message = tables::messages.create_row(false);
      tables::messages.set(message, "callid", ("call-" + std::to_string(n)).c_str());
      tables::messages.set(message, "filename", c.file, true);
    }
    std::string const html = s(acd_recordings_page(queue, 1));
    EXPECT_NE(html.find("&#60;sip:41@a.example&#62;"), std::string::npos) << html;
    if (!*c.image) {
      EXPECT_EQ(html.find("playrec.wav"), std::string::npos);
      continue;
    }
    EXPECT_NE(html.find(std::string("<a href=\"playrec.wav?file=") + c.file +
                        "\" target=\"_blank\"><img src=\"" + c.image + "\" title=\"" + c.file +
                        "\"></a>"),
              std::string::npos)
        << html;
  }
}

TEST_F(web_views, live_rows_label_and_time_each_call) {
  live("waiting", "\"A&B\" <sip:0301@a.example>", 75);
  live("ringing", "<sip:0302@a.example>", 5);
  live("connected", "<sip:0303@a.example>", 3600, agent);
  live("init", "<sip:0304@a.example>", 0);
  live("next", "<sip:0305@a.example>", 600);
  int const other = make_queue("501");
  live("waiting", "<sip:0306@a.example>", 1);
  tables::cobjs.set(queued(other, "waiting"), "from", "<sip:0399@a.example>", true);
  std::string const html = s(acd_live_calls_rows(a, queue, "Talking", "Ringing", "Waiting"));
  auto cell = [](std::string const& text) { return "<td class=\"cText\">" + text + "</td>"; };
  std::string const head = row_head;
  EXPECT_EQ(html,
            head + cell("A&#38;B (0301)") + cell("500") + cell("Waiting") + cell("1:15") +
                "<td></td></tr>\r\n" + head + cell("0302") + cell("500") + cell("Ringing") +
                cell("0:05") + "<td></td></tr>\r\n" + head + cell("0303") + cell("500 (41)") +
                cell("Talking") + cell("60:00") + "<td></td></tr>\r\n" + head + cell("0304") +
                cell("500") + cell("Waiting") + cell("0:00") + "<td></td></tr>\r\n" + head +
                cell("0305") + cell("500") + cell("Waiting") + cell("10:00") +
                "<td></td></tr>\r\n" + head + cell("0306") + cell("500") + cell("Waiting") +
                cell("0:01") + "<td></td></tr>\r\n");
}

TEST_F(web_views, directory_of_the_queue_calls) {
  EXPECT_EQ(s(acd_queue_directory_xml(a, queue)), "");
  set_queue(queue, "display", "Sales & Support");
  tables::users.set(queue, "display", "Sales & Support", true);
  live("connected", "<sip:0301@a.example>", 5, agent);
  int const ringing = live("ringing", "\"A&B\" <sip:0302@a.example>", 5);
  live("waiting", "<sip:0303@a.example>", 5);
  live("next", "<sip:0304@a.example>", 5);
  tables::cobjs.set(ringing, "leg", "17", true);
  struct {
    char const* code;
    char const* telephone;
  } const cases[] = {{"*8", "*817"}, {"", ""}};
  for (auto const& c : cases) {
    tables::domains.set(a, "code_connect", c.code, true);
    std::string const xml = s(acd_queue_directory_xml(a, queue));
    EXPECT_TRUE(well_formed_xml(xml)) << xml;
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><BrixIPPhoneDirectory>\r\n", 0),
              0u);
    EXPECT_NE(xml.find("<Prompt>500</Prompt>"), std::string::npos);
    // Ringing first, then the waiting calls in call order, then connected.
    size_t const first = xml.find("<Name>A&amp;B (0302)</Name>\r\n<Telephone>" +
                                  std::string(c.telephone) + "</Telephone>");
    size_t const second = xml.find("<Name>0303</Name>");
    size_t const third = xml.find("<Name>0304</Name>");
    size_t const fourth = xml.find("<Name>0301/41</Name>\r\n<Telephone></Telephone>");
    ASSERT_NE(first, std::string::npos) << xml;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_LT(third, fourth);
    EXPECT_NE(fourth, std::string::npos) << xml;
  }
}

TEST_F(web_views, announcement_fields_and_files) {
  struct {
    char const* field;
    char const* path;  // "" for no field
  } const cases[] = {{"wavfile12", "recordings/acd12_"}, {"wavfile3", "recordings/acd3_"},
                     {"wavfile", ""}, {"wavfileX", ""}, {"wavfile1x", ""},
                     {"../wavfile1", ""}, {"moh", ""}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.field);
    str number;
    bool const valid = acd_recording_field(str(c.field), number);
    EXPECT_EQ(valid, *c.path != 0);
    std::string const path = *c.path ? c.path + s(decimal(queue)) + ".wav" : "";
    if (valid) {
      EXPECT_EQ(s(acd_recording_path(queue, number)), path);
      std::ofstream(path) << "RIFFdata";
    }
    EXPECT_EQ(s(acd_recording_file(queue, str(c.field))), path);
    EXPECT_EQ(s(acd_recording_data(queue, str(c.field))), valid ? "RIFFdata" : "");
    std::string const links = s(acd_recording_links(queue, str(c.field), "acd.htm"));
    if (!valid) {
      EXPECT_EQ(links, "");
      continue;
    }
    EXPECT_EQ(links, std::string("<a href=\"playback.wav?file=") + c.field +
                         "\" target=\"_blank\"><img src=\"img/speaker.png\"/></a>"
                         "<a href=\"acd.htm?deletewav=true&file=" + c.field +
                         "\" onclick=\"return confirm_delete();\"><img src=\"img/delete.gif\" /></a>");
  }
  // An empty file has no links.
  std::ofstream("recordings/acd4_" + s(decimal(queue)) + ".wav");
  EXPECT_EQ(s(acd_recording_links(queue, str("wavfile4"), str("acd.htm"))), "");
  EXPECT_EQ(s(acd_recording_file(queue, str("wavfile4"))), "");
}

TEST_F(web_views, deleting_an_announcement) {
  std::string const path = "recordings/acd2_" + s(decimal(queue)) + ".wav";
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    if (present) std::ofstream(path) << "RIFF";
    set_queue(queue, "wavfile2", "welcome.wav");
    take_posted();
    acd_delete_recording(queue, str("wavfile2"));
    EXPECT_FALSE(file_exists(str(path.c_str())));
    EXPECT_EQ(queue_value(queue, "wavfile2"), "");
    auto const posted = take_posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "DeleteFile");
    EXPECT_EQ(posted[0].text("Cache"), "true");
  }
  // A field that is none deletes nothing and tells nobody.
  set_queue(queue, "wavfile2", "kept.wav");
  acd_delete_recording(queue, str("wavfileX"));
  acd_delete_recording(queue, str("moh"));
  EXPECT_TRUE(take_posted().empty());
  EXPECT_EQ(queue_value(queue, "wavfile2"), "kept.wav");
}

}  // namespace
}  // namespace vantrel::testing_acd
