#pragma once
// CSTA over TCP: the frame both directions use (two zero bytes, the 16-bit
// big-endian length of the whole frame, a 4-character invoke id, one XML
// document) and the answers every request handler shares.
// Thread-safety: pure functions, except csta_find_leg (reads `legs`,
// ctrl_run_mutex held).

#include "foundation/str.h"
#include "web/server/hooks.h"

namespace vantrel {

// The frame of the XML text with the invoke id. A text that does not fit
// one frame (more than 65,527 bytes with a 4-character id) gives an empty
// frame, nothing to send, and a log line naming the document.
str csta_frame(str const& invoke_id, str const& xml);
// The CSTAErrorCode document carrying one error value (written as given).
str csta_error_reply(str const& error);
// The XML declaration and one empty element of that name.
str csta_empty_response(str const& element);
// The error document framed with the invoke id of the request header.
str csta_invalid_session_reply(str const& header, str const& error);
// The first `legs` row whose `cid` is the call id byte for byte; 0 for none.
int csta_find_leg(str const& call_id);

// The invoke id of the request (bytes 4 to 7 of its header).
str csta_invoke_id(csta_call const& call);
// Sets the answer: the document framed with the request's invoke id.
void csta_answer(csta_call& call, str const& xml);
// Sets the negative answer: status 500, the error as status text and the
// error document framed with the request's invoke id.
void csta_answer_error(csta_call& call, char const* error);

// The answer to a request the exchange does not serve: status 500 and the
// "serviceNotSupported" error frame.
void csta_not_supported(csta_call& call);

// The start of a document: the XML declaration with the encoding as given
// ("UTF-8" or "utf-8") and the start tag of the root element declaring its
// namespace as the default one (with the xsi prefix when asked).
str csta_document_start(char const* encoding, char const* root, char const* ns, bool xsi);

}  // namespace vantrel
