// The queues of call records for their collectors, with a recorded HTTP
// client whose answers the test gives: records kept on disk and sent one at
// a time, oldest first; no answer keeps them (another try after a pause, or
// at once with the next record); an answer removes them; a refusal for good
// drops one; the size limit drops the oldest; a later run takes them up.
#include "routing/records/record_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/digest.h"
#include "foundation/file.h"
#include "foundation/text_helpers.h"
#include "tests/routing/records/records_fixture.h"

namespace vantrel {
namespace {

using testing_config::s;

struct sent {
  std::string kind;  // "http" or "tcp"
  std::string tag;
  std::string body;
};
std::vector<sent>& sends() {
  static std::vector<sent> v;
  return v;
}

void recorded_post(int, str const& tag, str const&, str const&, str const&, str const&,
                   str const& body, str const&, records_http_hooks::answer_function answer) {
  EXPECT_EQ(answer, &cdr_queue_answer);
  sends().push_back({"http", s(tag), s(body)});
}
void recorded_line(int, str const& tag, str const&, str const& text,
                   records_http_hooks::answer_function answer) {
  EXPECT_EQ(answer, &cdr_queue_answer);
  sends().push_back({"tcp", s(tag), s(text)});
}

class record_queue_test : public testing_records::records_test {
 protected:
  void SetUp() override {
    records_test::SetUp();
    clear_cdr_queues();
    sends().clear();
    records_http_hook.install({.http_client_request = recorded_post,
                               .plain_client_request = recorded_line});
    testing_config::start_log_capture();
  }
  void TearDown() override {
    records_http_hook.reset();
    clear_cdr_queues();
    records_test::TearDown();
  }
  static cdr_destination destination(char const* text) {
    str const t(text);
    int const colon = t.find(str(":"));
    return {t.leftstr(colon).to_lower(), t.midstr(colon + 1).trim_left('/'), t};
  }
  // The bodies sent so far, in order.
  static std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (sent const& x : sends()) out.push_back(x.body);
    return out;
  }
  static int files_of(cdr_destination const& d) {
    int n = 0;
    str const folder = str(cdr_queue_folder) + "/" + md5_hex(cdr_queue_key(d));
    for (str const& line : split_list(list_directory(folder), '\n'))
      n += line.trim(str_whitespace).rightstr(4) == ".cdr";
    return n;
  }
};

TEST_F(record_queue_test, records_wait_for_their_collector_and_go_in_order_once) {
  cdr_destination const json = destination("json://127.0.0.1:8081/cdr");
  cdr_destination const line = destination("cdr:127.0.0.1:12000");
  str const key = cdr_queue_key(json);
  EXPECT_EQ(s(key), "json:127.0.0.1:8081/cdr");

  // One at a time: the second waits for the first's answer.
  keep_call_record(json, 1, "r1");
  keep_call_record(json, 1, "r2");
  EXPECT_EQ(bodies(), (std::vector<std::string>{"r1"}));
  EXPECT_EQ(sends()[0].tag, "json:127.0.0.1:8081/cdr");
  EXPECT_EQ(cdr_queue_length(key), 2);
  EXPECT_EQ(files_of(json), 2);
  // The collector is away: nothing more goes until a pause passed or the
  // next record comes, which tries the oldest again.
  cdr_queue_answer(key, 0);
  EXPECT_TRUE(testing_config::logged("CDR: json://127.0.0.1:8081/cdr does not take records (0), 2 waiting"));
  EXPECT_EQ(sends().size(), 1u);
  cdr_queue_answer(key, 503);  // no request under way: ignored
  keep_call_record(json, 1, "r3");
  EXPECT_EQ(bodies(), (std::vector<std::string>{"r1", "r1"}));
  // Back: each answer sends the next, in order, and removes the file.
  cdr_queue_answer(key, 200);
  EXPECT_TRUE(testing_config::logged("CDR: json://127.0.0.1:8081/cdr takes records again, 2 waiting"));
  cdr_queue_answer(key, 204);
  cdr_queue_answer(key, 200);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"r1", "r1", "r2", "r3"}));
  EXPECT_EQ(cdr_queue_length(key), 0);
  EXPECT_EQ(files_of(json), 0);

  // Answers and what they mean for the record under way.
  struct row {
    int code;
    bool gone;  // the record is removed
  } const rows[] = {{201, true}, {404, true}, {400, true}, {302, true},
                    {500, false}, {503, false}, {408, false}, {429, false}, {0, false}};
  for (row const& r : rows) {
    SCOPED_TRACE(r.code);
    clear_cdr_queues();
    sends().clear();
    keep_call_record(json, 1, "x");
    ASSERT_EQ(sends().size(), 1u);
    cdr_queue_answer(key, r.code);
    EXPECT_EQ(cdr_queue_length(key), r.gone ? 0 : 1);
    if (!r.gone) {
      clear_cdr_queues();  // what a restart leaves: the file
      resume_cdr_queues();
      EXPECT_EQ(sends().size(), 2u);
      cdr_queue_answer(key, 200);
    }
    EXPECT_EQ(files_of(json), 0);
  }
  EXPECT_TRUE(testing_config::logged("CDR: json://127.0.0.1:8081/cdr refused a record with 404, dropped"));

  // A TCP line counts as taken when it was written whole (200).
  keep_call_record(line, 1, "line 1\r\n");
  keep_call_record(line, 1, "line 2\r\n");
  cdr_queue_answer(cdr_queue_key(line), 0);
  keep_call_record(line, 1, "line 3\r\n");
  for (int i = 0; i < 3; i++) cdr_queue_answer(cdr_queue_key(line), 200);
  std::vector<std::string> lines;
  for (sent const& x : sends())
    if (x.kind == "tcp") lines.push_back(x.body);
  EXPECT_EQ(lines, (std::vector<std::string>{"line 1\r\n", "line 1\r\n", "line 2\r\n", "line 3\r\n"}));
}

