#pragma once
// The account forms' fixture: two domains with accounts, and post_file
// for a session of a type whose page shows an account.
#include <string>

#include "apps/voicemail/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel::testing_forms {

using testing_rows::decimal;
using testing_web::s;

// The smallest WAV file: RIFF, WAVE, a fmt chunk of 8 kHz 16-bit mono and
// the samples.
inline std::string wav_bytes(std::string const& samples = std::string(16, '\x01')) {
  auto le32 = [](uint32_t v) {
    return std::string{char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char(v >> 24)};
  };
  std::string fmt = std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(16000) +
                    std::string("\x02\x00\x10\x00", 4);
  std::string body = "WAVEfmt " + le32(16) + fmt + "data" + le32(uint32_t(samples.size())) + samples;
  return "RIFF" + le32(uint32_t(body.size())) + body;
}

// Two domains; extension 40 in the first with a location row of its own
// and one of another account, a trunk, and an extension 50 elsewhere.
class account_env : public testing_forms::forms_env {
 public:
  account_env() {
    // The greeting, name and picture paths are the message store's.
    install_apps_voicemail_hooks();
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    ext = testing_rows::make_account(a, "40");
    other = testing_rows::make_account(a, "41");
    foreign = testing_rows::make_account(b, "50");
    own_location = tables::locations.create_row(false);
    tables::locations.set(own_location, "user", decimal(ext), true);
    other_location = tables::locations.create_row(false);
    tables::locations.set(other_location, "user", decimal(other), true);
    trunk = testing_rows::make_trunk(a, "t1");
    testing_rows::set_ext(ext, "password", "old-secret");
    testing_rows::set_ext(ext, "max_regs", "2");
    ctrl_write_setting(setting::max_regs, str("5"));
  }

  // post_file with the command's fields for a session of the type whose
  // page shows `account` of domain a.
  void post(session::session_t type, std::map<str, str> fields, int account = 0,
            std::map<str, str> extra_variables = {}) {
    std::map<str, str> variables = {{"domain", decimal(a)},
                                    {"id", decimal(account ? account : ext)},
                                    {"x", str("1")},
                                    {"t", decimal(trunk)},
                                    {"loc", decimal(own_location)},
                                    {"otherloc", decimal(other_location)},
                                    {"acc", decimal(account ? account : ext)}};
    for (auto const& [k, v] : extra_variables) variables[k] = v;
    testing_forms::form_request r(testing_forms::add_session(type, variables), fields);
    post_file(r.request, str("p.htm"));
  }

  std::string ext_value(int account, char const* column) {
    return s(tables::extensions.get(tables::users.get(account, "id").to_int(), column));
  }

  int a = 0, b = 0, ext = 0, other = 0, foreign = 0, own_location = 0, other_location = 0,
      trunk = 0;
};

}  // namespace vantrel::testing_forms
