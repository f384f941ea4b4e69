#pragma once
// Message framing for HTTP, SIP (datagrams and streams) and MIME parts: a
// header block, an empty line, and a body of Content-Length (short form "l")
// bytes. The functions read a receive buffer and never change it; the caller
// removes what it consumed. Pure functions without state or locks.

#include "foundation/str.h"

namespace vantrel {

// Largest message (header block plus body) the framing accepts by default.
constexpr int message_max_length = 32 * 1024 * 1024;

// Bytes at the front that are NUL, tab, LF, CR or blank.
int message_start(str const& buffer);
// Position just behind the empty line that ends the header block (CR LF CR
// LF, CR CR or LF LF), counted from the buffer start; 0 while there is none.
int message_header_end(str const& buffer);
// The header block (empty line included), without the leading blank bytes;
// empty while there is no header end.
str message_header(str const& buffer);
// Everything behind the header block; empty while there is no header end.
str message_body(str const& buffer);

enum class frame_result { incomplete = 0, complete = 1, invalid = -1 };

struct message_frame {
  frame_result result = frame_result::incomplete;
  str message;       // complete: the message, leading blank bytes excluded
  int consumed = 0;  // complete: leading blank bytes plus the message length
};

// Finds the first complete message. Content-Length must be decimal digits;
// a value that is not, a message longer than `max_length`, a header block
// still open after `max_length` bytes, or Content-Length lines with different
// values make the result invalid: a stream reader must then close the
// connection, since it cannot find the next message boundary. Without a
// length line the body is empty when `header_only` is set, else the rest.
[[nodiscard]] message_frame frame_message(str const& buffer, int header_only,
                                          int max_length = message_max_length);
// frame_message's message; the empty text while incomplete or when invalid.
str complete_message(str const& buffer, int header_only);

}  // namespace vantrel