TEST_F(record_queue_test, the_oldest_goes_beyond_the_limit_and_a_restart_takes_them_up) {
  ctrl_write_setting(setting::cdr_queue_size, "3");
  cdr_destination const soap = destination("soap:127.0.0.1:8082/soap");
  str const key = cdr_queue_key(soap);
  keep_call_record(soap, 1, "r1");  // under way, never dropped
  cdr_queue_answer(key, 0);
  keep_call_record(soap, 1, "r2");
  cdr_queue_answer(key, 0);
  keep_call_record(soap, 1, "r3");
  cdr_queue_answer(key, 0);
  keep_call_record(soap, 1, "r4");  // r1 goes, r2 is tried
  EXPECT_TRUE(testing_config::logged("CDR: soap:127.0.0.1:8082/soap holds 3 records, the oldest dropped"));
  EXPECT_EQ(cdr_queue_length(key), 3);
  EXPECT_EQ(files_of(soap), 3);
  keep_call_record(soap, 1, "r5");  // r2 is under way: r3 goes
  EXPECT_EQ(cdr_queue_length(key), 3);

  // The program ends and starts again: the waiting records go, in order.
  clear_cdr_queues();
  sends().clear();
  resume_cdr_queues();
  EXPECT_TRUE(testing_config::logged("CDR: 3 records of an earlier run wait for soap:127.0.0.1:8082/soap"));
  for (int i = 0; i < 3; i++) cdr_queue_answer(key, 200);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"r2", "r4", "r5"}));
  EXPECT_EQ(files_of(soap), 0);
  ctrl_write_setting(setting::cdr_queue_size, "10000");
}

TEST_F(record_queue_test, without_a_client_records_wait_on_disk) {
  records_http_hook.reset();
  cdr_destination const json = destination("json:127.0.0.1:8081/cdr");
  keep_call_record(json, 1, "r1");
  keep_call_record(json, 1, "r2");
  EXPECT_EQ(files_of(json), 2);
  records_http_hook.install({.http_client_request = recorded_post,
                             .plain_client_request = recorded_line});
  clear_cdr_queues();
  resume_cdr_queues();
  EXPECT_EQ(bodies(), (std::vector<std::string>{"r1"}));
}

}  // namespace
}  // namespace vantrel
