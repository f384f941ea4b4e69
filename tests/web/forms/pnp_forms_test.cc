// The plug-and-play forms: saving sets only existing parameters (an empty
// text clears one, an unknown name makes none, a domain's session changes
// nothing) and the MAC synchronisation reaches provisioning.
#include "web/forms/pnp_forms.h"

#include <gtest/gtest.h>

#include "config/schema.h"
#include "tests/web/forms/forms_test_util.h"
#include "web/forms/neighbours.h"

namespace vantrel {
namespace {

using testing_web::s;

int pnp_row_count() {
  int n = 0;
  for (int id = tables::pnp_parms.first_id(); id != 0; id = tables::pnp_parms.next_id(id)) n++;
  return n;
}

void post_as(session::session_t type, std::map<str, str> const& fields) {
  str const id = testing_forms::add_session(type, {{"domain", str()}});
  testing_forms::form_request r(id, fields);
  post_file(r.request, str("p.htm"));
}

int sync_calls = 0;
void record_sync() { sync_calls++; }

TEST(web_forms_pnp, save_parameters_and_sync) {
  testing_forms::forms_env env;
  int const server = tables::pnp_parms.create_row(false);
  tables::pnp_parms.set(server, "name", "ntp_server");
  tables::pnp_parms.set(server, "value", "pool.example");
  int const tone = tables::pnp_parms.create_row(false);
  tables::pnp_parms.set(tone, "name", "ring_tone");
  tables::pnp_parms.set(tone, "value", "1");
  int const rows = pnp_row_count();

  // A domain's session is refused: nothing changes.
  post_as(session::domain, {{"savepnp", "Save"}, {"ring_tone", "7"}});
  EXPECT_EQ(s(tables::pnp_parms.get(tone, "value")), "1");

  post_as(session::administrator,
          {{"savepnp", "Save"}, {"ntp_server", ""}, {"ring_tone", "a\"<b"}, {"no_such_parm", "x"}});
  EXPECT_EQ(s(tables::pnp_parms.get(server, "value")), "");
  EXPECT_EQ(s(tables::pnp_parms.get(tone, "value")), "a\"<b");
  EXPECT_EQ(pnp_row_count(), rows);
  EXPECT_EQ(tables::pnp_parms.find(str("name"), str("no_such_parm")), 0);

  // The synchronisation: without provisioning nothing happens, an
  // installed one is reached by administrators only.
  post_as(session::administrator, {{"syncmacs", "Sync"}});
  sync_calls = 0;
  install_entry(forms_provisioning_hook, &forms_provisioning_hooks::prov_redirect_sync_all, record_sync);
  post_as(session::administrator, {{"syncmacs", "Sync"}});
  post_as(session::domain, {{"syncmacs", "Sync"}});
  EXPECT_EQ(sync_calls, 1);
  forms_provisioning_hook.reset();
}

}  // namespace
}  // namespace vantrel
