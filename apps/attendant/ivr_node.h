#pragma once
// The IVR node: an account that answers a call with a greeting, collects the
// caller's keys and lets rewrite rules, a few local actions or an outside
// web service decide where the call goes. A value lives for one event, like
// the attendant call: the constructor loads the call object's `is`, `if` and
// `i1`, the destructor writes back those that changed, in one row write,
// while the row exists. A handler that hands the call on sets `cobj` to 0.
// Thread-safety: control half, ctrl_run_mutex held.

#include <array>

#include "foundation/str.h"

namespace vantrel {

class ivrnode {
 public:
  ivrnode(int call_object, int leg_row);
  ~ivrnode();
  ivrnode(ivrnode const&) = delete;
  ivrnode& operator=(ivrnode const&) = delete;

  int get_user() const { return user; }
  // A column of the node's `ivrnodes` row (empty for none).
  str setting(char const* column) const;
  // The domain of the node's account.
  int domain() const;

  str call_id;
  int cobj = 0;
  int leg = 0;
  int user = 0;
  int node = 0;
  str state;     // `is`
  str digits;    // `i1`: every key since the call came, "T" and "E" included
  str playlist;  // `if`: the words still to play
  std::array<str, 3> loaded;  // `is`, `if`, `i1` as read
};

// A new call routed to the node: sent on at once by `match_from` or
// `match_to`, or answered with the greeting.
void ivrnode_new_call(ivrnode& n);
// One key ("0".."9", "*", "#", or the pseudo keys "T" and "E").
void ivrnode_on_dtmf(ivrnode& n, str const& key);
void ivrnode_on_timeout(ivrnode& n, str const& name, str const& value);
void ivrnode_on_eof(ivrnode& n);
// Acts on a rule's result: routes the call, hangs it up (empty result),
// runs the local actions or asks the web service of `soap_uri` (only with
// `use_service`).
void ivrnode_handle_result(ivrnode& n, str const& result, bool use_service);
// Plays the next word of `playlist` (none: stops playing); true when a
// word was taken.
bool ivrnode_play_next(ivrnode& n);
// The result of the first rule of a blank-separated list that gives a
// non-empty text for `text`; empty when none does.
str ivrnode_apply_rules(str const& rules, str const& text);

// Installs the node's entries into call control's tables.
void install_ivrnode_hooks();

}  // namespace vantrel
