// The resolver's cache and lookups: keys, lifetimes, CNAME following, the
// blocking lookup and the status table.
#include "net/dns.h"

#include <set>

#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"
#include "net/interfaces.h"
#include "net/resolv_conf.h"

namespace vantrel {

dns_resolver dns;
mutex dns_mutex;

namespace {

constexpr int min_ttl = 60;
// Longest CNAME chain followed; longer chains (and loops) end there.
constexpr int max_cname_depth = 16;
constexpr int max_lookup_rounds = 120;
std::atomic<int> wait_limit_ms{30000};

}  // namespace

void set_dns_wait_limit_ms(int ms) { wait_limit_ms = ms; }

str dns_cache_key(int type, str const& name) { return dns_type_name(type) + " " + name; }

namespace {

// Appends "." and the search domain to a name without a second label.
str complete_name(str const& name) {
  str domain = get_default_domain();
  if (!domain.empty() && name.word(1, '.').empty()) return name + "." + domain;
  return name;
}

int cache_lookup_depth(dns_resolver& r, str const& name, int type, str& out, int depth) {
  out.clear();
  str key = dns_cache_key(type, complete_name(name.to_lower()));
  {
    mutex_guard guard(dns_mutex, "cache_lookup", __LINE__);
    auto hit = r.cache.find(key);
    if (hit != r.cache.end()) {
      out = hit->second.data;
      return 1;
    }
  }
  if (type == dns_cname || depth >= max_cname_depth) return 0;
  str canonical;
  if (!cache_lookup_depth(r, name, dns_cname, canonical, depth) || canonical.empty()) return 0;
  return cache_lookup_depth(r, canonical, type, out, depth + 1);
}

}  // namespace

int cache_lookup(dns_resolver& r, str const& name, int type, str& out) {
  return cache_lookup_depth(r, name, type, out, 0);
}

str follow_cname(dns_resolver& r, str const& name) {
  str current = name;
  for (int depth = 0; depth < max_cname_depth; depth++) {
    str value;
    if (!cache_lookup(r, current, dns_cname, value)) break;
    str next = value.word(0, ' ');
    if (next.empty() || next == current) break;
    current = next;
  }
  return current;
}

void add_cache(dns_resolver& r, str const& name, str const& value, int ttl, int type) {
  if (ttl < min_ttl) {
    if (log_enabled(1, 6))
      log_add_message(1, 6, 0,
                      str_format("DNS: TTL %d is less that 60 sec, default it to 60", str::arg_int(ttl)));
    ttl = min_ttl;
  }
  if (ttl > dns_max_ttl) ttl = dns_max_ttl;
  str key = dns_cache_key(type, name);
  int added = 0;
  {
    mutex_guard guard(dns_mutex, "add_cache", __LINE__);
    auto hit = r.cache.find(key);
    if (hit == r.cache.end()) {
      hit = r.cache.try_emplace(key).first;
      added = 1;
    }
    hit->second.data = value;
    hit->second.expiry.callback(dns_timer_queue(), static_cast<int64_t>(ttl) * 1000000000LL,
                                callback_argument(unregister_entry, key));
  }
  if (added && log_enabled(1, 8))
    log_add_message(1, 8, 0,
                    str_format("DNS: Add %s %s (ttl=%d)", str::arg_str(key), str::arg_str(value),
                               str::arg_int(ttl)));
}

void unregister_entry(str const& key) {
  int erased = 0;
  {
    mutex_guard guard(dns_mutex, "unregister_entry", __LINE__);
    auto hit = dns.cache.find(key);
    if (hit != dns.cache.end()) {
      // The queue unscheduled the entry's timer before this call.
      dns.cache.erase(hit);
      erased = 1;
    }
  }
  if (erased && log_enabled(1, 8))
    log_add_message(1, 8, 0, str_format("DNS: %s expired", str::arg_str(key)));
}

str gethostbyname(str const& name) {
  if (!is_hostname(name)) return name;
  str found;
  int const families[2] = {dns_a, dns_aaaa};
  for (int family : families) {
    if (family == dns_a && !ipv4_enabled) continue;
    if (family == dns_aaaa && !ipv6_enabled) continue;
    found.clear();
    for (int round = 0; round < max_lookup_rounds; round++) {
      str target = follow_cname(dns, name);
      if (cache_lookup(dns, target, family, found)) break;
      semaphore wake;
      if (!dns_query_wait(dns, target, family, wake.get_handle())) return str();
      if (wake.wait(static_cast<uint32_t>(wait_limit_ms.load())) != 2) {
        if (log_enabled(1, 4))
          log_add_message(1, 4, 0, str_format("DNS: No answer for %s in time", str::arg_str(target)));
        break;
      }
    }
    if (!found.empty()) return found;
  }
  return found;
}

str dns_cache_page() {
  str page("<tr><td><table class=\"cText\">");
  page += "<tr class=\"header5Text\"><td>Type</td><td>Domain</td><td>Address</td><td>Duration</td></tr>";
  mutex_guard guard(dns_mutex, "dns_cache_page", __LINE__);
  for (auto& [key, entry] : dns.cache) {
    // Names and values come from DNS answers: escape every cell.
    page += str_format("<tr><td class=\"cText\">%s</td><td>%s</td><td>%s</td><td>%d</td></tr>",
                       str::arg_str(xml_escape(key.word(0, ' '))),
                       str::arg_str(xml_escape(key.midstr(key.find(str(" ")) + 1))),
                       str::arg_str(xml_escape(entry.data)),
                       str::arg_int(entry.expiry.seconds_left()));
  }
  page += str_format(
      "<tr class=\"cFootText\"><td colspan=\"3\">Number of DNS entries in the cache</td><td>%d</td></tr>",
      str::arg_int(static_cast<int>(dns.cache.size())));
  page += "</table></td></tr>";
  return page;
}

int dns_cache_size() {
  mutex_guard guard(dns_mutex, "dns_cache_size", __LINE__);
  return static_cast<int>(dns.cache.size());
}

}  // namespace vantrel
