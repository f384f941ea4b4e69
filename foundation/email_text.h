#pragma once
// The pure texts of e-mail: address parsing and forms, the header list, the
// MIME writers callers build bodies with, the header encoding of a
// transmitted message, the subject of an HTML mail, and URL splitting. No
// state and no lock; any thread may call.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

// A message's headers in order; names keep their case, lookups ignore it.
using email_headers = std::vector<namepair>;

// ---- addresses ---------------------------------------------------------
// Splits `Name <a@b>`, `"Quoted, \"Name\"" <a@b>`, `Lab [10.0.0.1]` or a
// bare address into the display name and the address (both cleared first).
// False for an empty text and for a quoted name without its closing quote.
// The address itself is not checked.
bool parse_email_address(str const& text, str& display, str& address);
// display + "<" address ">" (no blank between).
str format_email_address(str const& display, str const& address);
// format_email_address of the parsed parts; empty when the text does not
// parse.
str normalize_email_address(str const& text);
// "" for "", the text itself when it begins with '<', else "<text>".
str angle_address(str const& text);
// The "<address>" for MAIL FROM and RCPT TO of a header value.
str envelope_address(str const& text);
// True when '@' stands somewhere after the first character.
bool is_email_address(str const& text);

// ---- header list -------------------------------------------------------
// Sets the first entry named `name` (case ignored): its value is replaced
// only with `replace`; appended at the end when there is no such entry.
void email_set_header(str const& name, str const& value, email_headers& list, int replace);

// ---- MIME writers (each appends to `out`) ------------------------------
// name ": " value CR LF.
void mime_header_line(str& out, str const& name, str const& value);
// "--" boundary CR LF.
void mime_boundary_line(str& out, str const& boundary);
// "--" boundary "--" CR LF.
void mime_final_boundary(str& out, str const& boundary);
// "Content-Type: " type CR LF, a blank line, the text, CR LF. With `stuff`
// the text is written line by line, each ending CR LF, a line beginning
// with "." getting one more "." in front.
void mime_body_part(str& out, str const& content_type, str const& text, bool stuff);
// "b-" and 26 characters of [0-9a-z] from the OS random source.
str mime_boundary();

// ---- header encoding ---------------------------------------------------
// True when a byte is below 32 or above 126, or "=?" occurs.
bool header_needs_encoding(str const& value);
// The header line without its line ending. A value that needs no encoding
// and fits 71 characters with its name and colon stays "Name:value".
// Otherwise it becomes one or more Q-encoded UTF-8 words, a line folded
// with CR LF and a blank whenever 66 columns are passed. An address header
// (From, To, Cc, Bcc, Reply-To, Sender) whose value ends in "<address>"
// gets only its display name encoded: the address follows as plain text,
// on a folded line of its own when the line would pass 71 columns.
str encode_header_line(str const& name, str const& value);

// ---- HTML mail -----------------------------------------------------------
// The text between the last "<title>" before the first "</title>" and that
// "</title>" (tags matched ignoring case), unchanged. Empty with the log
// line "Could not find title tag in html document" (e-mail, level 5) when
// there is none or it is empty.
str email_subject_from_title(str const& html);

// ---- URLs ------------------------------------------------------------------
// Splits "http://" or "https://" addresses (scheme matched exactly: an
// address written "HTTPS://" does not split) into the scheme, the host with its port (":80" or ":443"
// added when absent) and the path ("/" when absent). All three empty for
// anything else or an empty host.
void split_url(str const& url, str& scheme, str& host, str& path);
// scheme "://" host of split_url; "://" when the URL does not split.
str url_base(str const& url);

}  // namespace vantrel
