// The mailbox pages of an account (golden rows): the state icons, the
// durations, the caller texts, the time in the account's zone and
// language, and nothing for an account that does not exist.
#include "admin/pages/mailbox_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "admin/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "server/timezone.h"
#include "tests/admin/page_golden.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/admin_recorders.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;

class mailbox_pages : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    install_admin_hooks();
    testing_admin::install_account_web_language();
    load_timezone_list(str(builtin_timezones_xml));
    d = testing_rows::make_domain("pbx.example");
    ann = testing_rows::make_account(d, "100");
    testing_rows::set_ext(ann, "tz", "Europe/Berlin");
    testing_rows::set_ext(ann, "lang_web", "de");
    bob = testing_rows::make_account(d, "200");
  }
  void TearDown() override { admin_provisioning_hook.reset(); }

  int message(int account, char const* from, char const* duration, char const* is_new,
              char const* urgent, char const* type) {
    table& t = tables::messages;
    int const row = t.create_row(false);
    t.set(row, "user", decimal(account));
    t.set(row, "from", from);
    t.set(row, "start", "1772913900.250");
    t.set(row, "duration", duration);
    t.set(row, "new", is_new);
    t.set(row, "urgent", urgent);
    t.set(row, "type", type, true);
    return row;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int d = 0, ann = 0, bob = 0;
};

TEST_F(mailbox_pages, an_account_without_messages_shows_nothing) {
  message(bob, "<sip:100@pbx.example>", "5", "true", "", "");
  for (str const& text : {mailbox_rows(ann, "m.htm"), compact_mailbox_rows(ann, "m.htm"),
                          mailbox_legend_text(ann), recorded_hoot_rows(ann, "m.htm")}) {
    EXPECT_EQ(s(text), "");
  }
}

TEST_F(mailbox_pages, message_rows_and_legend) {
  // Private, not urgent; 3725 seconds; a hostile display name.
  message(ann, "\"<script>x</script>\" <sip:200@pbx.example>", "3725", "", "private", "");
  // Unread and a recording; 65 seconds; from another host.
  message(ann, "<sip:+4930123@192.0.2.7>", "65", "true", "urgent", "rec");
  // No duration yet; anonymous.
  message(ann, "<sip:@pbx.example>", "", "true", "", "");
  message(bob, "<sip:100@pbx.example>", "9", "", "", "");
  testing_admin::expect_golden("mailbox_rows.html", s(mailbox_rows(ann, "usr_mail\"box.htm")),
                               dir.path);
  testing_admin::expect_golden("mailbox_compact.html", s(compact_mailbox_rows(ann, "pac.htm")),
                               dir.path);
  testing_admin::expect_golden("mailbox_legend.html", s(mailbox_legend_text(ann)), dir.path);
  // Only the messages with a duration.
  testing_admin::expect_golden("mailbox_recorded.html", s(recorded_hoot_rows(ann, "hoot.htm")),
                               dir.path);
}

TEST_F(mailbox_pages, an_id_that_names_no_account_shows_nothing) {
  int const gone = bob + 100;
  message(gone, "<sip:100@pbx.example>", "5", "true", "", "");
  for (int account : {gone, 0, -1}) {
    EXPECT_EQ(s(mailbox_rows(account, "m.htm")), "") << account;
    EXPECT_EQ(s(mailbox_legend_text(account)), "") << account;
    EXPECT_EQ(s(recorded_hoot_rows(account, "m.htm")), "") << account;
  }
  EXPECT_EQ(s(compact_mailbox_rows(0, "m.htm")), "");
}

}  // namespace
}  // namespace vantrel
