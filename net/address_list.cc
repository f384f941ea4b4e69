// The address black and white list and the failed-authentication counter.
//
// A prefix map holds the masked address as its key (the first N bits, the
// rest zero), which orders and matches exactly like the "first N bits as a
// text" key: two addresses share a prefix of length N exactly when their
// masked values are equal.
#include "net/address_list.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "foundation/address.h"
#include "foundation/mutex.h"

namespace vantrel {

namespace {

// IPv4 lengths and IPv6 lengths in lookup order (longest first).
constexpr int v4_lengths[] = {32, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 16, 8, 0};
constexpr int v6_lengths[] = {128, 96, 64, 0};
constexpr int v4_count = 15;
constexpr int v6_count = 4;

using v6_key = std::pair<uint64_t, uint64_t>;

struct family_maps {
  std::map<uint32_t, bool> v4[v4_count];
  std::map<v6_key, bool> v6[v6_count];
};

struct authentication_failure {
  rtimestamp first;
  int count = 1;
};

mutex bw_mutex;
family_maps lists[2];                                           // guarded by bw_mutex
std::map<str, authentication_failure> authentication_failures;  // guarded by bw_mutex
std::multimap<rtimestamp, str> authentication_list;             // guarded by bw_mutex
// The last success of each address, by family (0 web, 1 SIP).
std::map<str, rtimestamp> proven[2];  // guarded by bw_mutex
// Sizes of the two containers, kept beside them for the memory report.
std::atomic<int> failures_size{0};
std::atomic<int> list_size{0};

family_maps& maps_of(int family) { return lists[family != 0 ? 1 : 0]; }

// An IPv4-mapped IPv6 address becomes its IPv4 address; everything else
// stays as it is.
str plain_address(str const& address) {
  if (address.length() != 16) return address;
  unsigned char const* p = address.get_bytes();
  for (int i = 0; i < 10; ++i) {
    if (p[i] != 0) return address;
  }
  if (p[10] != 0xff || p[11] != 0xff) return address;
  return address.midstr(12, 4);
}

uint32_t v4_value(str const& address) {
  unsigned char const* p = address.get_bytes();
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t v4_masked(uint32_t value, int length) {
  if (length <= 0) return 0;
  if (length >= 32) return value;
  return value & ~(0xffffffffu >> length);
}

v6_key v6_value(str const& address) {
  unsigned char const* p = address.get_bytes();
  uint64_t hi = 0, lo = 0;
  for (int i = 0; i < 8; ++i) hi = (hi << 8) | p[i];
  for (int i = 8; i < 16; ++i) lo = (lo << 8) | p[i];
  return {hi, lo};
}

v6_key v6_masked(v6_key value, int length) {
  auto mask = [](uint64_t v, int bits) -> uint64_t {
    if (bits <= 0) return 0;
    if (bits >= 64) return v;
    return v & ~(~uint64_t{0} >> bits);
  };
  return {mask(value.first, length), mask(value.second, length - 64)};
}

int length_slot(int const* lengths, int count, int prefix) {
  for (int i = 0; i < count; ++i) {
    if (lengths[i] == prefix) return i;
  }
  return -1;
}

// Walks the maps of the address's kind in lookup order and calls `visit`
// with each entry found; `visit` returns true to stop. Returns false when
// the address is neither 4 nor 16 bytes long.
template <class Visit>
bool walk_nolock(str const& address, int family, Visit visit) {
  family_maps& m = maps_of(family);
  if (address.length() == 4) {
    uint32_t const value = v4_value(address);
    for (int i = 0; i < v4_count; ++i) {
      if (m.v4[i].empty()) continue;
      auto it = m.v4[i].find(v4_masked(value, v4_lengths[i]));
      if (it != m.v4[i].end() && visit(it->second)) break;
    }
    return true;
  }
  if (address.length() == 16) {
    v6_key const value = v6_value(address);
    for (int i = 0; i < v6_count; ++i) {
      if (m.v6[i].empty()) continue;
      auto it = m.v6[i].find(v6_masked(value, v6_lengths[i]));
      if (it != m.v6[i].end() && visit(it->second)) break;
    }
    return true;
  }
  return false;
}

// The first matching entry: 1 white, -1 black, 0 none; -2 for no address.
int first_match(str const& address, int family) {
  mutex_guard guard(bw_mutex, "bw_lookup", __LINE__);
  int result = 0;
  bool const known = walk_nolock(address, family, [&result](bool white) {
    result = white ? 1 : -1;
    return true;
  });
  return known ? result : -2;
}

void change_entry(str const& raw, int prefix, int family, bool add, bool allowed,
                  char const* label) {
  str const address = plain_address(raw);
  mutex_guard guard(bw_mutex, label, __LINE__);
  family_maps& m = maps_of(family);
  if (address.length() == 4) {
    int const slot = length_slot(v4_lengths, v4_count, prefix);
    if (slot < 0) return;
    uint32_t const key = v4_masked(v4_value(address), prefix);
    if (add) {
      m.v4[slot][key] = allowed;
    } else {
      m.v4[slot].erase(key);
    }
  } else if (address.length() == 16) {
    int const slot = length_slot(v6_lengths, v6_count, prefix);
    if (slot < 0) return;
    v6_key const key = v6_masked(v6_value(address), prefix);
    if (add) {
      m.v6[slot][key] = allowed;
    } else {
      m.v6[slot].erase(key);
    }
  }
}

int default_attempts() { return 10; }
int default_period_ms() { return 1000; }

int attempts_limit() { return call_hook(address_list_hook, &address_list_hooks::attempts); }
int period_limit_ms() { return call_hook(address_list_hook, &address_list_hooks::period_ms); }

}  // namespace

hook_set<address_list_hooks> address_list_hook({nullptr, default_attempts, default_period_ms});

int bw_valid_source(str const& raw, int family) {
  str const address = plain_address(raw);
  mutex_guard guard(bw_mutex, "bw_valid_source", __LINE__);
  int result = 1;
  bool const known = walk_nolock(address, family, [&result](bool white) {
    result = white ? 1 : 0;
    return true;
  });
  return known ? result : 0;
}

int bw_lookup(str const& raw, int family) {
  int const r = first_match(plain_address(raw), family);
  return r == -2 ? 0 : r;
}

void bw_add_source(str const& address, int prefix, int allowed, int family) {
  change_entry(address, prefix, family, true, allowed != 0, "bw_add_source");
}

void bw_sub_source(str const& address, int prefix, int family) {
  change_entry(address, prefix, family, false, false, "bw_sub_source");
}

namespace {

// Past the limit the sources proven longest ago go: first those older than
// the window, then, when that was not enough, the oldest quarter.
void remember_success_nolock(str const& address, int family, rtimestamp now)
    VANTREL_REQUIRES(bw_mutex) {
  std::map<str, rtimestamp>& m = proven[family != 0 ? 1 : 0];
  auto it = m.find(address);
  if (it != m.end()) {
    it->second = now;
    return;
  }
  if (m.size() >= max_proven_sources) {
    for (auto p = m.begin(); p != m.end();) {
      if (rtimestamp_diff_s(now, p->second) >= proven_source_seconds)
        p = m.erase(p);
      else
        ++p;
    }
  }
  if (m.size() >= max_proven_sources) {
    std::vector<int64_t> times;
    times.reserve(m.size());
    for (auto const& p : m) times.push_back(p.second.ns());
    auto const cut = times.begin() + static_cast<long>(times.size() / 4);
    std::nth_element(times.begin(), cut, times.end());
    int64_t const oldest_kept = *cut;
    for (auto p = m.begin(); p != m.end();) {
      if (p->second.ns() < oldest_kept)
        p = m.erase(p);
      else
        ++p;
    }
  }
  m.emplace(address, now);
}

}  // namespace

int bw_proven_source(str const& raw, int family, rtimestamp now) {
  str const address = plain_address(raw);
  if (address.length() != 4 && address.length() != 16) return 0;
  mutex_guard guard(bw_mutex, "bw_proven_source", __LINE__);
  std::map<str, rtimestamp> const& m = proven[family != 0 ? 1 : 0];
  auto const it = m.find(address);
  if (it != m.end() && rtimestamp_diff_s(now, it->second) < proven_source_seconds) return 1;
  bool white = false;
  walk_nolock(address, family, [&white](bool entry_white) {
    if (entry_white) white = true;
    return entry_white;
  });
  return white ? 1 : 0;
}

void authentication_result(rtimestamp now, str const& raw, bool success, int family,
                           str const& scheme, str const& detail) {
  str const address = plain_address(raw);
  bool report = false;
  bool blocked = false;
  {
    mutex_guard guard(bw_mutex, "authentication_result", __LINE__);
    // White-listed anywhere along the prefixes: never counted.
    bool white = false;
    walk_nolock(address, family, [&white](bool entry_white) {
      if (entry_white) white = true;
      return entry_white;
    });
    if (white) return;

    auto it = authentication_failures.find(address);
    if (success) remember_success_nolock(address, family, now);
    if (success) {
      if (it != authentication_failures.end()) {
        authentication_failures.erase(it);
        report = true;
      }
    } else {
      if (it != authentication_failures.end()) {
        if (++it->second.count >= attempts_limit()) {
          report = true;
          blocked = true;
        }
      } else {
        authentication_failures[address].first = now;
      }
      authentication_list.emplace(now, address);
    }

    // Purge records whose first failure is older than the period.
    int const period = period_limit_ms();
    while (!authentication_list.empty()) {
      auto oldest = authentication_list.begin();
      if (rtimestamp_diff_ms(now, oldest->first) < period) break;
      auto record = authentication_failures.find(oldest->second);
      if (record != authentication_failures.end()) {
        if (rtimestamp_diff_ms(now, record->second.first) < period) break;
        authentication_failures.erase(record);
      }
      authentication_list.erase(oldest);
    }
    failures_size = static_cast<int>(authentication_failures.size());
    list_size = static_cast<int>(authentication_list.size());
  }
  if (!report) return;
  if (blocked) bw_add_source(address, address.length() * 8, 0, family);
  call_hook(address_list_hook, &address_list_hooks::report, ip_adr_to_str(address, 1),
            blocked ? 1 : 0, scheme, detail);
}

int authentication_failures_size() { return failures_size; }
int authentication_list_size() { return list_size; }

void bw_clear() {
  mutex_guard guard(bw_mutex, "bw_clear", __LINE__);
  for (family_maps& m : lists) {
    for (auto& map : m.v4) map.clear();
    for (auto& map : m.v6) map.clear();
  }
  authentication_failures.clear();
  authentication_list.clear();
  for (auto& m : proven) m.clear();
  failures_size = 0;
  list_size = 0;
}

}  // namespace vantrel
