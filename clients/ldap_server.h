#pragma once
// The LDAP directory server for phones: BER elements with definite lengths,
// and the bind, unbind, search and StartTLS handling of the connections
// accepted on the LDAP port. A search answers names and numbers from four
// sources: the extensions of the bound account's domain, its personal and
// its domain's address-book entries, and its contacts copied from Exchange.
// Threads: the main thread, inside the web server's input handler, with
// ctrl_run_mutex held; the tables are read directly.

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "server/web_connection.h"

namespace vantrel {

// The largest element content read; a longer one ends the connection, so
// incomplete input never holds more than this plus 6 bytes.
inline constexpr int ldap_max_element = 65536;
// How deep and, or and not may nest before a filter matches nothing.
inline constexpr int ldap_max_filter_depth = 32;

enum class ber_result { complete, incomplete, invalid };

// Reads the element at the front of `buffer`: when complete, sets the tag
// and the content (a view on the buffer) and removes it from the buffer.
// Incomplete: nothing changes. Invalid (more than 4 length bytes, or a
// length above ldap_max_element): nothing changes either.
ber_result ber_read(str& buffer, int& tag, str& content);
// The element of the tag over the content (length bytes big-endian, in the
// short form up to 127, else 0x81, 0x82 or 0x84).
str ber_element(int tag, str const& content);
// The content of an INTEGER in the fewest bytes (128 is 00 80).
str ber_integer(int64_t value);
// The value of an INTEGER content of up to 8 bytes (two's complement).
int64_t ber_integer_value(str const& content);

// Cuts every complete message from the connection's input and answers it.
// The web server's input handler calls it for connections of the LDAP port.
void ldap_input(http_request& connection);

// The request handlers; each sends its answer with web_send.
void ldap_bind(http_request& connection, int64_t message_id, str const& content);
void ldap_unbind(http_request& connection, int64_t message_id);
void ldap_search(http_request& connection, int64_t message_id, str const& content);
void ldap_extended(http_request& connection, int64_t message_id, str const& content);

// The match kinds of filters.
enum class ldap_match { equal, prefix, contains, not_less, not_greater, present };

using ldap_candidate = http_request::ldap_result_element;

// Whether the candidate matches the filter element (its tag and content).
// `depth` counts the and, or and not levels above it.
bool ldap_filter_match(http_request& connection, int tag, str const& content,
                       ldap_candidate const& candidate, int depth = 1);
// Whether the candidate's filter value of the attribute compares as asked.
// An attribute without a value for the candidate's kind never matches.
bool ldap_attribute_match(http_request& connection, ldap_match kind, str const& attribute,
                          str const& assertion, ldap_candidate const& candidate);
// Both texts in ASCII lower case, compared by bytes.
bool ldap_compare(ldap_match kind, str const& value, str const& assertion);
// Adds one examined row to the counter; at every 100th row the search goes
// on only while less than 100 ms have passed since `start`.
bool ldap_search_budget(int& counter, rtimestamp start);

// How deep the filter nests (1 for one without and, or and not), counted
// no further than `stop`.
int ldap_filter_depth(int tag, str const& content, int stop);

}  // namespace vantrel
