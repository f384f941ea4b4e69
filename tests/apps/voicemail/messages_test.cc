// The message store over fixture tables: listing with its counters and the
// drop of vanished files, copies, removal by the reference rule, the row
// written once, recording paths and the Diversion value.

#include "apps/voicemail/messages.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "call_control/calls.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/file.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;

uint64_t& store_clock_ms() {
  static uint64_t ms = 0;
  return ms;
}
atimestamp store_wall() { return atimestamp::from_ms(store_clock_ms()); }

class message_store : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    clear_soap_queues();
    testing_config::start_log_capture();
    store_clock_ms() = 1700000000000ull;
    set_call_clock({.wall = store_wall});
    domain = testing_rows::make_domain("a.example");
    ann = testing_rows::make_account(domain, "100");
    ::mkdir("recordings", 0755);
  }
  void TearDown() override {
    set_call_clock({});
    clear_soap_queues();
  }

  // A row at `id` of the account; its file is made unless `file` is false.
  int message(int id, int owner, char const* type, char const* state, char const* urgent = "",
              bool file = true) {
    table& m = tables::messages;
    std::string const path = "recordings/msg" + std::to_string(id) + ".wav";
    m.set(id, "user", decimal(owner));
    m.set(id, "type", type);
    m.set(id, "new", state);
    m.set(id, "urgent", urgent);
    m.set(id, "start", store_wall().to_str());
    m.set(id, "filename", path.c_str(), true);
    if (file) {
      EXPECT_TRUE(save_file("RIFF", str(path.c_str())));
    }
    return id;
  }

  // The engine requests posted since the last call, one per entry.
  static std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) out.emplace_back(t.view());
    return out;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int domain = 0, ann = 0;
};

TEST_F(message_store, lists_new_first_with_the_six_counters) {
  mailbox_counts counts;
  counts.heard = 9;
  EXPECT_EQ(s(list_mailbox_messages(ann, counts)), "");
  EXPECT_EQ(counts.new_messages + counts.heard + counts.urgent_new + counts.urgent_heard +
                counts.private_new + counts.private_heard,
            0);

  message(5, ann, "vmail", "true", "urgent");
  message(7, ann, "vmail", "false", "private");
  message(9, ann, "vmail", "", "private");
  message(6, ann, "msg", "true");     // not a voice message
  message(8, ann, "com", "true");     // still being recorded
  message(10, ann + 1, "vmail", "true");  // another account's
  EXPECT_EQ(s(list_mailbox_messages(ann, counts)), "5:1 9:3 7:2");
  EXPECT_EQ(counts.new_messages, 2);
  EXPECT_EQ(counts.heard, 1);
  EXPECT_EQ(counts.urgent_new, 1);
  EXPECT_EQ(counts.urgent_heard, 0);
  EXPECT_EQ(counts.private_new, 1);
  EXPECT_EQ(counts.private_heard, 1);

  // Only heard ones: no leading blank.
  tables::messages.set(5, "new", "false");
  tables::messages.set(9, "new", "false");
  EXPECT_EQ(s(list_mailbox_messages(ann, counts)), "5:1 7:2 9:3");
  EXPECT_EQ(counts.heard, 3);
}

TEST_F(message_store, a_vanished_file_is_dropped_after_sixty_seconds) {
  struct row {
    int age;
    bool listed;
  } const rows[] = {{59, true}, {60, true}, {61, false}};
  for (row const& r : rows) {
    SCOPED_TRACE(r.age);
    tables::messages.clear();
    message(3, ann, "vmail", "true");
    message(4, ann, "vmail", "true", "", false);
    store_clock_ms() += uint64_t(r.age) * 1000;
    mailbox_counts counts;
    std::string const list = s(list_mailbox_messages(ann, counts));
    EXPECT_EQ(list, r.listed ? "3:1 4:2" : "3:1");
    EXPECT_EQ(counts.new_messages, r.listed ? 2 : 1);
    EXPECT_EQ(tables::messages.has_row(4), r.listed);
    EXPECT_EQ(testing_config::logged("Message file recordings/msg4.wav was removed (age=61), "
                                     "removing associated message"),
              !r.listed);
    // Dropping the row deletes no file and posts nothing.
    EXPECT_EQ(requests().size(), 0u);
  }
}

TEST_F(message_store, copies_share_the_file_and_mark_the_call_id) {
  int const source = message(12, ann, "vmail", "false", "urgent");
  table& m = tables::messages;
  m.set(source, "from", "\"Bob\" <sip:101@a.example>");
  m.set(source, "to", "<sip:100@a.example>");
  m.set(source, "duration", "17");
  m.set(source, "comment", "recordings/comment12.wav");
  m.set(source, "avail", "true");
  m.set(source, "when", "send");
  m.set(source, "callid", "abc", true);
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    int const copy = copy_message_record(42, source, keep);
    ASSERT_NE(copy, 0);
    EXPECT_EQ(s(m.get(copy, "user")), "42");
    EXPECT_EQ(s(m.get(copy, "callid")), keep ? "abc" : "abc#42");
    for (char const* column :
         {"from", "start", "duration", "filename", "new", "urgent", "type", "comment", "avail"}) {
      EXPECT_EQ(m.get(copy, column), m.get(source, column)) << column;
    }
    EXPECT_EQ(s(m.get(copy, "to")), "");
    EXPECT_EQ(s(m.get(copy, "when")), "");
    EXPECT_FALSE(m.row_dirty(copy));
  }
}

