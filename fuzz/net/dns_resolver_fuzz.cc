// Feeds arbitrary answer sections to the resolver for a query in flight:
// the header and question are made to match, the rest is the input. Checks
// that only the question's name and its CNAME chain reach the cache.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>

#include "foundation/file.h"
#include "net/dns.h"
#include "net/resolv_conf.h"

namespace {

vantrel::str last_query;
void keep_query(vantrel::str const&, vantrel::str const& datagram) { last_query = datagram; }

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  char folder[] = "/tmp/net-dns-fuzz-XXXXXX";
  if (!::mkdtemp(folder)) ::abort();
  vantrel::str path = vantrel::str(folder) + "/resolv.conf";
  if (!vantrel::save_file("nameserver 192.0.2.53\n", path)) ::abort();
  vantrel::set_resolv_conf_path(path);
  vantrel::set_dns_send_function(keep_query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrel;
  if (size < 5 || size > 4096) return 0;
  set_up_once();
  dns_resolver_reset();
  last_query.clear();
  int type = data[0] % 5;
  if (!dns_query(dns, "www.example.com", type, 1) || last_query.length() < 12) return 0;
  // Header of a response to the query; flags, answer and authority counts
  // from the input; then the question as sent and the input's sections.
  str datagram = last_query.leftstr(2);
  datagram += static_cast<char>(0x81);
  datagram += static_cast<char>(0x80 | (data[1] & 0x0F));
  datagram += last_query.midstr(4, 2);
  datagram += static_cast<char>(0);
  datagram += static_cast<char>(data[2] % 16);
  datagram += static_cast<char>(0);
  datagram += static_cast<char>(data[3] % 8);
  datagram += str('\0', 2);
  datagram += last_query.midstr(12);
  datagram += str(data + 4, static_cast<int>(size - 4));
  process_dns_packet(dns, datagram, ip_port(parse_ip_adr("192.0.2.53"), 53));
  // Every cached name is the question or reachable from it by cached CNAMEs.
  std::set<str> chain{str("www.example.com")};
  mutex_guard guard(dns_mutex, "fuzz", __LINE__);
  for (size_t pass = 0; pass <= dns.cache.size(); pass++)
    for (auto const& [key, entry] : dns.cache)
      if (key.word(0, ' ') == "CNAME" && chain.count(key.midstr(6))) chain.insert(entry.data);
  for (auto const& [key, entry] : dns.cache) {
    str name = key.midstr(key.find(str(" ")) + 1);
    if (!chain.count(name)) __builtin_trap();
  }
  return 0;
}
