// Registration bindings: see binding.h.
#include "sip/registrar/binding.h"

#include <cstring>

#include "config/run_mutex.h"
#include "crypto/digest.h"
#include "engine_control/registration.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/transport/dialog_cseq.h"
#include "sip/transport/engine_graveyard.h"
#include "sip/transport/hooks.h"

namespace vantrel {

// A binding's map node (the tree's links, key and binding) fits a 512-byte
// block of the allocator, whose blocks are powers of two with a 32-byte
// header: a large registrar's memory is mostly its bindings.
static_assert(4 * sizeof(void*) + sizeof(std::pair<str const, reg_in>) + 32 <= 512,
              "reg_in outgrew its 512-byte node");

str binding_texts::get(binding_text which) const {
  int const i = static_cast<int>(which);
  int const n = static_cast<int>(ends_[i]) - start(i);
  if (n <= 0) return str();
  return block_.midstr(start(i), n);
}

std::string_view binding_texts::view(binding_text which) const {
  int const i = static_cast<int>(which);
  int const n = static_cast<int>(ends_[i]) - start(i);
  if (n <= 0) return std::string_view();
  return block_.view().substr(static_cast<size_t>(start(i)), static_cast<size_t>(n));
}

int binding_texts::length(binding_text which) const {
  int const i = static_cast<int>(which);
  return static_cast<int>(ends_[i]) - start(i);
}

void binding_texts::set(std::initializer_list<change> changes) {
  bool changed = false;
  for (change const& c : changes)
    if (!equals(c.which, *c.text)) changed = true;
  if (changed) rebuild(changes, nullptr);
}

void binding_texts::pack(std::vector<str>& tail) { rebuild({}, &tail); }

void binding_texts::rebuild(std::initializer_list<change> changes, std::vector<str>* tail) {
  std::string_view parts[count_];
  for (int i = 0; i < count_; i++) parts[i] = view(static_cast<binding_text>(i));
  for (change const& c : changes) parts[static_cast<int>(c.which)] = c.text->view();
  size_t total = 0;
  for (std::string_view const part : parts) total += part.size();
  if (tail)
    for (str const& t : *tail) total += static_cast<size_t>(t.length());
  str fresh;
  if (total > 0) {
    fresh = str(' ', static_cast<int>(total));
    char* out = fresh.get_buffer();
    size_t offset = 0;
    for (int i = 0; i < count_; i++) {
      if (!parts[i].empty()) std::memcpy(out + offset, parts[i].data(), parts[i].size());
      offset += parts[i].size();
      ends_[i] = static_cast<uint32_t>(offset);
    }
    if (tail) {
      for (str& t : *tail) {
        int const n = t.length();
        if (n > 0) std::memcpy(out + offset, t.get_bytes(), static_cast<size_t>(n));
        if (n == 0)
          t.clear();
        else
          t.assign_midstr(fresh, static_cast<int>(offset), n);
        offset += static_cast<size_t>(n);
      }
    }
  } else {
    for (uint32_t& end : ends_) end = 0;
    if (tail)
      for (str& t : *tail) t.clear();
  }
  // The parts viewed the old block, which goes only now.
  block_ = std::move(fresh);
}

std::map<str, reg_in>& reg_ins() {
  static auto* table = new std::map<str, reg_in>;
  return *table;
}

registration_sources& reg_in_sources() {
  static auto* table = new registration_sources;
  return *table;
}

std::vector<str> registration_sources::call_ids(str const& key) const {
  std::vector<str> out;
  for (auto it = entries_.lower_bound({key, str()}); it != entries_.end() && it->first == key; ++it)
    out.push_back(it->second);
  return out;
}

bool registration_sources::has(str const& key) const {
  auto it = entries_.lower_bound({key, str()});
  return it != entries_.end() && it->first == key;
}

std::unordered_map<str, str>& reg_in_contacts() {
  static auto* table = new std::unordered_map<str, str>;
  return *table;
}

namespace {

// Drops a binding found already (remove_registration).
void remove_binding(std::map<str, reg_in>::iterator it, binding_end end);

}  // namespace

from_to_spec binding_from(reg_in const& binding) {
  return from_to_spec(binding.texts.get(binding_text::from));
}

from_to_spec binding_to(reg_in const& binding) {
  return from_to_spec(binding.texts.get(binding_text::to));
}

std::vector<from_to_spec> binding_route_set(reg_in const& binding) {
  return std::vector<from_to_spec>(binding.routes.begin(), binding.routes.end());
}

void pack_binding_texts(str const& call_id) {
  auto const it = reg_ins().find(call_id);
  if (it == reg_ins().end()) return;
  reg_in& binding = it->second;
  if (!binding.call_id.shares_buffer_with(it->first)) binding.call_id = it->first;
  for (str const& route : binding.routes) {
    if (!route.empty() && !binding.texts.holds(route)) {
      binding.texts.pack(binding.routes);
      return;
    }
  }
}

void last_request_digest(str const* const* texts, int count, uint64_t out[2]) {
  // Each text with its length first, so that moving bytes from one text to
  // the next changes the digest.
  str all;
  for (int i = 0; i < count; i++) {
    all += str(texts[i]->length(), 0);
    all += ':';
    all += *texts[i];
  }
  str const digest = md5_raw(all);
  out[0] = out[1] = 0;
  for (int i = 0; i < 16 && i < digest.length(); i++)
    out[i / 8] = (out[i / 8] << 8) | static_cast<uint64_t>(digest[i]);
  // Zero stands for "no request": a digest never is.
  if (out[0] == 0 && out[1] == 0) out[1] = 1;
}

void supersede_older_binding(reg_in& binding, from_to_spec const& contact, bool first) {
  from_to_spec const to = binding_to(binding);
  sip_uri const& aor = to.addr_spec();
  str const key = aor.get_user() + "@" + aor.get_host() + " " + contact.addr_spec().serialize();
  auto& contacts = reg_in_contacts();
  if (!binding.texts.empty(binding_text::contact_key) &&
      !binding.texts.equals(binding_text::contact_key, key)) {
    auto own = contacts.find(binding.texts.get(binding_text::contact_key));
    if (own != contacts.end() && own->second == binding.call_id) contacts.erase(own);
  }
  binding.texts.set(binding_text::contact_key, key);
  auto [it, added] = contacts.try_emplace(key, binding.call_id);
  if (added || it->second == binding.call_id) return;
  str const older = it->second;
  it->second = binding.call_id;
  if (log_wanted_domain(log_register, 6, binding.domain))
    log_line_domain(log_register, 6, binding.domain,
                    str_format("Registration %s replaces %s for the same contact",
                               str::arg_str(binding.call_id), str::arg_str(older)));
  auto const old = reg_ins().find(older);
  if (old == reg_ins().end()) {
    remove_registration(older);  // logs the miss
    return;
  }
  bool const has_contact = binding.last_contact[0] != 0 || binding.last_contact[1] != 0;
  bool const row_taken = first && old->second.accepted &&
                         old->second.texts.empty(binding_text::event) &&
                         binding.texts.empty(binding_text::event) && has_contact &&
                         old->second.last_contact[0] == binding.last_contact[0] &&
                         old->second.last_contact[1] == binding.last_contact[1];
  // The contact's entry is this binding's now.
  old->second.texts.set(binding_text::contact_key, str());
  remove_binding(old, row_taken ? binding_end::silent : binding_end::reported);
}

str registration_source_key(transport_type const& transport, ip_port const& address) {
  return transport.serialize() + ":" + ip_port_to_str(address);
}

void add_registration_source(str const& key, str const& call_id) {
  reg_in_sources().add(key, call_id);
}

void remove_registration_source(str const& key, str const& call_id) {
  reg_in_sources().remove(key, call_id);
}

void add_binding_source(reg_in& binding) {
  binding.source_entry = reg_in_sources().add(
      registration_source_key(binding.transport, binding.address), binding.call_id);
  binding.in_sources = true;
}

void remove_binding_source(reg_in& binding) {
  if (binding.in_sources)
    reg_in_sources().remove(binding.source_entry);
  else
    remove_registration_source(registration_source_key(binding.transport, binding.address),
                               binding.call_id);
  binding.in_sources = false;
}

namespace {

// A binding a shared list checks at `end`. No Call-ID: a list holds the
// entries of its whole span, most of them dead, and a Call-ID may hold on
// to the text of the request it came in.
struct listed_binding {
  rtimestamp end;
  reg_in* binding;  // null once the binding has a later entry or is gone
};

// Bindings checked by one sweep timer instead of timers of their own, in
// the order of their check times (every entry of a list is the same span
// after its push); guarded by srv_run_mutex. A binding has at most one
// live entry, whose place (counted from 1 over the list's life) it keeps,
// so that the sweep reaches it without a lookup.
struct sweep_list {
  std::deque<listed_binding> entries;
  uint64_t first_place = 1;  // the place of entries.front()
  timeout sweep;             // runs sweep_span(span_ms) on sip_timeout_queue
  bool armed = false;        // `sweep` is pending
  int span_ms = 0;           // each entry is checked this long after its push