TEST_F(message_store, the_last_row_of_a_file_takes_the_file) {
  int const first = message(20, ann, "vmail", "true");
  int const second = copy_message_record(ann, first, true);
  requests();
  remove_message(first);
  EXPECT_FALSE(tables::messages.has_row(first));
  EXPECT_EQ(requests().size(), 0u);
  remove_message(second);
  std::vector<std::string> const deleted = requests();
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_NE(deleted[0].find("<sns:DeleteFile>"), std::string::npos) << deleted[0];
  EXPECT_NE(deleted[0].find("<Name>recordings/msg20.wav</Name>"), std::string::npos);
  EXPECT_NE(deleted[0].find("<Cache>false</Cache>"), std::string::npos);

  // A permanent paging recording keeps its file; a missing row removes
  // nothing.
  int const page = message(21, ann, "page", "permanent");
  remove_message(page);
  EXPECT_FALSE(tables::messages.has_row(page));
  remove_message(999);
  EXPECT_EQ(requests().size(), 0u);
  EXPECT_EQ(tables::messages.size(), 0);
}

// How often the row file of `id` was put in place since the watch began.
class row_file_watch {
 public:
  row_file_watch() {
    ::mkdir("messages", 0755);
    fd_ = ::inotify_init1(IN_NONBLOCK);
    ::inotify_add_watch(fd_, "messages", IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~row_file_watch() { ::close(fd_); }
  int writes_of(int id) {
    std::string const name = std::to_string(id) + ".xml";
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        auto const* e = reinterpret_cast<inotify_event const*>(p);
        if (e->len > 0 && name == e->name && (e->mask & (IN_MOVED_TO | IN_CLOSE_WRITE))) ++count_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return count_;
  }

 private:
  int fd_ = -1;
  int count_ = 0;
};

TEST_F(message_store, new_rows_reach_the_disk_once_complete) {
  int const call = tables::cobjs.create_row(false);
  tables::cobjs.set(call, "from", "\"Bob\" <sip:101@a.example>");
  tables::cobjs.set(call, "to", "<sip:100@a.example>", true);
  table& m = tables::messages;
  {
    row_file_watch watch;
    int const row = create_message_record(call, ann, str("rec"), str("wav"));
    ASSERT_NE(row, 0);
    EXPECT_EQ(watch.writes_of(row), 1);
    EXPECT_FALSE(m.row_dirty(row));
    EXPECT_EQ(s(m.get(row, "filename")), "recordings/msg" + std::to_string(row) + ".wav");
    EXPECT_EQ(s(m.get(row, "user")), s(decimal(ann)));
    EXPECT_EQ(s(m.get(row, "from")), "\"Bob\" <sip:101@a.example>");
    EXPECT_EQ(s(m.get(row, "to")), "<sip:100@a.example>");
    EXPECT_EQ(s(m.get(row, "start")), "1700000000.0");
    EXPECT_EQ(s(m.get(row, "new")), "true");
    EXPECT_EQ(s(m.get(row, "type")), "rec");
  }
  {
    row_file_watch watch;
    int const row = add_message_record(ann, str("fax"), str("recordings/fax.pdf"), str("a"),
                                       str("b"), str("cid@host"));
    ASSERT_NE(row, 0);
    EXPECT_EQ(watch.writes_of(row), 1);
    EXPECT_EQ(s(m.get(row, "filename")), "recordings/fax.pdf");
    EXPECT_EQ(s(m.get(row, "callid")), "cid@host");
    EXPECT_EQ(s(m.get(row, "type")), "fax");
    EXPECT_EQ(s(m.get(row, "new")), "true");
  }
}

TEST_F(message_store, recording_paths) {
  EXPECT_EQ(s(comment_recording_file(12)), "recordings/comment12.wav");
  EXPECT_EQ(s(personal_greeting_file(7, str("2"))), "recordings/personal7-2.wav");
  EXPECT_EQ(s(name_recording_file(7)), "recordings/name7.wav");
  EXPECT_EQ(s(ringback_recording_file(7)), "recordings/ringback7.wav");
  // A greeting name from an imported row never leads out of the folder.
  for (char const* bad : {"", "../../pbx", "1/2", "-1", " 1"}) {
    EXPECT_EQ(s(personal_greeting_file(7, str(bad))), "") << bad;
  }
}

TEST_F(message_store, diversion_in_both_styles) {
  testing_rows::set_ext(ann, "first_name", "Ann");
  int const call = tables::cobjs.create_row(true);
  struct row {
    char const* style;
    char const* reason;
    char const* value;
  } const rows[] = {
      {"sip", diversion_reason::unconditional,
       "\"Ann\" <sip:100@a.example>;reason=unconditional;screen=no;privacy=off"},
      {"", diversion_reason::no_answer, "<tel:100>;reason=no-answer;screen=no;privacy=off"},
      {"tel", diversion_reason::follow_me, "<tel:100>;reason=follow-me;screen=no;privacy=off"},
  };
  for (row const& r : rows) {
    ctrl_write_setting(setting::diversion_style, str(r.style));
    set_diversion(call, ann, str(r.reason));
    EXPECT_EQ(s(tables::cobjs.get(call, "diversion")), r.value) << r.style;
  }
  // A call that is gone gets no row.
  set_diversion(call + 5, ann, str(diversion_reason::unconditional));
  EXPECT_FALSE(tables::cobjs.has_row(call + 5));
}

}  // namespace
}  // namespace vantrel
