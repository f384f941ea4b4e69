// The CSTA request handlers on arbitrary request bodies, for a logged-in
// CTI client: whatever the body holds, each answers one whole frame with
// the request's invoke id whose length field is its size, and the device
// list that follows GetSwitchingFunctionDevices is made of whole frames.
// Rows are kept in memory. The session may end or be replaced meanwhile:
// a missing session is logged in again before each input.
// Input: the first byte chooses the handler (its value modulo the number of
// handlers); the rest is the body of the request's root element.
#include <cstdint>
#include <cstdlib>

#include "admin/install.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "cti/csta_monitors.h"
#include "cti/csta_sessions.h"
#include "foundation/format.h"

using namespace vantrel;

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int own_account = 0;
int own_domain = 0;
str session_id;

int add_extension(int domain, char const* name) {
  int const user = tables::users.create_row(false);
  int const alias = tables::user_alias.create_row(false);
  tables::user_alias.set(alias, "user", decimal(user));
  tables::user_alias.set(alias, "domain", decimal(domain));
  tables::user_alias.set(alias, "name", name);
  tables::users.set(user, "alias", decimal(alias));
  tables::users.set(user, "domain", decimal(domain));
  tables::users.set(user, "type", "extensions");
  int const row = tables::extensions.create_row(false);
  tables::users.set(user, "id", decimal(row));
  tables::extensions.set(row, "web_pass", "pw");
  return user;
}

void setup() {
  set_setting_defaults();
  declare_tables();
  install_admin_hooks();
  csta_setup_monitor_table();
  for (table* t : {&tables::domains, &tables::domain_alias, &tables::users, &tables::user_alias,
                   &tables::extensions, &tables::legs}) {
    t->write_to_fs(false);
  }
  int const d = tables::domains.create_row(false);
  tables::domains.set(d, "name", "localhost");
  int const alias = tables::domain_alias.create_row(false);
  tables::domain_alias.set(alias, "domain", decimal(d));
  tables::domain_alias.set(alias, "name", "localhost");
  own_domain = d;
  own_account = add_extension(d, "100");
  add_extension(d, "101");
}

// Frames with nothing before, between or after them; the first (when
// `invoke` is given) with that invoke id.
bool whole_frames(str const& text, str const& invoke) {
  int at = 0;
  while (at < text.length()) {
    if (text.length() - at < 8 || text[at] != 0 || text[at + 1] != 0) return false;
    int const length =
        (static_cast<unsigned char>(text[at + 2]) << 8) | static_cast<unsigned char>(text[at + 3]);
    if (length < 8 || at + length > text.length()) return false;
    if (at == 0 && !invoke.empty() && text.midstr(4, 4) != invoke) return false;
    at += length;
  }
  return true;
}

void (*const handlers[])(csta_call&) = {csta_start_application_session,
                                        csta_stop_application_session,
                                        csta_reset_application_session_timer,
                                        csta_get_switching_function_caps,
                                        csta_get_csta_features,
                                        csta_snapshot_device,
                                        csta_get_switching_function_devices,
                                        csta_monitor_start,
                                        csta_monitor_stop};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  if (size == 0) return 0;
  mutex_guard guard(ctrl_run_mutex, "fuzz", __LINE__);
  if (!session_exists(session_id)) {
    csta_call login;
    login.header =
        str("\0\0\0\0"
            "0000",
            8);
    login.body =
        str("<applicationInfo><applicationSpecificInfo><sessionLoginInfo><userName>100</userName>"
            "<password>pw</password><domain>localhost</domain></sessionLoginInfo>"
            "</applicationSpecificInfo></applicationInfo>");
    login.session_id = &session_id;
    csta_start_application_session(login);
    if (!session_exists(session_id)) std::abort();
  }
  csta_call call;
  call.header =
      str("\0\0\0\0"
          "ab1c",
          8);
  call.body = str(data + 1, static_cast<int>(size - 1));
  str connection_session = session_id;
  call.session_id = &connection_session;
  call.connection_id = 1;
  handlers[data[0] % (sizeof handlers / sizeof handlers[0])](call);
  if (call.reply.empty() || !whole_frames(call.reply, str("ab1c"))) std::abort();
  if (!whole_frames(call.side_text, str())) std::abort();
  // Sessions started by the input are not kept: only the fixture's own.
  if (connection_session != session_id) csta_session_cleanup(connection_session);
  return 0;
}
