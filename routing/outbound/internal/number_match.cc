// A small backtracking matcher: the pattern is read into a tree of atoms
// (characters, ".", sets, "^", "$", groups of alternatives), each with its
// counts, and matched with continuations so that every choice can be undone.
#include "routing/outbound/internal/number_match.h"

#include <functional>
#include <vector>

namespace vantrel {

namespace {

constexpr int unbounded = 1 << 30;

struct atom;
using sequence = std::vector<atom>;

struct atom {
  enum kind_t { literal, any, set, start, end, group } kind = literal;
  int c = 0;
  str members;  // set text without brackets
  int number = 0;
  std::vector<sequence> alternatives;
  int min = 1;
  int max = 1;
};

class reader {
 public:
  explicit reader(str const& p) : p_(p) {}

  // Alternatives up to the end of the pattern or a closing parenthesis.
  bool alternatives(std::vector<sequence>& out) {
    out.emplace_back();
    while (i_ < p_.length() && p_[i_] != ')') {
      if (p_[i_] == '|') {
        ++i_;
        out.emplace_back();
        continue;
      }
      atom a;
      if (!read_atom(a) || !read_counts(a)) return false;
      out.back().push_back(std::move(a));
    }
    return true;
  }
  bool at_end() const { return i_ >= p_.length(); }

 private:
  bool read_atom(atom& a) {
    int const c = p_[i_++];
    if (c == '\\') {
      if (i_ >= p_.length()) return false;
      a.c = p_[i_++];
    } else if (c == '.') {
      a.kind = atom::any;
    } else if (c == '^') {
      a.kind = atom::start;
    } else if (c == '$') {
      a.kind = atom::end;
    } else if (c == '[') {
      int close = i_ + (p_[i_] == '^' ? 2 : 1);
      while (close < p_.length() && p_[close] != ']') ++close;
      if (close >= p_.length()) return false;
      a.kind = atom::set;
      a.members = p_.midstr(i_, close - i_);
      i_ = close + 1;
    } else if (c == '(') {
      a.kind = atom::group;
      a.number = ++groups_;
      if (!alternatives(a.alternatives) || i_ >= p_.length()) return false;
      ++i_;  // ')'
    } else if (c == '*' || c == '+' || c == '?' || c == ')') {
      return false;
    } else {
      a.c = c;
    }
    return true;
  }

  bool read_counts(atom& a) {
    if (i_ >= p_.length()) return true;
    int const c = p_[i_];
    if (c == '*' || c == '+' || c == '?') {
      a.min = c == '+' ? 1 : 0;
      a.max = c == '?' ? 1 : unbounded;
      ++i_;
    } else if (c == '{') {
      int close = i_ + 1;
      while (close < p_.length() && p_[close] != '}') ++close;
      if (close >= p_.length()) return true;  // a plain '{' follows
      str const inner = p_.midstr(i_ + 1, close - i_ - 1);
      int const comma = inner.find(",");
      a.min = (comma < 0 ? inner : inner.leftstr(comma)).to_int();
      a.max = comma < 0 ? a.min
                        : (inner.midstr(comma + 1).empty() ? unbounded
                                                           : inner.midstr(comma + 1).to_int());
      if (a.max < a.min) return false;
      i_ = close + 1;
    }
    if (a.kind == atom::start || a.kind == atom::end) a.max = a.min > 0 ? 1 : 0;
    return true;
  }

  str const& p_;
  int i_ = 0;
  int groups_ = 0;
};

using continuation = std::function<bool(int)>;

class matcher {
 public:
  matcher(str const& subject, int fold) : s_(subject), fold_(fold) {}

  bool sequence_at(sequence const& seq, size_t k, int pos, continuation const& next) {
    if (k == seq.size()) return next(pos);
    return repeat(seq[k], 0, pos, [&](int p) { return sequence_at(seq, k + 1, p, next); });
  }

  bool alternatives_at(std::vector<sequence> const& alts, int pos, continuation const& next) {
    for (sequence const& seq : alts) {
      if (sequence_at(seq, 0, pos, next)) return true;
    }
    return false;
  }

  bool exhausted() const { return steps_ > number_match_max_steps; }
  str slots[10];

 private:
  // Greedy: as many repetitions as the rest allows, from the most down.
  bool repeat(atom const& a, int count, int pos, continuation const& next) {
    if (++steps_ > number_match_max_steps) return false;
    if (count < a.max && once(a, pos, [&](int p) {
          // An empty repetition only while the minimum is not reached, so
          // the repetition always ends.
          return (p != pos || count < a.min) && repeat(a, count + 1, p, next);
        })) {
      return true;
    }
    return count >= a.min && next(pos);
  }

  int fold(int c) const { return fold_ && c >= 'A' && c <= 'Z' ? c + 32 : c; }

  bool once(atom const& a, int pos, continuation const& next) {
    int const n = s_.length();
    switch (a.kind) {
      case atom::literal:
        return pos < n && fold(s_[pos]) == fold(a.c) && next(pos + 1);
      case atom::any:
        return pos < n && next(pos + 1);
      case atom::set:
        return pos < n && regex_set_contains(s_[pos], a.members, fold_) && next(pos + 1);
      case atom::start:
        return pos == 0 && next(pos);
      case atom::end:
        return pos == n && next(pos);
      case atom::group:
        return alternatives_at(a.alternatives, pos, [&](int p) {
          if (a.number > 9) return next(p);
          str const before = slots[a.number];
          slots[a.number] = s_.midstr(pos, p - pos);
          if (next(p)) return true;
          slots[a.number] = before;
          return false;
        });
    }
    return false;
  }

  str const& s_;
  int fold_;
  long steps_ = 0;
};

}  // namespace

str number_pattern_substitute(str const& subject, str const& pattern, str const& replacement,
                              int fold, regex_escapes const& escapes) {
  std::vector<sequence> top;
  reader r(pattern);
  if (!r.alternatives(top) || !r.at_end()) return str();
  // A pattern whose every alternative begins with "^" can only match at the
  // start.
  int anchored = 1;
  for (sequence const& seq : top) {
    anchored = anchored && !seq.empty() && seq[0].kind == atom::start && seq[0].min >= 1;
  }
  int const last_start = anchored ? 0 : subject.length();
  matcher m(subject, fold);
  str whole;
  for (int from = 0; from <= last_start && whole.empty() && !m.exhausted(); ++from) {
    for (str& slot : m.slots) slot.clear();
    m.alternatives_at(top, from, [&](int to) {
      if (to == from) return false;
      whole = subject.midstr(from, to - from);
      return true;
    });
  }
  if (whole.empty()) return str();
  if (replacement.empty()) return whole;
  str out;
  int const n = replacement.length();
  for (int i = 0; i < n; ++i) {
    int const c = replacement[i];
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    int const e = replacement[++i];  // 0 past the end
    if (e >= '1' && e <= '9') {
      out += m.slots[e - '0'];
      continue;
    }
    auto const it = escapes.find(static_cast<char>(e));
    if (it != escapes.end()) {
      out += it->second;
    } else {
      out += static_cast<char>(e);
    }
  }
  return out;
}

}  // namespace vantrel
