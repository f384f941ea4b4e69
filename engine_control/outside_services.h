#pragma once
// SOAP texts that call-control applications send to outside HTTP services
// in the envelope of the engine control protocol: IVRInput (an IVR node
// reports the caller's input) and ACDWelcome (an agent queue reports a
// call's progress). Builders only; no state, any thread.

#include "foundation/str.h"

namespace vantrel {

// One call's data for the agent queue's welcome hook.
struct acd_welcome_element {
  str call_id;    // the call object's id
  str from;
  str to;
  str state;      // the call's state in the queue
  str extension;  // the serving account's address; may be empty
  int duration = 0;  // seconds since the call's current phase began
  str agent;      // may be empty
  str reason;     // may be empty
};

// The whole envelope text with the body IVRInput (CallID, Output, From, To,
// IpAdr), every value escaped.
str build_ivr_input(str const& call_id, str const& output, str const& from, str const& to,
                    str const& source_address);
// The whole envelope text with the body ACDWelcome (Queue, then Element with
// CallID, From, To, Duration, State, and Extension, Agent and Reason when not
// empty), every value escaped.
str build_acd_welcome(str const& queue, acd_welcome_element const& element);

}  // namespace vantrel
