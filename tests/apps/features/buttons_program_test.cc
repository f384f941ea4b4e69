// Phone keys through the whole program in a private network namespace, one
// running server for the cases: a phone registering with a key profile
// gets its key block by MESSAGE; its key MESSAGEs switch do-not-disturb
// and forwarding, while the same keys sent from another source change
// nothing; a busy-lamp key shows "pickup" while the watched extension rings.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// 100, 101 (row 2) and 102; profile "p1" holds a speed key for 100 and a
// record key, "P2" a busy lamp watching 101. The phones name them
// "buttons-P1" and "buttons-P2": the registrar reads the item lower-cased,
// and "p2" still finds the profile named with a capital.
struct buttons_server {
  fixture f;
  std::unique_ptr<server_process> server;
  buttons_server() {
    seed_extensions(f.dir, {"100", "101", "102"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>"
                    "<log_event_general>9</log_event_general>");
    write_row(f.dir, "domains", 1,
              "<name>localhost</name><code_cfae>*71</code_cfae><code_cfad>*72</code_cfad>"
              "<code_dnde>*78</code_dnde><code_dndd>*79</code_dndd>",
              2);
    write_row(f.dir, "button_lists", 1, "<name>p1</name><domain>1</domain>", 3);
    write_row(f.dir, "button_lists", 2, "<name>P2</name><domain>1</domain>", 3);
    write_row(f.dir, "buttons", 1,
              "<profile>1</profile><number>1</number><type>speed</type><parameter>100</parameter>",
              4);
    write_row(f.dir, "buttons", 2, "<profile>1</profile><number>2</number><type>record</type>", 4);
    write_row(f.dir, "buttons", 3,
              "<profile>2</profile><number>1</number><type>extension</type><user>2</user>", 4);
    server = std::make_unique<server_process>(f.ns, f.dir);
  }
  bool up() const { return wait_sip(f.ns); }

  // A column of extension 101's row as stored, once it holds `value`
  // (waits at most 5 s); what it holds at the end.
  std::string stored_101(std::string const& column, std::string const& value) const {
    std::string held;
    for (int i = 0; i < 50; i++) {
      std::string const text = read_file(f.dir + "/extensions/2.xml");
      size_t const at = text.find("<" + column + ">");
      size_t const end = text.find("</" + column + ">");
      held = at == std::string::npos || end == std::string::npos
                 ? ""
                 : text.substr(at + column.size() + 2, end - at - column.size() - 2);
      if (held == value) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return held;
  }
};

class buttons_program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (usable() && system("command -v python3 >/dev/null 2>&1") == 0)
      server_ = new buttons_server();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "needs root, ip, ss, python3 and the program";
    if (!server_->f.ns.usable()) GTEST_SKIP() << "no network namespace";
    ASSERT_TRUE(server_->up()) << server_->f.output();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << server_->f.output();
  }
  // The phones' script run in the namespace in the mode; its output.
  static std::string phones(std::string const& mode) {
    std::string const script = std::string(VANTREL_TEST_DATA) + "/apps/button_phones.py";
    return run("timeout 25 " + server_->f.ns.exec() + "python3 " + script + " " + mode + " 2>&1");
  }
  static inline buttons_server* server_ = nullptr;
};

TEST_F(buttons_program, the_key_block_on_registration_and_key_messages_from_the_phone_only) {
  std::string const out = phones("keys");
  std::string missing;
  EXPECT_TRUE(in_order(out,
                       {"register 101 200\n",
                        "buttons 101 application/x-buttons buttons "
                        "\"k=1\\r\\nn=100\\r\\na=invite\\r\\nl=100\\r\\n\\r\\nk=2\\r\\n\\r\\n\"\n",
                        "key 5071 *78 200\n", "key 5090 *79 200\n", "key 5071 *71200 200\n"},
                       missing))
      << "missing " << missing << "\n"
      << out;
  // The keys are handled in order: once the forwarding is stored, the "*79"
  // sent with 101's From from a port where 101 is not registered has been
  // dropped, and the "*78" from the phone holds.
  EXPECT_EQ(server_->stored_101("cfa", "200"), "200") << out;
  EXPECT_EQ(server_->stored_101("dnd", "true"), "true") << out;
}

TEST_F(buttons_program, a_busy_lamp_key_shows_pickup_while_the_watched_extension_rings) {
  std::string const out = phones("ring");
  std::string missing;
  EXPECT_TRUE(in_order(out,
                       {"register 102 200\n",
                        "buttons 102 application/x-buttons buttons \"k=1\\r\\nx=ext\\r\\nl=101",
                        "register 101 200\n", "rang 101\n",
                        "buttons 102 application/x-buttons buttons \"k=1\\r\\nc=pickup\\r\\nx=ext"},
                       missing))
      << "missing " << missing << "\n"
      << out;
}

}  // namespace
}  // namespace vantrel
