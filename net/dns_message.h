#pragma once
// DNS messages of the resolver: the record types it knows, the query
// datagram, and a bounded reader of answers that turns the records into the
// cache's value texts. Pure functions without state; usable from any thread.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

// The resolver's numbering of record types.
enum dns_type : int { dns_a = 0, dns_srv = 1, dns_cname = 2, dns_naptr = 3, dns_aaaa = 4 };

// Record type numbers in DNS messages (RFC 1035, 2782, 3403, 3596).
constexpr int dns_wire_a = 1;
constexpr int dns_wire_ns = 2;
constexpr int dns_wire_cname = 5;
constexpr int dns_wire_soa = 6;
constexpr int dns_wire_aaaa = 28;
constexpr int dns_wire_srv = 33;
constexpr int dns_wire_naptr = 35;

// Lifetimes kept in the cache are capped; negative answers are capped lower.
constexpr int dns_max_ttl = 86400;
constexpr int dns_max_negative_ttl = 10800;

// "A", "SRV", "CNAME", "NAPTR", "AAAA"; empty for other values.
str dns_type_name(int type);
// The question type sent for a resolver type (a CNAME request asks for A).
int dns_question_type(int type);
// The resolver type of a record type number; -1 for types it does not keep.
int dns_type_of_wire(int wire_type);

// Query datagram: id, recursion desired, one question of the lower-cased
// name (runs of dots count as one, the first empty label ends the name).
str build_dns_query(str const& name, int id, int type);
// Bytes 0 and 1 as a big-endian number; 0 with fewer than 2 bytes.
int dns_packet_id(str const& datagram);
// 0 when any byte of the name is 0xC0 or above.
int valid_dns_name(str const& name);

// Reads a possibly compressed name at `offset`, lowering every label. Fails
// (returns 0) when the name runs past the datagram, is longer than 255
// characters, or a compression pointer does not point strictly backwards
// (which cuts every pointer loop). On success `next` is the offset behind
// the name in place.
[[nodiscard]] int read_dns_name(str const& datagram, int offset, str& name, int& next);

// One record of an answer's answer section that the resolver may keep:
// A (dotted text), AAAA (bracketed text), CNAME (canonical name), SRV
// ("priority weight target port") and NAPTR ("order preference flags
// services regexp replacement", empty texts as "-").
struct dns_record {
  str owner;
  int type = 0;  // dns_type
  int ttl = 0;   // seconds, already capped to 0..dns_max_ttl
  str value;
};

struct dns_answer {
  int id = 0;
  int rcode = 0;
  str question_name;      // lower case
  int question_type = 0;  // record type number
  int question_class = 0;
  std::vector<dns_record> records;
  // Names (as read) of records dropped because their value was unusable:
  // the target or canonical name that failed the name check.
  std::vector<str> rejected;
  // Owner names of SRV records dropped for their port 0.
  std::vector<str> zero_port_owners;
  // RFC 2308 negative lifetime from an SOA of the authority section (the
  // smaller of its TTL and MINIMUM, capped); -1 when there is none. The SOA
  // counts only when its owner is the question name or a parent of it.
  int negative_ttl = -1;
};

// Reads a response datagram. Returns 0 (the datagram is dropped) when it is
// not a response to a standard query, carries a response code other than
// 0, 2, 3 or 5, has other than one question, or when any name, record or
// count runs past the end of the datagram. Records of class IN are collected
// only with response code 0.
[[nodiscard]] int parse_dns_answer(str const& datagram, dns_answer& out);

}  // namespace vantrel
