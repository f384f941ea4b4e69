#pragma once
// The faults of a received request's text that the parser reads past
// (parsing never rejects), found so that the intake can refuse the request
// with an answer naming the fault instead of handling a guess. Stateless;
// safe on any thread.

#include "foundation/str.h"
#include "sip/message/sip_message.h"

namespace vantrel {

struct request_fault {
  int code = 0;     // 0: no fault; else the answer's status code
  str reason;       // the answer's reason phrase, naming the fault
  str unsupported;  // 420: the option tags for the Unsupported header
};

// The first fault of the request parsed from `request.text`: a request
// line that is not "method URI SIP/2.0" (505 for another version, 416 for
// a URI scheme other than sip, sips and tel), a header line without colon,
// a Via, Contact, From or To value with empty elements or an open quote,
// CSeq, Max-Forwards or Content-Length that are no number or out of range,
// a CSeq method that is not the request's, Call-ID, From, To, CSeq or
// Max-Forwards given twice, Call-ID or CSeq missing (a missing From or To
// reads as empty), Content-Length
// values that disagree or (`datagram`) claim more than the text holds, a
// datagram without the empty line after its headers, a REGISTER whose To is
// no sip or sips URI, and
// (420) Require naming an option this system does not support. A response
// text has no fault here.
request_fault find_request_fault(sip_message const& request, int datagram);

}  // namespace vantrel