  listed_binding* at(uint64_t place) {
    if (place < first_place || place - first_place >= entries.size()) return nullptr;
    return &entries[place - first_place];
  }
};

void sweep_span(int span_ms);

// One list per span (a second for call control's answer, 15 s for a new
// binding, the granted time and its 15 s for an accepted one); a list is
// made at its first use and stays.
std::map<int, sweep_list>& sweep_lists() {
  static auto* lists = new std::map<int, sweep_list>;  // never destroyed
  return *lists;
}

sweep_list& list_of(int span_ms) {
  auto [it, made] = sweep_lists().try_emplace(span_ms);
  if (made) it->second.span_ms = span_ms;
  return it->second;
}

// The binding's live entry, if any, no longer counts.
void leave_list(reg_in& binding) {
  if (binding.list_span < 0) return;
  if (listed_binding* entry = list_of(binding.list_span).at(binding.list_place))
    entry->binding = nullptr;
  binding.list_span = -1;
}

void arm_sweep(sweep_list& list) {
  if (list.armed || list.entries.empty()) return;
  list.armed = true;
  list.sweep.callback(sip_timeout_queue, list.entries.front().end + wait_sweep_slack_ms * 1000000,
                      callback_argument(sweep_span, list.span_ms));
}

// The binding ends `span_ms` from now, checked by that span's list.
void put_on_list(int span_ms, reg_in& binding) {
  sweep_list& list = list_of(span_ms);
  leave_list(binding);
  rtimestamp end;
  end.now_quick();
  end += span_ms * 1000000LL;
  binding.ends = end;
  binding.sweep_due = end;
  binding.list_span = span_ms;
  binding.list_place = list.first_place + list.entries.size();
  list.entries.push_back({end, &binding});
  arm_sweep(list);
}

void arm_timer(reg_in& binding, rtimestamp end) {
  binding.timer_due = end;
  if (!binding.expiry) binding.expiry = std::make_unique<timeout>();
  binding.expiry->callback(sip_timeout_queue, end,
                          callback_argument(registration_timer_due, binding.call_id));
}

// The earliest time a timer or list checks the binding; empty when none.
rtimestamp checked_at(reg_in const& binding) {
  if (binding.sweep_due.empty()) return binding.timer_due;
  if (binding.timer_due.empty() || binding.sweep_due < binding.timer_due) return binding.sweep_due;
  return binding.timer_due;
}

// Ends the bindings whose end has come. A binding's live entry decides;
// one whose end moved later gets its timer there unless it has one.
void sweep(sweep_list& list) {
  list.armed = false;
  rtimestamp const now = rtimestamp::now();
  while (!list.entries.empty() && list.entries.front().end <= now) {
    listed_binding const entry = std::move(list.entries.front());
    list.entries.pop_front();
    list.first_place++;
    if (!entry.binding) continue;
    reg_in& binding = *entry.binding;
    binding.list_span = -1;
    binding.sweep_due.clear();
    if (binding.ends.empty()) continue;
    if (binding.ends <= now) {
      str const call_id = binding.call_id;  // the binding goes
      remove_registration(call_id);
    } else if (binding.timer_due.empty())
      arm_timer(binding, binding.ends);
  }
  arm_sweep(list);
}

void sweep_span(int span_ms) { sweep(list_of(span_ms)); }

}  // namespace

void await_call_control(reg_in& binding) { arm_registration_expiry(binding, 1000); }

void arm_new_binding_expiry(reg_in& binding, int64_t ms) {
  put_on_list(static_cast<int>(ms), binding);
}

bool binding_expiry_armed(reg_in const& binding) {
  return !binding.timer_due.empty() || !binding.sweep_due.empty();
}

void arm_registration_expiry(reg_in& binding, int64_t ms, expiry_arm how) {
  rtimestamp end;
  end.now_quick();
  if (ms > 0) end += ms * 1000000;
  binding.ends = end;
  rtimestamp const check = checked_at(binding);
  if (how == expiry_arm::follow && !check.empty() && check <= end) return;
  // An end at once needs its timer; any other goes on its span's list.
  if (ms > 0 && ms <= max_listed_span_ms)
    put_on_list(static_cast<int>(ms), binding);
  else
    arm_timer(binding, end);
}

int registration_seconds_left(reg_in const& binding) {
  if (binding.ends.empty()) return 0;
  return static_cast<int>((binding.ends.ns() - rtimestamp::now().ns() + 500000000) / 1000000000);
}

void registration_timer_due(str const& call_id) {
  auto it = reg_ins().find(call_id);
  if (it == reg_ins().end()) {
    remove_registration(call_id);  // logs the miss
    return;
  }
  reg_in& binding = it->second;
  binding.timer_due.clear();
  if (binding.ends > rtimestamp::now()) {
    // A list that checks it before its end moves it on then.
    if (binding.sweep_due.empty() || binding.sweep_due > binding.ends)
      arm_timer(binding, binding.ends);
    return;
  }
  remove_registration(call_id);
}

void clear_notify_contexts(reg_in& binding) {
  if (!binding.notify_contexts) return;
  for (auto const& [package, context] : *binding.notify_contexts)
    delete_dialog_cseq(context.call_id, str());
  binding.notify_contexts.reset();
}

void remove_registration(str const& call_id) { remove_registration(call_id, binding_end::reported); }

void remove_registration(str const& call_id, binding_end end) {
  auto it = reg_ins().find(call_id);
  if (it == reg_ins().end()) {
    log_line(log_sip, 4, str_format("Cannot find registration %s", str::arg_str(call_id)));
    return;
  }
  remove_binding(it, end);
}

namespace {

void remove_binding(std::map<str, reg_in>::iterator it, binding_end end) {
  auto& table = reg_ins();
  str const call_id = it->first;
  reg_in& binding = it->second;
  if (!binding.texts.empty(binding_text::contact_key)) {
    auto own = reg_in_contacts().find(binding.texts.get(binding_text::contact_key));
    if (own != reg_in_contacts().end() && own->second == call_id) reg_in_contacts().erase(own);
  }
  delete_dialog_cseq(call_id, str());
  clear_notify_contexts(binding);
  if (end == binding_end::reported)
    out_register_expires(binding.call_id.empty() ? call_id : binding.call_id);
  if (binding.in_sources)
    reg_in_sources().remove(binding.source_entry);
  else
    remove_registration_source(registration_source_key(binding.transport, binding.address),
                               call_id);
  if (binding.transport.is_reliable())
    call_hook(transport_hook, &transport_hooks::connection_remove_registration,
              ip_port_to_str(binding.address), call_id);
  // The timer that may be running this very callback ends with the binding;
  // the queue runs a copy of its argument, so that is safe. A timer never
  // armed (or run already) takes no timer lock here. The binding's strings
  // and waiting messages are freed once the engine lock is let go.
  if (!binding.timer_due.empty() && binding.expiry) binding.expiry->clear();
  leave_list(binding);
  bury_after_engine_lock(table.extract(it));
}

}  // namespace

str find_request_registration(sip_message const& request) {
  str const key = registration_source_key(request.transport, request.address);
  str const user = request.from.addr_spec().get_user();
  str result;
  int matches = 0;
  for (str const& call_id : reg_in_sources().call_ids(key)) {
    auto b = reg_ins().find(call_id);
    if (b == reg_ins().end() || !b->second.texts.empty(binding_text::event)) continue;
    if (binding_from(b->second).addr_spec().get_user() == user) {
      result = call_id;
      matches++;
    }
  }
  if (matches > 1)
    log_line(log_sip, 5, str("Cannot determine from what registration the request was sent"));
  return result;
}

str reg_in_stats(reg_in const& binding) {
  return str_format("\r\nr=%d/n=%d/sp=%d/rp=%d/nc=%d", static_cast<int>(binding.routes.size()),
                    static_cast<int>(binding.nonces.size()),
                    static_cast<int>(binding.waiting_policy.size()),
                    static_cast<int>(binding.waiting_response.size()),
                    binding.notify_contexts ? static_cast<int>(binding.notify_contexts->size()) : 0);
}

str reg_ins_info() {
  srv_run_mutex.lock("reg_ins_info", __LINE__);
  str out;
  for (auto const& [call_id, binding] : reg_ins()) out += reg_in_stats(binding);
  srv_run_mutex.unlock("reg_ins_info", __LINE__);
  return out;
}

int reg_ins_size() { return static_cast<int>(reg_ins().size()); }
int reg_in_sources_size() { return static_cast<int>(reg_in_sources().size()); }

void reg_ins_clear() {
  for (auto& [span, list] : sweep_lists()) {
    list.entries.clear();
    list.sweep.clear();
    list.armed = false;
  }
  for (auto& [call_id, binding] : reg_ins()) clear_notify_contexts(binding);
  reg_ins().clear();
  reg_in_sources().clear();
  reg_in_contacts().clear();
}

}  // namespace vantrel
