// Notices to a list of addresses: the sender, the subject's system name and
// which addresses are queued.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/voicemail/email_list.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

struct queued_mail {
  std::string from, to, user, subject, encoding;
};

std::vector<queued_mail>& queued() {
  static std::vector<queued_mail> list;
  return list;
}

int record_mail(int, str const& from, str const& to, str const& user, str const&, str const&,
                email_headers const& headers) {
  queued_mail m{std::string(from.view()), std::string(to.view()), std::string(user.view()), "", ""};
  for (namepair const& h : headers) {
    if (h.name == "Subject") m.subject = std::string(h.value.view());
    if (h.name == "Content-Transfer-Encoding") m.encoding = std::string(h.value.view());
  }
  queued().push_back(m);
  return 1;
}

class email_list : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    clients_hook.install({.send_email = record_mail});
    queued().clear();
    testing_config::start_log_capture();
  }
  void TearDown() override { clients_hook.reset(); }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

TEST_F(email_list, every_parsed_address_gets_the_message_from_the_system_sender) {
  send_email_to_list("ops@example.com", "Trunk down", "text", "text/plain", "");
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(testing_config::logged("No from address for sending text email"));

  ctrl_write_setting(setting::email_from, "PBX <pbx@example.com>");
  ctrl_write_setting(setting::email_user, "mailer");
  send_email_to_list("a@example.com; \"Unclosed <c@example.com> ;b@example.com", "Trunk down", "text",
                     "text/plain", "quoted-printable");
  ASSERT_EQ(queued().size(), 2u);
  EXPECT_NE(queued()[0].to.find("a@example.com"), std::string::npos);
  EXPECT_NE(queued()[1].to.find("b@example.com"), std::string::npos);
  EXPECT_NE(queued()[0].from.find("<pbx@example.com>"), std::string::npos);
  EXPECT_EQ(queued()[0].user, "mailer");
  EXPECT_EQ(queued()[0].subject, "Trunk down");
  EXPECT_EQ(queued()[0].encoding, "quoted-printable");

  queued().clear();
  ctrl_write_setting(setting::sys_name, "Head office");
  send_email_to_list("a@example.com", "Trunk down", "text", "text/plain", "");
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0].subject, "Head office: Trunk down");
  EXPECT_EQ(queued()[0].encoding, "");
}

}  // namespace
}  // namespace vantrel
