#pragma once
// Builders of DNS datagrams and a private resolver file for the resolver
// tests.
#include <stdlib.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "foundation/file.h"
#include "foundation/str.h"

namespace vantrel::dns_test {

inline str bytes(std::initializer_list<int> list) {
  str out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

inline str u16(int v) { return bytes({(v >> 8) & 0xFF, v & 0xFF}); }
inline str u32(uint32_t v) { return u16(static_cast<int>(v >> 16)) + u16(static_cast<int>(v & 0xFFFF)); }

inline str wire_name(str const& dotted) {
  str out;
  for (int i = 0;; i++) {
    str label = dotted.word(i, '.');
    if (label.empty()) break;
    out += static_cast<char>(label.length());
    out += label;
  }
  return out + str('\0', 1);
}

inline str header(int id, int flags, int rcode, int qd, int an, int ns) {
  return u16(id) + bytes({flags, rcode}) + u16(qd) + u16(an) + u16(ns) + u16(0);
}

inline str record(str const& owner_wire, int type, uint32_t ttl, str const& rdata, int rclass = 1) {
  return owner_wire + u16(type) + u16(rclass) + u32(ttl) + u16(rdata.length()) + rdata;
}

// A response to one question with the given answer and authority records.
inline str response(int id, str const& qname, int qtype, std::initializer_list<str> answers,
                    std::initializer_list<str> authority = {}, int rcode = 0) {
  str d = header(id, 0x81, 0x80 | rcode, 1, static_cast<int>(answers.size()),
                 static_cast<int>(authority.size()));
  d += wire_name(qname) + u16(qtype) + u16(1);
  for (auto const& a : answers) d += a;
  for (auto const& a : authority) d += a;
  return d;
}

inline str soa_record(str const& owner, uint32_t ttl, uint32_t minimum) {
  str rdata = wire_name("ns.example.com") + wire_name("admin.example.com") + u32(1) + u32(7200) + u32(600) +
              u32(86400) + u32(minimum);
  return record(wire_name(owner), 6, ttl, rdata);
}

// A temporary folder holding a resolver file; removed with the object.
class temp_resolv_conf {
 public:
  temp_resolv_conf() {
    char pattern[] = "/tmp/net-dns-test-XXXXXX";
    // No folder, no file: the resolver then reads a path that is not there.
    if (::mkdtemp(pattern)) folder_ = pattern;
    path_ = folder_.empty() ? std::string("/nonexistent/resolv.conf") : folder_ + "/resolv.conf";
  }
  ~temp_resolv_conf() {
    if (folder_.empty()) return;
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  temp_resolv_conf(temp_resolv_conf const&) = delete;
  temp_resolv_conf& operator=(temp_resolv_conf const&) = delete;
  void write(str const& text) { (void)save_file(text, str(path_.c_str())); }
  str path() const { return str(path_.c_str()); }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace vantrel::dns_test
