#pragma once
// Park orbits: a user's call parked on an orbit account (or on an
// extension), music and the park reminder while it waits, retrieval by
// calling the orbit or by the retrieve code, and a caller from outside that
// parks itself by calling the orbit.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// One event's view of a parked call object. The destructor writes back
// `is`, `if`, `i1` and `i8` when they changed (one row write), nothing
// once `call` is 0 (the call was handed on) or the row is gone.
class orbit {
 public:
  // `leg_row` 0: the call object's primary leg.
  orbit(int call_object, int leg_row);
  ~orbit();
  orbit(orbit const&) = delete;
  orbit& operator=(orbit const&) = delete;

  str dialog;  // the primary leg's dialog id
  int call = 0;
  int leg = 0;  // the parked party's leg
  str state;
  str keys;           // DTMF of the parked party (`i1`)
  str previous_type;  // the type before parking (`i8`)
  int parker = 0;     // `ia`
  str if_;
  int account = 0;  // the orbit account, or the extension parked on (`iu`)
  int domain = 0;

 private:
  str loaded_state_;
  str loaded_if_;
  str loaded_keys_;
  str loaded_previous_type_;
};

// The user's leg whose call was put on hold last (the last leg when none
// was ever held), leaving `keep_leg` aside; 0 when the user has no other.
int find_call_to_park(int user, int keep_leg);
// Parks the other party of the user's call on the named orbit, or on the
// first free one of the user's `orbits` list; the orbit account, or 0.
int park_call(int user, int keep_leg, str const& orbit_name);
// Writes the parking into the call object and starts it; the parker's leg
// is hung up unless `keep_other_legs`. The call object.
int park_cobj_on_orbit(int parker, int call, int park_leg, int other_leg, int orbit_account,
                       int keep_other_legs);
// The parked call of the named orbit (or IVR node), or of the user's
// orbits; 0 when none.
int find_parked_cobj(int user, int leg, str const& orbit_name);
void orbit_start_parking(orbit& o, int keep_other_legs);
// The music the parked party hears.
str orbit_moh(orbit const& o);

// Call control's entries for calls of type "orbit".
void orbit_new_call(int call);
void orbit_on_dtmf(int call, str const& keys);
void orbit_on_timeout(int call, str const& name, str const& arg);
void orbit_on_eof(int call);
void orbit_on_hangup(int call);

}  // namespace vantrel
