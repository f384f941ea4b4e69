#pragma once
// The engine's registration bindings: one `reg_in` per Call-ID of a REGISTER
// (or of a SUBSCRIBE the dispatcher hands to the registrar), the index from
// source "transport:address:port" to Call-IDs, removal, the lookup of the
// binding a request was sent from and the statistics lines. Everything here
// is guarded by srv_run_mutex (reg_ins_info takes it itself).

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/str.h"
#include "foundation/timeout.h"
#include "net/ip_port.h"
#include "sip/message/from_to_spec.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/digest_check.h"

namespace vantrel {

// The source index: pairs (source key, Call-ID) in order, so that a binding
// is entered or taken out in logarithmic time however many bindings share
// one source (an office behind one address), and the bindings of one source
// are neighbours.
class registration_sources {
  // The order of the pairs, each text read once: many bindings share one
  // source, whose key the pair's own order would compare twice per step.
  struct pair_order {
    bool operator()(std::pair<str, str> const& a, std::pair<str, str> const& b) const {
      int const keys = a.first.view().compare(b.first.view());
      return keys != 0 ? keys < 0 : a.second.view() < b.second.view();
    }
  };

 public:
  using entry = std::set<std::pair<str, str>, pair_order>::iterator;
  // Adds the pair unless it is there already; the pair's place.
  entry add(str const& key, str const& call_id) { return entries_.emplace(key, call_id).first; }
  void remove(str const& key, str const& call_id) { entries_.erase({key, call_id}); }
  void remove(entry place) { entries_.erase(place); }
  // The Call-IDs bound over the source, in order.
  std::vector<str> call_ids(str const& key) const;
  bool has(str const& key) const;
  size_t count(str const& key) const { return call_ids(key).size(); }
  size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::set<std::pair<str, str>, pair_order> entries_;
};

// The texts a binding keeps of its requests and of its account's policy,
// in one block of their own (never a view into a request or a control
// message, which would keep the whole of it), each found by its end in the
// block. The binding's route set may follow them in the same block
// (pack_binding_texts).
enum class binding_text : uint8_t {
  from,          // From, as text (binding_from parses it)
  to,            // To with the tag the registrar answered with (binding_to)
  event,         // package of a SUBSCRIBE binding; empty for REGISTER
  event_params,  // the Event's parameters
  user_agent,
  socket,        // socket or connection the device's requests came by
  trusted,       // the account's policy: trusted addresses, realm, user, password
  realm,
  username,
  password,
  last_source,   // the source of the last accepted request, as text
  contact_key,   // "aor contact" of an accepted REGISTER binding (reg_in_contacts)
  count
};

class binding_texts {
 public:
  // A view of the text (empty when not set); it keeps the block, so that it
  // stays valid after a later set.
  str get(binding_text which) const;
  // The bytes, valid until the next set or pack.
  std::string_view view(binding_text which) const;
  int length(binding_text which) const;
  bool empty(binding_text which) const { return length(which) == 0; }
  bool equals(binding_text which, str const& text) const { return view(which) == text.view(); }

  struct change {
    binding_text which;
    str const* text;
  };
  // Replaces the texts named at once, in one new block (none when each is
  // unchanged); texts that follow in the block (the route set) stay where
  // they are until the next pack.
  void set(std::initializer_list<change> changes);
  void set(binding_text which, str const& text) { set({{which, &text}}); }
  // Copies the texts and `tail` into one new block; the strings of `tail`
  // become views into it.
  void pack(std::vector<str>& tail);
  // Whether the string is a view into this block.
  bool holds(str const& text) const { return text.shares_buffer_with(block_); }

 private:
  static constexpr int count_ = static_cast<int>(binding_text::count);
  int start(int i) const { return i == 0 ? 0 : static_cast<int>(ends_[i - 1]); }
  // Builds a block of the texts, with the replacements of `changes`, and
  // then `tail`; the tail's views move into it.
  void rebuild(std::initializer_list<change> changes, std::vector<str>* tail);

