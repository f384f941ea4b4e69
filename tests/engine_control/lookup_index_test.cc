// lookup_index: indexes, Call-IDs, and digit Call-IDs that must not capture
// the leg of that index; the generations that keep a late message of a
// port's earlier call away from the call that took the port after it.
#include "engine_control/lookup_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "tests/fixtures/call_id_map.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using testing_support::call_id_map;

TEST(engine_control_lookup_index, indexes_and_call_ids) {
  log_capture log;
  call_id_map map;
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  map.set("a1b2@host", 33);
  // A leg whose Call-ID is "5" (an outside INVITE may choose any Call-ID).
  map.set("5", 200);
  map.set("17 ", 201);
  struct {
    char const* text;
    int index;
    char const* logged;  // the value in the error line, or null
  } const cases[] = {
      // (Equal log lines in a row count as repeats, so they are kept apart.)
      {"17", 17, nullptr},          {"0", 0, nullptr},
      {"511", 511, nullptr},        {" 42\t", 42, nullptr},
      {"5", 5, nullptr},            {"17 ", 17, nullptr},
      {"a1b2@host", 33, nullptr},   {"600", -1, "600"},
      {"", -1, "-1"},               {"-3", -1, "-3"},
      {"unknown@host", -1, "-1"},   {"512", -1, "512"},
      {"4294967301", -1, "1073741824"},
  };
  for (auto const& c : cases) {
    int const before = static_cast<int>(log.messages().size());
    EXPECT_EQ(lookup_index(c.text), c.index) << c.text;
    auto const lines = log.messages();
    if (c.logged) {
      ASSERT_EQ(static_cast<int>(lines.size()), before + 1) << c.text;
      EXPECT_EQ(lines.back(), std::string("lookup_index error: Call port index is ") + c.logged);
    } else {
      EXPECT_EQ(static_cast<int>(lines.size()), before) << c.text;
    }
  }
}

TEST(engine_control_lookup_index, without_the_legs_only_an_index_names_a_leg) {
  log_capture log;
  call_id_hook.reset();
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  EXPECT_EQ(lookup_index("9"), 9);
  EXPECT_EQ(lookup_index("a1b2@host"), -1);
  EXPECT_EQ(log.count("lookup_index error: Call port index is -1"), 1);
  EXPECT_EQ(engine_generation_text(9), "");
}

// Requests and events through the two dispatchers, with readers of the
// test's own that note what reached them.
class port_generations : public ::testing::Test {
 protected:
  void SetUp() override {
    forget_control_port_generations();
    saved_request = get_request_reader(request_set_dialog_state);
    saved_connect = get_request_reader(request_connect_calls);
    saved_event = get_event_reader(event_dialog_hangup);
    set_request_reader(request_set_dialog_state, [](str const& c) { reached().push_back(c); });
    set_request_reader(request_connect_calls, [](str const& c) { reached().push_back(c); });
    set_event_reader(event_dialog_hangup, [](str const& c) { reached().push_back(c); });
    reached().clear();
  }
  void TearDown() override {
    set_request_reader(request_set_dialog_state, saved_request);
    set_request_reader(request_connect_calls, saved_connect);
    set_event_reader(event_dialog_hangup, saved_event);
    forget_control_port_generations();
    reached().clear();
  }
  static std::vector<str>& reached() {
    static std::vector<str> texts;
    return texts;
  }
  // 1 when the request reached its reader.
  static int request(std::string const& body) {
    size_t const before = reached().size();
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    handle_soap_request(soap_envelope(str(body.c_str())));
    return reached().size() > before;
  }
  static int event(std::string const& body) {
    size_t const before = reached().size();
    handle_soap_event(soap_envelope(str(body.c_str())));
    return reached().size() > before;
  }
  log_capture log;
  call_id_map map;
  soap_reader saved_request = nullptr;
  soap_reader saved_connect = nullptr;
  soap_reader saved_event = nullptr;
};

