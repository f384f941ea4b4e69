// The regular-expression engine. The subject is a sequence of pairs: a start
// mark, one pair per character, an end mark; positions are pair indexes.
#include "foundation/regex.h"

#include <string_view>
#include <vector>

namespace vantrel {

namespace {

constexpr int infinity = 2147483647;
constexpr int start_mark = -1;
constexpr int end_mark = -2;

using pattern_view = std::string_view;

int fold_char(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int as_signed(int c) { return static_cast<signed char>(static_cast<unsigned char>(c)); }

int uc(pattern_view p, size_t k) { return k < p.size() ? static_cast<unsigned char>(p[k]) : 0; }

// Length of the set atom starting at k ('['), 0 when it is not closed.
size_t set_length(pattern_view p, size_t k) {
  size_t from = k + (uc(p, k + 1) == '^' ? 3 : 2);
  for (size_t j = from; j < p.size(); ++j) {
    if (p[j] == ']') return j - k + 1;
  }
  return 0;
}

// Length of the atom starting at k; 0 when it cannot be read.
size_t atom_length(pattern_view p, size_t k) {
  if (k >= p.size()) return 0;
  char c = p[k];
  if (c == '[') return set_length(p, k);
  if (c == '(') {
    int depth = 0;
    for (size_t j = k; j < p.size();) {
      if (p[j] == '[' && j > k) {
        size_t s = set_length(p, j);
        if (s == 0) return 0;
        j += s;
        continue;
      }
      if (p[j] == '(') ++depth;
      if (p[j] == ')' && --depth == 0) return j - k + 1;
      ++j;
    }
    return 0;
  }
  if (c == '\\') return k + 1 < p.size() ? 2 : 1;
  return 1;
}

// Length of the quantifier text at k (0 for none).
size_t quantifier_length(pattern_view p, size_t k) {
  if (k >= p.size()) return 0;
  char c = p[k];
  if (c == '*' || c == '+' || c == '?') return 1;
  if (c == '{') {
    size_t close = p.find('}', k + 1);
    if (close != pattern_view::npos) return close - k + 1;
  }
  return 0;
}

void quantifier_bounds(pattern_view q, int& min, int& max) {
  if (q.empty()) {
    min = max = 1;
  } else if (q == "*") {
    min = 0;
    max = infinity;
  } else if (q == "+") {
    min = 1;
    max = infinity;
  } else if (q == "?") {
    min = 0;
    max = 1;
  } else {
    str inner(q.data() + 1, static_cast<int>(q.size()) - 2);
    min = inner.word(0, ',').to_int();
    if (!inner.empty() && inner[inner.length() - 1] == ',') {
      max = infinity;
    } else {
      max = inner.word(1, ',').to_int();
      if (max <= 0) max = min;
    }
  }
}

bool set_contains(int c, pattern_view set, bool fold) {
  bool negated = !set.empty() && set[0] == '^';
  if (negated) set.remove_prefix(1);
  std::vector<int> m;
  m.reserve(set.size());
  for (size_t k = 0; k < set.size(); ++k) {
    if (set[k] == '\\') {
      ++k;
      m.push_back(k < set.size() ? static_cast<unsigned char>(set[k]) : 0);
    } else {
      m.push_back(static_cast<unsigned char>(set[k]));
    }
  }
  auto f = [fold](int x) { return as_signed(fold ? fold_char(x) : x); };
  int sc = f(c);
  bool hit = false;
  size_t len = m.size();
  for (size_t k = 0; k < len && !hit;) {
    if (k + 2 < len && m[k + 1] == '-') {
      hit = f(m[k]) <= sc && sc <= f(m[k + 2]);
      k += 3;
    } else {
      hit = f(m[k]) == sc;
      k += 1;
    }
  }
  return hit != negated;
}

class engine {
 public:
  engine(str const& subject, match_set& s, bool fold) : set_(s), fold_(fold) {
    codes_.reserve(static_cast<size_t>(subject.length()) + 2);
    codes_.push_back(start_mark);
    for (int i = 0; i < subject.length(); ++i) codes_.push_back(subject[i]);
    codes_.push_back(end_mark);
  }

  int pairs() const { return static_cast<int>(codes_.size()); }
  bool aborted() const { return aborted_; }

  str decode(int from, int to) const {
    str out;
    for (int i = from; i < to; ++i) {
      if (codes_[i] >= 0) out += static_cast<char>(codes_[i]);
    }
    return out;
  }

  // The end of the stretch matched from x; x or less means no stretch.
  int alternatives(pattern_view p, int x) {
    if (!enter()) return x;
    int result = alternatives_inner(p, x);
    --depth_;
    return result;
  }

 private:
  bool enter() {
    if (aborted_) return false;
    if (depth_ >= regex_max_depth) {
      aborted_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  // Counts work: every pattern byte scanned and every atom tried.
  bool charge(size_t units) {
    steps_ += static_cast<long>(units) + 1;
    if (steps_ > regex_max_steps) aborted_ = true;
    return !aborted_;
  }

  int alternatives_inner(pattern_view p, int x) {
    if (!charge(p.size())) return x;
    if (p.find('|') == pattern_view::npos) return sequence(p, x);
    for (size_t k = 0; k < p.size();) {
      if (p[k] == '|') {
        int left = alternatives(p.substr(0, k), x);
        if (left > x || aborted_) return left;
        return alternatives(p.substr(k + 1), x);
      }
      size_t a = atom_length(p, k);
      if (a == 0) return x;
      k += a;
      k += quantifier_length(p, k);
    }
    return sequence(p, x);
  }

  int sequence(pattern_view p, int x) {
    int pos = x;
    pattern_view rest = p;
    while (!rest.empty()) {
      size_t a = atom_length(rest, 0);
      if (a == 0) return x;
      size_t q = quantifier_length(rest, a);
      if (!charge(a + q)) return x;
      int min, max;
      quantifier_bounds(rest.substr(a, q), min, max);
      pattern_view atom = rest.substr(0, a);
      pattern_view after = rest.substr(a + q);
      int i = 0;
      while (pos < pairs() && i < max) {
        if (i >= min && alternatives(after, pos) > pos) break;  // the trial of the rest
        if (aborted_ || !try_atom(atom, pos)) break;
        ++i;
      }
      if (aborted_ || i < min) return x;
      rest = after;
    }
    return pos;
  }

  bool is_char(int pos) const { return codes_[pos] >= 0; }

  bool try_atom(pattern_view atom, int& pos) {
    if (!charge(atom[0] == '[' ? atom.size() : 0)) return false;
    int code = codes_[pos];
    switch (atom[0]) {
      case '[':
        if (code < 0 || !set_contains(code, atom.substr(1, atom.size() - 2), fold_)) return false;
        ++pos;
        return true;
      case '(': {
        int g = set_.number;
        set_.number = g + 1;
        int end = alternatives(atom.substr(1, atom.size() - 2), pos);
        if (end <= pos) {
          set_.number = g;
          return false;
        }
        if (g >= 0 && g <= 9) set_.slots[g] = decode(pos, end);
        pos = end;
        return true;
      }
      case '\\':
        if (code != uc(atom, 1)) return false;
        break;
      case '.':
        if (code < 0) return false;
        break;
      case '^':
        if (code != start_mark && code != '^') return false;
        break;
      case '$':
        if (code != end_mark && code != '$') return false;
        break;
      default:
        if (code != static_cast<unsigned char>(atom[0])) return false;
        break;
    }
    ++pos;
    return true;
  }

  std::vector<int> codes_;
  match_set& set_;
  bool fold_;
  long steps_ = 0;
  int depth_ = 0;
  bool aborted_ = false;
};

// The first non-empty match over all start positions; "" when none.
str search(str const& subject, str const& pattern, match_set& s, bool fold) {
  engine e(subject, s, fold);
  pattern_view p = pattern.view();
  for (int x = 0; x < e.pairs(); ++x) {
    s.number = 1;
    int end = e.alternatives(p, x);
    if (e.aborted()) return empty_str;
    if (end > x) {
      str text = e.decode(x, end);
      if (!text.empty()) return text;
    }
  }
  return empty_str;
}

bool is_quick_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '/';
}

}  // namespace

int regex_set_contains(int c, str const& set, int fold) {
  return set_contains(c, set.view(), fold != 0) ? 1 : 0;
}

str regex_match(str const& subject, str const& pattern, int fold) {
  match_set s;
  return search(subject, pattern, s, fold != 0);
}

void split_substitution_rule(str const& rule, str& pattern, str& replacement, str& flags) {
  str* fields[3] = {&pattern, &replacement, &flags};
  for (str* f : fields) f->clear();
  int n = rule.length();
  if (n == 0) return;
  int delimiter = rule[0];
  int start = 1;
  for (int f = 0; f < 3 && start <= n; ++f) {
    int end = start;
    while (end < n && rule[end] != delimiter) ++end;
    *fields[f] = rule.midstr(start, end - start);
    start = end + 1;
  }
}

str regex_substitute(str const& subject, str const& rule, regex_escapes const& escapes) {
  str pattern, replacement, flags;
  split_substitution_rule(rule, pattern, replacement, flags);
  if (replacement.empty()) pattern = rule;
  bool fold = flags.contains('i');
  int run = 0;
  while (run < pattern.length() && is_quick_char(pattern[run])) ++run;
  if (run > 0 && run < pattern.length() && subject.find(pattern.leftstr(run)) < 0) return empty_str;
  match_set s;
  str matched = search(subject, pattern, s, fold);
  if (matched.empty()) return empty_str;
  s.slots[0] = matched;
  if (replacement.empty()) return matched;
  str out;
  int n = replacement.length();
  for (int i = 0; i < n; ++i) {
    int c = replacement[i];
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    int e = replacement[++i];  // 0 past the end
    if (e >= '1' && e <= '9') {
      out += s.slots[e - '0'];
    } else {
      auto it = escapes.find(static_cast<char>(e));
      if (it != escapes.end()) {
        out += it->second;
      } else {
        out += static_cast<char>(e);
      }
    }
  }
  return out;
}

str regex_replace(str const& subject, str const& rule) {
  static regex_escapes const none;
  return regex_substitute(subject, rule, none);
}

str enum_domain_name(str const& number, str const& domain) {
  str digits;
  for (int i = 0; i < number.length(); ++i) {
    int c = number[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return empty_str;
    if (c >= '0' && c <= '9') digits += static_cast<char>(c);
  }
  str out;
  for (int i = digits.length() - 1; i >= 0; --i) {
    out += static_cast<char>(digits[i]);
    out += '.';
  }
  out += domain;
  return out;
}

}  // namespace vantrel