  str block_;
  uint32_t ends_[count_] = {};
};

struct reg_in {
  // One NOTIFY dialog of an event package other than the binding's own.
  struct notify_context {
    str call_id;  // 8 random [0-9a-z] and "@pbx"
  };
  using notify_map = std::map<str, notify_context>;

  // The texts of the Path (or Record-Route) values, then the contact's
  // (binding_route_set parses them); views into `texts`' block once packed.
  std::vector<str> routes;
  ip_port address;  // source of the binding's requests
  transport_type transport;
  uint8_t flow = 0;      // 1: requests go through `address` as outbound proxy
  uint8_t outbound = 0;  // "outbound" once listed in Supported
  uint8_t path = 0;      // "path" once listed in Supported
  uint8_t accepted = 0;  // 1 from the first 200 OK on
  uint8_t policy_received = 0;
  uint8_t policy_requested = 0;
  uint8_t found = 0;
  uint8_t send_date = 0;  // 1: the next 200 OK carries Date
  int domain = 0;         // tenant domain from SetRegisterPolicy
  int refresh_credit = 0;  // REGISTERs still accepted without a new Digest check
  int expires = 20;
  int list_span = -1;      // the span in ms of the binding's shared list; -1 when none
  // Its pair in the source index, valid when `in_sources`: taken out
  // without making the key again.
  bool in_sources = false;
  registration_sources::entry source_entry;
  // From, To, Event, User-Agent, the account's policy ... (binding_text):
  // a binding keeps only texts of its own, never a view into a request.
  binding_texts texts;
  str call_id;              // shares its key's block
  std::set<str> nonces;     // issued Digest nonces not yet used
  challenge_memory challenged;  // the last request challenged (digest_check.h)
  // Requests waiting, oldest first, at most 10 each (vectors: an empty one
  // costs no allocation, and most bindings have none waiting).
  std::vector<sip_message> waiting_policy;    // before SetRegisterPolicy
  std::vector<sip_message> waiting_response;  // reported, not yet answered
  // The binding goes at `ends`. Its timer, or the sweep of a shared list,
  // may be due earlier (an end moved later does not touch the timer lock);
  // it then moves the timer on to `ends`.
  rtimestamp ends;
  rtimestamp timer_due;  // due time of `expiry` while armed; empty when not
  rtimestamp sweep_due;  // the time of its live entry in a shared list; empty when none
  uint64_t list_place = 0;
  // Runs registration_timer_due(call_id) on sip_timeout_queue; made at its
  // first use (most bindings are checked by the shared lists alone).
  std::unique_ptr<timeout> expiry;
  // NOTIFY dialogs of other packages; made at the first (SUBSCRIBE
  // bindings of a few devices only).
  std::unique_ptr<notify_map> notify_contexts;
  // What the last accepted request carried, for telling an unchanged
  // refresh: its source (binding_text::last_source); its contacts and
  // instance as one MD5 digest (an older binding of the same contact
  // compares it too); the rest (From, To, Event and its parameters, web
  // contact, User-Agent, Supported, Proxy-Require) as another
  // (last_request_digest). All zero: none.
  uint64_t last_contact[2] = {0, 0};
  uint64_t last_request[2] = {0, 0};
};

// The binding's From, To and route set (texts parsed anew each time).
from_to_spec binding_from(reg_in const& binding);
from_to_spec binding_to(reg_in const& binding);
std::vector<from_to_spec> binding_route_set(reg_in const& binding);
// Moves the binding's route set into the block of its texts (when a request
// gave it a new one or the texts changed), and makes its Call-ID share its
// key's block (a copy of its own), so that no request's or control
// message's text stays held by the binding and its texts cost one
// allocation. Nothing when the binding is gone.
void pack_binding_texts(str const& call_id);
// The digest of the parts of a request that an unchanged refresh repeats.
void last_request_digest(str const* const* texts, int count, uint64_t out[2]);

// Bindings by Call-ID and the source index (never destroyed).
std::map<str, reg_in>& reg_ins();
registration_sources& reg_in_sources();
// The accepted REGISTER bindings by address of record and contact
// ("user@host contact-uri") to their Call-ID.
std::unordered_map<str, str>& reg_in_contacts();

// An accepted REGISTER binding takes its contact of its address of record:
// an older binding of the same contact under another Call-ID (a device that
// registered again with a new Call-ID) is removed, as RFC 3261 §10.3 has
// the binding updated, so that the old one does not linger until expiry.
// `first` says this is the binding's first acceptance: when its request
// carried the older binding's very contact texts and instance, call control
// found the older row by that contact and gave it the new Call-ID, so the
// older binding goes without RegisterExpires (there is no row left to end).
void supersede_older_binding(reg_in& binding, from_to_spec const& contact, bool first);

// "udp:192.0.2.7:5060": the source key of a transport and address.
str registration_source_key(transport_type const& transport, ip_port const& address);
// Adds the pair unless it is there already; removes the pair.
void add_registration_source(str const& key, str const& call_id);
void remove_registration_source(str const& key, str const& call_id);
// The binding's pair under its present transport and address, which it
// keeps; takes the binding's pair out (by its place when it has one).
void add_binding_source(reg_in& binding);
void remove_binding_source(reg_in& binding);

// Whether call control hears of a removed binding.
enum class binding_end {
  reported,  // RegisterExpires: call control removes the binding's row
  silent,    // the row went to another binding already
};
// Drops the binding of a Call-ID (the expiry timer's callback; also called
// when the device's TCP/TLS connection closes).
void remove_registration(str const& call_id);
void remove_registration(str const& call_id, binding_end end);
// The Call-ID of the REGISTER binding the request was sent from (same
// source, same From user); empty when none.
str find_request_registration(sip_message const& request);
void clear_notify_contexts(reg_in& binding);
// "\r\nr=%d/n=%d/sp=%d/rp=%d/nc=%d".
str reg_in_stats(reg_in const& binding);
// Every binding's line in Call-ID order; takes srv_run_mutex itself.
str reg_ins_info();
int reg_ins_size();
int reg_in_sources_size();
// Every binding dropped without events (Reset and tests).
void reg_ins_clear();

// How a new end of a binding moves its check. A binding's end is checked
// by a shared list of its span (one sweep timer per span, at most
// `wait_sweep_slack_ms` late; no timer-lock operation per binding), by its
// own timer where a check due before a later end finds it moved, or by its
// timer at once for an end at once.
enum class expiry_arm {
  follow,  // checked at the end unless a check comes before it, which moves it on
  now,     // checked at the end from now on (a binding accepted the first time)
};
// The binding ends `ms` from now (at once when 0 or less).
void arm_registration_expiry(reg_in& binding, int64_t ms, expiry_arm how = expiry_arm::follow);
// A new binding ends `ms` from now unless a request moves the end, on its
// span's list, so that the many challenged requests whose binding is soon
// accepted, or never heard of again, take no timer of their own.
void arm_new_binding_expiry(reg_in& binding, int64_t ms);
// Whether a timer or a shared list still checks the binding's end.
bool binding_expiry_armed(reg_in const& binding);
// The binding's request went to call control: the binding ends a second
// from now unless the answer moves the end (the one-second list ends those
// not answered).
void await_call_control(reg_in& binding);
constexpr int64_t wait_sweep_slack_ms = 50;
// Ends up to this far ahead go on shared lists (one per span, each swept at
// most `wait_sweep_slack_ms` late) rather than on the binding's own timer.
constexpr int64_t max_listed_span_ms = 24 * 3600 * 1000LL;
// Whole seconds until the binding ends, rounded; 0 when no end is set.
int registration_seconds_left(reg_in const& binding);
// The expiry timer's callback: removes the binding once its end has come,
// else arms the timer again at the end.
void registration_timer_due(str const& call_id);

}  // namespace vantrel