TEST_F(port_generations, the_engine_drops_a_request_meant_for_the_ports_earlier_call) {
  map.take(17, 5);
  map.take(18, 8);
  auto const state = [](char const* gen) {
    return std::string("<sns:SetDialogState><CallID>17</CallID>") + gen +
           "<StateCode>487</StateCode></sns:SetDialogState>";
  };
  EXPECT_EQ(request(state("<Gen>17:5</Gen>")), 1);
  // Port 17 released and taken by the next call.
  map.take(17, 9);
  EXPECT_EQ(request(state("<Gen>17:5</Gen>")), 0);
  EXPECT_EQ(log.count("SetDialogState for call port 17 dropped: its call ended (generation 5, "
                      "now 9)"),
            1);
  EXPECT_EQ(request(state("<Gen>17:9</Gen>")), 1);
  // Writers that add no generation, and texts that are none, are not checked.
  struct {
    char const* gen;
    int reached;
  } const cases[] = {
      {"", 1}, {"<Gen></Gen>", 1}, {"<Gen>17</Gen>", 1}, {"<Gen>17:</Gen>", 1},
      {"<Gen>600:5</Gen>", 1}, {"<Gen>17:x5</Gen>", 1}, {"<Gen>17:0</Gen>", 1},
      {"<Gen>17:99999999999999999999</Gen>", 1}, {"<Gen>17:4</Gen>", 0}, {"<Gen>17:10</Gen>", 0},
  };
  for (auto const& c : cases) EXPECT_EQ(request(state(c.gen)), c.reached) << c.gen;
  // Bridging a current call with a port whose call ended bridges nothing.
  EXPECT_EQ(request("<sns:ConnectCalls><CallID>17</CallID><Gen>17:9</Gen><CallID>18</CallID>"
                    "<Gen>18:7</Gen></sns:ConnectCalls>"),
            0);
  EXPECT_EQ(request("<sns:ConnectCalls><CallID>17</CallID><Gen>17:9</Gen><CallID>x@pbx</CallID>"
                    "<CallID>18</CallID><Gen>18:8</Gen></sns:ConnectCalls>"),
            1);
}

TEST_F(port_generations, call_control_drops_an_event_of_an_earlier_call_and_names_the_call_it_read) {
  auto const hangup = [](char const* gen) {
    return std::string("<sns:DialogHangup><Call-ID>17</Call-ID>") + gen +
           "<Reason>bye</Reason></sns:DialogHangup>";
  };
  EXPECT_EQ(soap_writer("X").leg("CallID", "17").finish(), "<sns:X><CallID>17</CallID></sns:X>");
  EXPECT_EQ(event(hangup("<Gen>17:6</Gen>")), 1);
  EXPECT_EQ(control_port_generation(17), 6u);
  // Requests name the call read last on the port; a SIP Call-ID or another
  // port adds nothing.
  EXPECT_EQ(soap_writer("X").leg("CallID", "17").leg("CallID", "a@pbx").leg("CallID", "18").finish(),
            "<sns:X><CallID>17</CallID><Gen>17:6</Gen><CallID>a@pbx</CallID>"
            "<CallID>18</CallID></sns:X>");
  EXPECT_EQ(event(hangup("<Gen>17:4</Gen>")), 0);
  EXPECT_EQ(log.count("DialogHangup for call port 17 dropped: a later call holds the port "
                      "(generation 4, read 6)"),
            1);
  EXPECT_EQ(control_port_generation(17), 6u);
  EXPECT_EQ(event(hangup("<Gen>17:6</Gen>")), 1);
  EXPECT_EQ(event(hangup("")), 1);
  EXPECT_EQ(event(hangup("<Gen>17:11</Gen>")), 1);
  EXPECT_EQ(control_port_generation(17), 11u);
}

TEST_F(port_generations, engine_events_carry_the_ports_generation) {
  map.take(3, 42);
  EXPECT_EQ(soap_writer("DialogEND").port("Call-ID", 3).finish(),
            "<sns:DialogEND><Call-ID>3</Call-ID><Gen>3:42</Gen></sns:DialogEND>");
  EXPECT_EQ(soap_writer("DialogEND").port("Call-ID", 4).finish(),
            "<sns:DialogEND><Call-ID>4</Call-ID></sns:DialogEND>");
}

}  // namespace
}  // namespace vantrel
