#pragma once
// The steps that bracket a call on a port: preparation for a new call,
// disconnection (with the forced clean-up that follows when nobody releases
// a disconnected port), a CANCEL of the port's INVITE, and release, which
// brings the port back to free. Everything runs with srv_run_mutex held
// (the operations take it themselves; it is recursive).

#include "foundation/str.h"

namespace vantrel {

class call_port;
class sip_message;

// Prepares a taken port for the call of `call_id`: cleans up what the last
// call left, sets the values of a fresh call, draws the SRTP key, and arms
// the maximum duration and the RTP time-out.
void init_call_port(call_port& port, str const& call_id);
// init_call_port without its timers, for a caller that arms them itself
// with arm_port_supervision once its first message is on the wire (each
// arming is an insert into the busy timer queue).
void reset_call_port(call_port& port, str const& call_id);
// Arms the maximum call duration (when set) and the RTP time-out of the
// settings.
void arm_port_supervision(call_port& port);
// Ends the port's dialog by its state (BYE, final answer or CANCEL) and
// arms the 8 s RTP time-out. A second call arms the 30 s forced clean-up, a
// third only logs.
void disconnect_call_port(call_port& port, str const& reason);
// 200 to the CANCEL, 487 to the unanswered INVITE (BYE when answered), and
// DialogHangup with the reason "cancel". The port stays in use.
void handle_cancel(call_port& port, sip_message const& cancel);
// Releases port `index` (0..511, else nothing): its listeners are
// disconnected, its linked ports forget it, its map entry goes, the port is
// cleared, the dialog's CSeq counter dropped and DialogEND posted.
void erase_call_port(int index);
// Clears a port in use back to free (erase_call_port's step); nothing for a
// free port.
void clear_call_port(call_port& port);

// The transport's hook entry: by index; nothing for a free port or outside
// 0..511.
void disconnect_call_port_by_index(int index, str const& reason);

}  // namespace vantrel
