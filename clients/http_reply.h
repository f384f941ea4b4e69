#pragma once
// The text side of the HTTP client: the request written to the peer and the
// reply cut out of what has been received. Pure functions, no locks.
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// Request schemes: 0 plain HTTP, 1 HTTPS, 2 raw TCP text.
constexpr int webclient_http = 0;
constexpr int webclient_https = 1;
constexpr int webclient_plain = 2;

// The bytes sent for one request. For raw TCP the body alone; otherwise the
// request line, Host (without ":80"), Content-Length only for a non-empty
// body, the caller's header lines as passed and the fixed trailing lines.
str webclient_request_text(int scheme, str const& host, str const& path, str const& method,
                           str const& body, str const& headers);

// Cuts one reply out of `buffer` (everything received so far; `closed` when
// the peer has closed). 1 when a complete reply was taken: `header_block`
// holds the status line and headers up to and including the empty line,
// `body` the (de-chunked) body, and `buffer` keeps the bytes behind the
// reply. 0 while more bytes are needed; the header block is set as soon as
// it is complete.
int parse_http_reply(str& buffer, bool closed, str& header_block, str& body);

// The status code of a header block (second blank-separated word), 0 when
// there is none.
int http_reply_code(str const& header_block);

// The header lines after the status line, in the order received; a line
// that begins with a blank or tab continues the value before it.
std::vector<namepair> http_reply_headers(str const& header_block);

// Value of the first header named `name` (ignoring ASCII case); empty when
// none.
str find_http_header(str const& name, std::vector<namepair> const& headers);

}  // namespace vantrel
