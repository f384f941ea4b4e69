// The call port table: round-robin allocation, exhaustion, lookup by
// Call-ID and tags, counts, and the escaped status rows.
#include "call_legs/port_table.h"

#include <gtest/gtest.h>

#include "call_legs/hooks.h"
#include "config/run_mutex.h"
#include "foundation/format.h"
#include "media/codecs/codec_numbers.h"
#include "sip/transport/dialog_cseq.h"

namespace vantrel {
namespace {

class port_table : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_call_port_table();
    dialog_cseqs_reset();
  }
  void TearDown() override {
    reset_call_port_table();
    dialog_cseqs_reset();
  }

  static void release(int i) {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    unmap_call_port_nolock(i);
  }
  static call_port& port(int i) { return *get_call_port(i); }
};

TEST_F(port_table, full_table_then_exactly_the_released_index) {
  for (int i = 0; i < call_port_count; i++) {
    int got = allocate_call_port(str_format("c%d", str::arg_int(i)), "t");
    ASSERT_EQ(got, i);
    port(got).call_id = str_format("c%d", str::arg_int(i));
  }
  EXPECT_EQ(call_port_map_size(), call_port_count);
  EXPECT_EQ(allocate_call_port("more", "t"), -1);
  release(300);
  EXPECT_EQ(call_port_map_size(), call_port_count - 1);
  EXPECT_EQ(allocate_call_port("again", "t"), 300);
  EXPECT_EQ(allocate_call_port("more", "t"), -1);
  EXPECT_EQ(find_port("c300", "", ""), -1);
}

TEST_F(port_table, cursor_moves_on_past_a_released_port) {
  EXPECT_EQ(allocate_call_port("a", "x"), 0);
  EXPECT_EQ(allocate_call_port("b", "y"), 1);
  release(0);
  EXPECT_EQ(allocate_call_port("c", "z"), 2);
  EXPECT_EQ(call_port_map_size(), 2);
  // Each allocation created the dialog's CSeq counter for (Call-ID, local tag).
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  EXPECT_EQ(dialog_cseqs_size(), 3);
}

TEST_F(port_table, release_before_preparation_leaves_no_entry) {
  int i = allocate_call_port("early", "t");  // call_id member not yet set
  release(i);
  EXPECT_EQ(call_port_map_size(), 0);
  EXPECT_TRUE(port(i).empty());
}

TEST_F(port_table, lookup_by_call_id_and_tags) {
  int first = allocate_call_port("shared", "l1");
  int second = allocate_call_port("shared", "l2");
  port(first).local_party.set_tag("l1");
  port(first).remote_party.set_tag("r1");
  port(second).local_party.set_tag("l2");
  port(second).remote_party.set_tag("r2");
  int outgoing = allocate_call_port("out", "");
  port(outgoing).remote_party.set_tag("peer");

  struct lookup {
    char const* call_id;
    char const* local;
    char const* remote;
    int expected;
  } cases[] = {
      {"shared", "l2", "zz", second},   // local tag of the second port
      {"shared", "l2", "r1", first},    // the first port matches too: first wins
      {"shared", "", "r2", second},     // remote tag alone
      {"shared", "", "", -1},           // both tags empty never match
      {"shared", "l3", "r3", -1},
      {"unknown", "l1", "r1", -1},
      {"out", "", "peer", outgoing},    // empty local tag: found by remote tag
      {"out", "x", "peer", outgoing},
      {"out", "", "", -1},
  };
  for (auto const& c : cases)
    EXPECT_EQ(find_port(c.call_id, c.local, c.remote), c.expected)
        << c.call_id << " " << c.local << " " << c.remote;
}

// No port is built until something asks for it: the queries over the whole
// table leave the others unbuilt, a port taken or asked for is built free,
// and it stays the same object, state and all, for later asks and calls.
TEST_F(port_table, ports_are_built_when_first_asked_for_and_kept) {
  EXPECT_EQ(call_ports_built(), 0);
  EXPECT_EQ(call_port_generation(5), 0u);
  EXPECT_EQ(find_port("none", "l", "r"), -1);
  EXPECT_EQ(count_legs(-1), 0);
  EXPECT_EQ(call_port_table_rows("/s").find("clear_callport"), -1);
  EXPECT_EQ(call_ports_built(), 0);

  int a = allocate_call_port("a", "t");
  ASSERT_EQ(a, 0);
  EXPECT_EQ(call_ports_built(), 1);
  call_port* first = get_call_port(a);
  first->call_id = "a";
  first->local_party.set_tag("t");
  EXPECT_EQ(get_call_port(a), first);
  EXPECT_EQ(find_port("a", "t", ""), a);
  EXPECT_EQ(count_legs(-1), 1);

  // Asked for while never used: a free port like any other; the cursor
  // still takes it next.
  call_port* asked = get_call_port(1);
  EXPECT_TRUE(asked->empty());
  EXPECT_EQ(asked->generation, 0u);
  EXPECT_EQ(call_ports_built(), 2);
  EXPECT_EQ(allocate_call_port("b", "t"), 1);
  EXPECT_EQ(get_call_port(1), asked);
  EXPECT_FALSE(asked->empty());

  // Given back, the port stays built where it was, with its generation.
  uint64_t const generation = first->generation;
  release(a);
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(get_call_port(a), first);
  EXPECT_EQ(call_port_generation(a), generation);
  EXPECT_EQ(call_ports_built(), 2);
}

TEST_F(port_table, count_legs_by_send_codec) {
  init_codec_table();
  int pcmu = codec_number("PCMU/8000");
  int a = allocate_call_port("a", "1");
  int b = allocate_call_port("b", "1");
  ASSERT_GE(allocate_call_port("c", "1"), 0);
  port(a).set_codec(pcmu);
  port(b).set_codec(pcmu);
  EXPECT_EQ(count_legs(pcmu), 2);
  EXPECT_EQ(count_legs(-1), 1);
  EXPECT_EQ(port(a).payload_map.codec_of(0), pcmu);
}

TEST_F(port_table, status_rows) {
  str empty_rows = call_port_table_rows("/status.htm");
  EXPECT_EQ(empty_rows,
            "<tr><td class=\"cText\">Number of Call Ports in use</td><td class=\"cText\">0</td></tr>"
            "<tr><td colspan=\"2\"><table class=\"cText\"></table></td></tr>");
  int i = allocate_call_port("id", "t");
  port(i).call_id = "<script>alert(1)</script>";
  port(i).state_code = 180;
  port(i).disconnected = 1;
  port(i).disconnect_reason = "bye";
  str rows = call_port_table_rows("/status.htm");
  EXPECT_EQ(rows.find("<script>"), -1);
  EXPECT_NE(rows.find("&#60;script&#62;alert(1)&#60;/script&#62;"), -1);
  str expected = str("<tr><td class=\"cText\">0</td><td>Disconnected</td><td>bye</td>"
                     "<td>180</td><td></td><td>&#60;script&#62;alert(1)&#60;/script&#62;</td>") +
                 str(' ', 29) +
                 "<td><a href=\"/status.htm?clear_callport=true&port=0\" "
                 "onclick=\"return confirm_clear();\"><img src=\"img/delete.gif\"></a></td></tr>";
  EXPECT_NE(rows.find(expected), -1) << rows.c_str();
}

}  // namespace
}  // namespace vantrel
