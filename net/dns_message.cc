// DNS message format of RFC 1035, with SRV (RFC 2782), NAPTR (RFC 3403),
// AAAA (RFC 3596) and negative caching (RFC 2308).
#include "net/dns_message.h"

#include <cstdint>

#include "foundation/address.h"
#include "foundation/format.h"

namespace vantrel {

namespace {

constexpr int header_size = 12;
constexpr int max_name_length = 255;

int read16(str const& d, int offset) { return (d[offset] << 8) | d[offset + 1]; }

uint32_t read32(str const& d, int offset) {
  return (static_cast<uint32_t>(read16(d, offset)) << 16) | static_cast<uint32_t>(read16(d, offset + 2));
}

// RFC 1035 3.2.1: TTL is a 32-bit number of seconds; values with the top bit
// set are treated as 0 (RFC 2181 8), and lifetimes are capped.
int clamp_ttl(uint32_t ttl, int cap) {
  if (ttl & 0x80000000u) return 0;
  return ttl > static_cast<uint32_t>(cap) ? cap : static_cast<int>(ttl);
}


str decimal(int n) { return str(n, 1); }

// 1 when `name` equals `zone` or ends in "." followed by `zone`.
int in_zone(str const& name, str const& zone) {
  if (zone.empty()) return 1;  // the root zone holds every name
  if (name == zone) return 1;
  int n = name.length();
  int z = zone.length();
  return n > z && name[n - z - 1] == '.' && name.rightstr(z) == zone;
}

// One character-string of RFC 1035 3.3 inside [offset, end); 0 when it runs
// past the end.
int read_character_string(str const& d, int& offset, int end, str& out) {
  if (offset >= end) return 0;
  int length = d[offset];
  if (offset + 1 + length > end) return 0;
  out = d.midstr(offset + 1, length);
  offset += 1 + length;
  return 1;
}

str dash_if_empty(str const& s) { return s.empty() ? str("-") : s; }

}  // namespace

str dns_type_name(int type) {
  switch (type) {
    case dns_a: return "A";
    case dns_srv: return "SRV";
    case dns_cname: return "CNAME";
    case dns_naptr: return "NAPTR";
    case dns_aaaa: return "AAAA";
    default: return str();
  }
}

int dns_question_type(int type) {
  switch (type) {
    case dns_srv: return dns_wire_srv;
    case dns_naptr: return dns_wire_naptr;
    case dns_aaaa: return dns_wire_aaaa;
    default: return dns_wire_a;
  }
}

int dns_type_of_wire(int wire_type) {
  switch (wire_type) {
    case dns_wire_a: return dns_a;
    case dns_wire_cname: return dns_cname;
    case dns_wire_aaaa: return dns_aaaa;
    case dns_wire_srv: return dns_srv;
    case dns_wire_naptr: return dns_naptr;
    default: return -1;
  }
}

str build_dns_query(str const& name, int id, int type) {
  str q;
  q += static_cast<char>((id >> 8) & 0xFF);
  q += static_cast<char>(id & 0xFF);
  q += static_cast<char>(0x01);  // recursion desired
  q += static_cast<char>(0x00);
  q += str('\0', 1);
  q += static_cast<char>(1);  // one question
  q += str('\0', 6);
  static str const label_trim(" \t\r\n");
  // Labels split at dots, runs of dots counting as one; the first empty
  // label (after trimming) ends the name.
  int pos = 0;
  int n = name.length();
  while (pos < n) {
    while (pos < n && name[pos] == '.') pos++;
    int end = pos;
    while (end < n && name[end] != '.') end++;
    str label = name.midstr(pos, end - pos).trim(label_trim).to_lower();
    if (label.empty()) break;
    if (label.length() > 63) label = label.leftstr(63);
    q += static_cast<char>(label.length());
    q += label;
    pos = end;
  }
  q += static_cast<char>(0);
  int wire = dns_question_type(type);
  q += static_cast<char>((wire >> 8) & 0xFF);
  q += static_cast<char>(wire & 0xFF);
  q += static_cast<char>(0);
  q += static_cast<char>(1);  // class IN
  return q;
}

int dns_packet_id(str const& datagram) {
  if (datagram.length() < 2) return 0;
  return read16(datagram, 0);
}

int valid_dns_name(str const& name) {
  for (int i = 0; i < name.length(); i++)
    if (name[i] >= 0xC0) return 0;
  return 1;
}

int read_dns_name(str const& d, int offset, str& name, int& next) {
  name.clear();
  int size = d.length();
  int position = offset;
  int after = -1;  // offset behind the name in place, once a pointer was taken
  // A pointer must point before the label it stands in, so every jump goes
  // strictly backwards and the walk ends.
  int lowest = offset;
  while (true) {
    if (position < 0 || position >= size) return 0;
    int b = d[position];
    if (b >= 0xC0) {
      if (position + 1 >= size) return 0;
      int target = ((b << 8) & 0x3FFF) | d[position + 1];
      if (after < 0) after = position + 2;
      if (target >= lowest) return 0;
      lowest = target;
      position = target;
      continue;
    }
    if (b == 0) {
      next = after >= 0 ? after : position + 1;
      return 1;
    }
    // RFC 1035 4.1.4: 0x40 and 0x80 prefixes are reserved; lengths 64 to
    // 191 are read as plain labels like the rest.
    if (position + 1 + b > size) return 0;
    if (!name.empty()) name += '.';
    name += d.midstr(position + 1, b).to_lower();
    if (name.length() > max_name_length) return 0;
    position += 1 + b;
    if (position > lowest && after < 0) lowest = position;
  }
}

int parse_dns_answer(str const& d, dns_answer& out) {
  out = dns_answer();
  int size = d.length();
  if (size < header_size) return 0;
  if ((d[2] & 0xF8) != 0x80) return 0;  // QR set, standard query
  out.id = read16(d, 0);
  out.rcode = d[3] & 0x0F;
  if (out.rcode != 0 && out.rcode != 2 && out.rcode != 3 && out.rcode != 5) return 0;
  int questions = read16(d, 4);
  int answers = read16(d, 6);
  int authorities = read16(d, 8);
  if (questions != 1) return 0;
  // Every record needs at least 11 bytes, so larger counts cannot fit.
  if ((answers + authorities) * 11 > size - header_size) return 0;
  int offset = header_size;
  int next = 0;
  if (!read_dns_name(d, offset, out.question_name, next)) return 0;
  if (next + 4 > size) return 0;
  out.question_type = read16(d, next);
  out.question_class = read16(d, next + 2);
  offset = next + 4;

  for (int i = 0; i < answers; i++) {
    str owner;
    if (!read_dns_name(d, offset, owner, next)) return 0;
    if (next + 10 > size) return 0;
    int type = read16(d, next);
    int rclass = read16(d, next + 2);
    int ttl = clamp_ttl(read32(d, next + 4), dns_max_ttl);
    int rdlength = read16(d, next + 8);
    int start = next + 10;
    int end = start + rdlength;
    if (end > size) return 0;
    offset = end;
    if (out.rcode != 0 || rclass != 1) continue;
    dns_record r;
    r.owner = owner;
    r.ttl = ttl;
    switch (type) {
      case dns_wire_a:
        if (rdlength != 4) continue;
        r.type = dns_a;
        r.value = str_format("%d.%d.%d.%d", str::arg_int(d[start]), str::arg_int(d[start + 1]),
                             str::arg_int(d[start + 2]), str::arg_int(d[start + 3]));
        break;
      case dns_wire_aaaa:
        if (rdlength != 16) continue;
        r.type = dns_aaaa;
        r.value = ip_adr_to_str(d.midstr(start, 16), 1);
        break;
      case dns_wire_cname: {
        str target;
        if (!read_dns_name(d, start, target, next) || next > end) return 0;
        if (!valid_dns_name(target)) {
          out.rejected.push_back(target);
          continue;
        }
        r.type = dns_cname;
        r.value = target;
        break;
      }
      case dns_wire_srv: {
        if (rdlength < 7) return 0;
        int priority = read16(d, start);
        int weight = read16(d, start + 2);
        int port = read16(d, start + 4);
        str target;
        if (!read_dns_name(d, start + 6, target, next) || next > end) return 0;
        if (port == 0) {
          out.zero_port_owners.push_back(owner);
          continue;
        }
        if (!valid_dns_name(target)) {
          out.rejected.push_back(target);
          continue;
        }
        r.type = dns_srv;
        r.value = decimal(priority) + " " + decimal(weight) + " " + target + " " + decimal(port);
        break;
      }
      case dns_wire_naptr: {
        if (rdlength < 7) return 0;
        int order = read16(d, start);
        int preference = read16(d, start + 2);
        int p = start + 4;
        str flags, services, regexp, replacement;
        if (!read_character_string(d, p, end, flags) || !read_character_string(d, p, end, services) ||
            !read_character_string(d, p, end, regexp))
          return 0;
        if (!read_dns_name(d, p, replacement, next) || next > end) return 0;
        r.type = dns_naptr;
        r.value = decimal(order) + " " + decimal(preference) + " " + dash_if_empty(flags) + " " +
                  dash_if_empty(services) + " " + dash_if_empty(regexp) + " " + replacement;
        break;
      }
      default:
        continue;
    }
    out.records.push_back(r);
  }

  for (int i = 0; i < authorities; i++) {
    str owner;
    if (!read_dns_name(d, offset, owner, next)) return 0;
    if (next + 10 > size) return 0;
    int type = read16(d, next);
    uint32_t ttl = read32(d, next + 4);
    int rdlength = read16(d, next + 8);
    int start = next + 10;
    int end = start + rdlength;
    if (end > size) return 0;
    offset = end;
    if (type != dns_wire_soa) continue;
    // RFC 1035 3.3.13: MNAME, RNAME, then SERIAL, REFRESH, RETRY, EXPIRE and
    // MINIMUM. RFC 2308 5: the negative lifetime is min(TTL, MINIMUM).
    str mname, rname;
    if (!read_dns_name(d, start, mname, next) || next > end) return 0;
    if (!read_dns_name(d, next, rname, next) || next + 20 > end) return 0;
    if (!in_zone(out.question_name, owner)) continue;
    uint32_t minimum = read32(d, next + 16);
    out.negative_ttl = clamp_ttl(ttl < minimum ? ttl : minimum, dns_max_negative_ttl);
  }
  return 1;
}

}  // namespace vantrel
