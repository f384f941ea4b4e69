// The queue call object and the operations that every queue handler shares.
#include "apps/acd/acd_call.h"

#include <limits>

#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "config/config_document.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

str column_of(int call, char const* column) { return tables::cobjs.get(call, column); }

// Sets the column when its text changed; 1 when it did.
int put_changed(int call, char const* column, str const& value, str const& loaded) {
  if (value == loaded) return 0;
  tables::cobjs.set(call, column, value);
  return 1;
}

int put_changed_number(int call, char const* column, int value, str const& loaded) {
  if (value == loaded.to_int()) return 0;
  tables::cobjs.set(call, column, decimal_text(value));
  return 1;
}

int clamp_to_int(int64_t value) {
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

acd::acd(int call_row, int primary) : call(call_row), leg(primary) {
  if (leg == 0) leg = column_of(call, "leg").to_int();
  dialog = tables::legs.get(leg, "id");
  account = column_of(call, "iu").to_int();
  domain = get_user_domain(account);
  is = loaded_is_ = column_of(call, "is");
  if_ = loaded_if_ = column_of(call, "if");
  i1 = loaded_i1_ = column_of(call, "i1");
  i2 = loaded_i2_ = column_of(call, "i2");
  i3 = loaded_i3_ = column_of(call, "i3");
  loaded_i4_ = column_of(call, "i4");
  i4 = loaded_i4_.to_int();
  loaded_i5_ = column_of(call, "i5");
  i5 = loaded_i5_.to_int();
}

acd::~acd() { write_back(); }

void acd::write_back() {
  if (call == 0 || !tables::cobjs.has_row(call)) return;
  int changed = put_changed(call, "is", is, loaded_is_);
  changed += put_changed(call, "if", if_, loaded_if_);
  changed += put_changed(call, "i1", i1, loaded_i1_);
  changed += put_changed(call, "i2", i2, loaded_i2_);
  changed += put_changed(call, "i3", i3, loaded_i3_);
  changed += put_changed_number(call, "i4", i4, loaded_i4_);
  changed += put_changed_number(call, "i5", i5, loaded_i5_);
  if (changed != 0) tables::cobjs.write_row(call, true);
  loaded_is_ = is;
  loaded_if_ = if_;
  loaded_i1_ = i1;
  loaded_i2_ = i2;
  loaded_i3_ = i3;
  loaded_i4_ = decimal_text(i4);
  loaded_i5_ = decimal_text(i5);
}

int acd::settings_row() const { return tables::users.get(account, "id").to_int(); }

str acd::setting(char const* column) const { return tables::acds.get(settings_row(), column); }

str acd_phase_of_state(str const& state) {
  if (state == "connected" || state == "obc") return "dt";
  if (state == "ringing") return "dr";
  return "dw";
}

void acd_set_state(acd& q, str const& state) {
  if (state == q.is) return;
  call_state_changed(q.call);
  set_call_phase(q.call, acd_phase_of_state(state));
  q.is = state;
}

void acd_answer_call(acd const& q, str const& prompt, int loop) {
  post_set_dialog_state(q.leg, q.dialog, prompt, loop, loop ? 0 : 1, 0, str(), 200, "Ok", str(), 0);
}

int acd_answer_leg(acd const&, int leg, str const& prompt) {
  post_set_dialog_state(leg, tables::legs.get(leg, "id"), prompt, 0, 1, 0, str(), 200, "Ok", str(),
                        0);
  return 1;
}

str acd_seconds_to_ms_text(int64_t seconds) { return decimal_text(clamp_to_int(seconds * 1000)); }

void acd_set_ring_timeout(acd const& q) {
  str const timeout = q.setting("timeout");
  if (timeout.is_number()) {
    post_set_dialog_timeout(q.dialog, acd_seconds_to_ms_text(timeout.to_int()), "user", str());
  }
  if (q.setting("ringback") != "false") {
    post_set_dialog_timeout(q.dialog, str(), "mute", str());
    post_set_dialog_timeout(q.dialog, str(), "prompt", str());
  }
}

str acd_music_on_hold(acd const& q) {
  return moh_choice_source(q.setting("moh").to_int(), q.domain);
}

int acd_muting_level(acd const& q) {
  str const muting = q.setting("muting");
  if (muting.empty()) return 8192;
  return clamp_to_int(int64_t{muting.to_int()} * 65536 / 100);
}

void acd_connect_on_ivr(acd const& q) {
  if (q.setting("contyp") == "ivr") set_call_state(q.call, "connected");
}

void acd_on_ringing(acd const& q) { set_call_state(q.call, "alerting"); }

int acd_hold_allowed(acd const& q) { return q.is == "connected" ? 1 : 0; }

void acd_event_on_ringing(int call) {
  acd q(call, 0);
  acd_on_ringing(q);
}

int acd_event_hold_allowed(int call) {
  acd const q(call, 0);
  return acd_hold_allowed(q);
}

str acd_event_music_on_hold(int call) {
  acd const q(call, 0);
  return acd_music_on_hold(q);
}

}  // namespace vantrel
