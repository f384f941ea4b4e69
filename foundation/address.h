#pragma once
// Address texts and address lists: IP address bytes (4 bytes IPv4, 16 bytes
// IPv6, network order) to text and back (address-and-port texts of an
// `ip_port` are in net/ip_port.h), the literal
// test for host texts, matching against lists of addresses and networks, and
// small address and socket helpers. Free functions without state or locks.

#include "foundation/str.h"

namespace vantrel {

// Address bytes of an IPv4 or IPv6 text ("[...]" allowed). IPv4 texts give
// 4 bytes (a host name gives 0.0.0.0); a ':' before any '.' makes the text
// IPv6 (16 bytes, "::" filled with zero bytes; a "%zone" suffix is ignored).
str parse_ip_adr(str const& text);
// "a.b.c.d" for 4 bytes, the IPv6 text for 16 (in brackets when `brackets`),
// "0.0.0.0" for any other length.
str ip_adr_to_str(str const& adr, int brackets);
// Writes "a.b.c.d" of 4 address bytes ("0.0.0.0" for any other length)
// into `out` (room for 15 bytes, no NUL) and gives its length.
int write_ipv4_text(str const& adr, char* out);
// IPv6 text of 16 bytes with the longest run of zero groups compressed.
str ipv6_to_str(str const& adr);
// Colon-separated groups of two bytes each, without leading zeros.
str ipv6_groups_to_str(str const& bytes);
// 0..15 for a hex digit of either case, 0 for any other character.
int hex_digit_value(int c);
// 1 when a host text needs a name lookup, 0 for an address literal.
int is_hostname(str const& host);
// 1 when the text is four numbers 0..255 separated by dots and nothing more.
int is_ipv4_text(str const& text);

// 1 when the address matches an entry of the list: entries are separated by
// blanks, tabs, CR and LF; an entry is an address, a network "address/prefix"
// (0..32 for IPv4, 0..128 for IPv6) or "localhost" (127.0.0.1). An entry only
// matches addresses of its own family; an entry with a malformed prefix
// matches nothing.
int ip_in_list(str const& adr, str const& list);

int is_private_ipv4(int a, int b, int c, int d);
int is_routable_ipv4(int a, int b, int c, int d);
int is_private_adr(str const& adr);
int is_routable_adr(str const& adr);
int is_link_local_ipv4(int a, int b);
// 1 when the first four dot-separated fields are non-empty runs of digits.
int is_dotted_number(str const& text);
str dotted_quad_text(int a, int b, int c, int d);
// Whether a six-byte hardware address is kept in the host's list: the first
// byte is not 0, or bytes 2 and 3 are not 00 00, 1A 1B or 2A 2B.
int is_usable_mac(str const& mac);
inline int mac_is_usable(str const& mac) { return is_usable_mac(mac); }
// Puts a socket into non-blocking mode (FIONBIO); the control call's result.
int set_nonblocking(int fd);

}  // namespace vantrel
