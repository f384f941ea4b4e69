// The dial-pattern matcher, computed over all (text position, pattern
// position) pairs from the ends backwards, so that patterns with many '*' and
// '%' cannot take exponential time.
#include "foundation/wildcard.h"

#include <cstdint>
#include <vector>

namespace vantrel {

namespace {

bool is_dial(int c) {
  return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+' || c == '-';
}

int signed_byte(int c) { return static_cast<int8_t>(static_cast<uint8_t>(c)); }

// One column of results per pattern position, one bit per text position.
class result_table {
 public:
  result_table(int text_positions, int pattern_positions)
      : words_((text_positions + 63) / 64),
        bits_(static_cast<size_t>(words_) * pattern_positions, 0) {}
  bool get(int i, int j) const {
    return (bits_[static_cast<size_t>(j) * words_ + (i >> 6)] >> (i & 63)) & 1;
  }
  void set(int i, int j) { bits_[static_cast<size_t>(j) * words_ + (i >> 6)] |= 1ULL << (i & 63); }

 private:
  int words_;
  std::vector<uint64_t> bits_;
};

}  // namespace

int wildcard_match(str const& text, str const& pattern) {
  int n = text.length();
  int m = pattern.length();
  if (static_cast<long>(n + 1) * (m + 1) > wildcard_max_cells) return 0;
  unsigned char const* t = text.get_bytes();
  unsigned char const* p = pattern.get_bytes();
  // Reading at or beyond an end yields 0; the text after its "first
  // character" is never shorter than empty.
  auto tc = [&](int i) { return i < n ? static_cast<int>(t[i]) : 0; };
  auto pc = [&](int j) { return j < m ? static_cast<int>(p[j]) : 0; };
  auto next = [&](int i) { return i < n ? i + 1 : n; };
  result_table r(n + 1, m + 1);
  auto at = [&](int i, int j) { return j >= m ? i == n : r.get(i, j); };

  for (int j = m - 1; j >= 0; --j) {
    int op = p[j];
    // A set: its members and where the pattern goes on behind it.
    int set_end = -1;
    if (op == '[') {
      for (int k = j + 1; k < m; ++k) {
        if (p[k] == ']') {
          set_end = k;
          break;
        }
      }
    }
    for (int i = n; i >= 0; --i) {
      int c = tc(i);
      bool hit = false;
      switch (op) {
        case '$':
          hit = i < n && is_dial(c) && at(i + 1, j + 1);
          break;
        case '%':
          hit = at(i, j + 1) || (i < n && is_dial(c) && r.get(i + 1, j));
          break;
        case '*':
          hit = at(i, j + 1) || (i < n && r.get(i + 1, j));
          break;
        case '?':
          hit = i < n && at(i + 1, j + 1);
          break;
        case '\\':
          hit = pc(j + 1) == c && at(next(i), j + 2 <= m ? j + 2 : m);
          break;
        case '[': {
          if (set_end <= j + 1) break;  // no ']' or an empty set
          int first = j + 1;
          int count = set_end - first;
          for (int k = 0; k < count;) {
            if (k + 1 < count && p[first + k + 1] == '-') {
              int low = signed_byte(p[first + k]);
              int high = k + 2 < count ? signed_byte(p[first + k + 2]) : 0;
              if (!(low < high)) break;
              int sc = signed_byte(c);
              if (low <= sc && sc <= high) {
                hit = at(next(i), set_end + 1);
                break;
              }
              k += 3;
            } else {
              if (p[first + k] == c) {
                hit = at(next(i), set_end + 1);
                break;
              }
              k += 1;
            }
          }
          break;
        }
        default:
          hit = op == c && at(next(i), j + 1);
          break;
      }
      if (hit) r.set(i, j);
    }
  }
  return at(0, 0) ? 1 : 0;
}

hook_set<wildcard_hooks> wildcard_hook;

int wildcard_match_user_host(str const& user, str const& host, str const& pattern, int domain) {
  if (pattern.word(0, ':') != "t") return 0;
  if (!hook_present(wildcard_hook, &wildcard_hooks::domain_of_host)) return 0;
  // Host names compare without case: the lookup gets the lower-case form.
  if (call_hook(wildcard_hook, &wildcard_hooks::domain_of_host, host.to_lower()) != domain) return 0;
  return wildcard_match(user, pattern.words_from(1, ':'));
}

}  // namespace vantrel
