// Operations on string contents: construction, comparison, search, views,
// fields, trimming, case, numbers and byte-wise logic.

#include <cstring>

#include "foundation/internal/str_block.h"
#include "foundation/mutex.h"
#include "foundation/str.h"

namespace vantrel {

// The shared constants are built before every other static initialiser of
// the process, so other modules may copy them from theirs.
constinit str const empty_str;
__attribute__((init_priority(101))) str const str_whitespace(" \t\r\n");
__attribute__((init_priority(101))) str const str_crlf("\r\n");
__attribute__((init_priority(101))) str const str_blank(" ");
__attribute__((init_priority(101))) str const str_comma_blank(", ");
__attribute__((init_priority(101))) str const str_lf("\n");
__attribute__((init_priority(101))) str const str_true("true");
__attribute__((init_priority(101))) str const str_false("false");
__attribute__((init_priority(101))) str const str_byte00(static_cast<unsigned char>(0), 1);
__attribute__((init_priority(101))) str const str_byte01(static_cast<unsigned char>(1), 1);
__attribute__((init_priority(101))) str const str_byteFF(static_cast<unsigned char>(0xFF), 1);
__attribute__((init_priority(101))) str const str_backslash("\\");
__attribute__((init_priority(101))) str const str_slash("/");
__attribute__((init_priority(101))) str const str_file("file");
__attribute__((init_priority(101))) str const str_dir("dir");
__attribute__((init_priority(101))) str const str_dot(".");
__attribute__((init_priority(101))) str const str_dotdot("..");

namespace {

bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
unsigned char fold(unsigned char c) { return is_upper(c) ? c + 32 : c; }

bool equal_fold(unsigned char const* a, unsigned char const* b, int n) {
  for (int i = 0; i < n; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Membership table of a separator or trim set.
struct byte_set {
  bool in[256] = {};
  explicit byte_set(str const& s) {
    unsigned char const* p = str_internal::bytes(s);
    for (int i = 0; i < s.length(); ++i) in[p[i]] = true;
  }
};

}  // namespace

// ---- constructors --------------------------------------------------------------

str::str(char const* text) : str() {
  if (!text) return;
  size_t n = std::strlen(text);
  if (n == 0) return;
  take_block(static_cast<int>(n));
  std::memcpy(payload(), text, n);
}

str::str(void const* bytes, int n) : str() {
  if (n <= 0 || !bytes) return;
  take_block(n);
  std::memcpy(payload(), bytes, static_cast<size_t>(n));
}

str::str(std::string_view text) : str(text.data(), static_cast<int>(text.size())) {}

str::str(char c, int count) : str() {
  if (count <= 0) return;
  take_block(count);
  std::memset(payload(), static_cast<unsigned char>(c), static_cast<size_t>(count));
}

str::str(unsigned char byte, int count) : str() {
  if (count <= 0) return;
  take_block(count);
  std::memset(payload(), byte, static_cast<size_t>(count));
}

str::str(char a, char b) : str() {
  char t[2] = {a, b};
  take_block(2);
  std::memcpy(payload(), t, 2);
}

str::str(char a, char b, char c) : str() {
  char t[3] = {a, b, c};
  take_block(3);
  std::memcpy(payload(), t, 3);
}

str::str(char a, char b, char c, char d) : str() {
  char t[4] = {a, b, c, d};
  take_block(4);
  std::memcpy(payload(), t, 4);
}

// Digits from position 10 (billions) down to 1; a digit is written from the
// first non-zero one, or the position equal to the minimum, or position 1.
static int decimal_digits(unsigned v, int min_digits, char* out) {
  static constexpr unsigned powers[10] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};
  int first = (v <= 9999 && min_digits <= 4) ? 4 : 10;
  int n = 0;
  bool started = false;
  for (int pos = first; pos >= 1; --pos) {
    unsigned digit = (v / powers[pos - 1]) % 10;
    if (!started && (digit != 0 || pos == min_digits || pos == 1)) started = true;
    if (started) out[n++] = static_cast<char>('0' + digit);
  }
  return n;
}

str::str(int value, int min_digits) : str() {
  char buf[16];
  int n = 0;
  unsigned v = static_cast<unsigned>(value);
  if (value < 0) {
    buf[n++] = '-';
    v = 0u - v;
    --min_digits;
  }
  n += decimal_digits(v, min_digits, buf + n);
  take_block(n);
  std::memcpy(payload(), buf, static_cast<size_t>(n));
}

str::str(unsigned int value, int min_digits) : str() {
  char buf[16];
  int n = decimal_digits(value, min_digits, buf);
  take_block(n);
  std::memcpy(payload(), buf, static_cast<size_t>(n));
}

// ---- access and appending ------------------------------------------------------

int str::operator[](int i) const {
  if (i < 0 || i >= length()) return 0;
  return data()[i];
}

void str::set_char(int i, int byte) {
  if (i < 0) return;
  int len = length();
  if (i < len) {
    writable(0);
  } else {
    writable(i + 1 - len);
    std::memset(payload() + start + len, 0, static_cast<size_t>(i - len));
  }
  payload()[start + i] = static_cast<unsigned char>(byte);
}

void str::append(void const* bytes, int n) {
  if (n <= 0) return;
  auto const* src = static_cast<unsigned char const*>(bytes);
  int len = length();
  // A source wholly inside this string's own bytes is located again after
  // the write, since the bytes may have moved to a new block. A source that
  // runs past them (a view of the same block) is read where it is: another
  // string holds those bytes, and only this string's own are copied along.
  long offset = -1;
  if (block) {
    unsigned char const* d = data();
    if (src >= d && src + n <= d + len) offset = src - d;
  }
  writable(n);
  unsigned char* dst = payload() + start;
  std::memmove(dst + len, offset >= 0 ? dst + offset : src, static_cast<size_t>(n));
}

str& str::operator+=(char c) {
  append(&c, 1);
  return *this;
}

str& str::operator+=(char const* text) {
  append(text, static_cast<int>(std::strlen(text)));
  return *this;
}

str& str::operator+=(str const& other) {
  if (other.empty()) return *this;
  // `other` keeps its bytes while this string grows: sharing them, it keeps
  // the old block when this string moves to a new one (append reads bytes
  // inside this string's own view from their new place). No copy of it is
  // needed, which would cost two ring lock takings.
  append(other.data(), other.length());
  return *this;
}

str str::operator+(str const& other) const {
  int a = length(), b = other.length();
  if (a + b == 0) return empty_str;
  str r;
  r.take_block(a + b);
  if (a) std::memcpy(r.payload(), data(), static_cast<size_t>(a));
  if (b) std::memcpy(r.payload() + a, other.data(), static_cast<size_t>(b));
  return r;
}

// ---- comparison ------------------------------------------------------------------

int str::equals(str const& other) const {
  int n = length();
  if (n != other.length()) return 0;
  if (n == 0) return 1;
  return std::memcmp(data(), other.data(), static_cast<size_t>(n)) == 0;
}

int str::compare_sensitiv(char const* bytes, int n) const {
  if (length() != n) return 0;
  if (n == 0) return 1;
  return std::memcmp(data(), bytes, static_cast<size_t>(n)) == 0;
}

int str::compare_insensitiv(char const* bytes, int n) const {
  if (length() != n) return 0;
  if (n == 0) return 1;
  return equal_fold(data(), reinterpret_cast<unsigned char const*>(bytes), n);
}

int str::operator==(char const* text) const {
  if (!text) return empty();
  return compare_sensitiv(text, static_cast<int>(std::strlen(text)));
}

int str::equal_nocase(str const& other) const {
  int n = length();
  if (n != other.length()) return 0;
  return n == 0 || equal_fold(data(), other.data(), n);
}

int str::equal_nocase(char const* text) const {
  if (!text) return empty();
  return compare_insensitiv(text, static_cast<int>(std::strlen(text)));
}

int str::operator<(str const& other) const {
  int a = length(), b = other.length();
  int n = a < b ? a : b;
  if (n > 0) {
    int c = std::memcmp(data(), other.data(), static_cast<size_t>(n));
    if (c != 0) return c < 0;
  }
  return a < b;
}

// ---- search -----------------------------------------------------------------------

int str::find(str const& needle) const {
  int n = length(), m = needle.length();
  if (n == 0) return -1;
  if (m == 0) return 0;
  if (m > n) return -1;
  unsigned char const* h = data();
  unsigned char const* nd = needle.data();
  for (int i = 0; i + m <= n; ++i) {
    void const* hit = std::memchr(h + i, nd[0], static_cast<size_t>(n - m - i + 1));
    if (!hit) return -1;
    i = static_cast<int>(static_cast<unsigned char const*>(hit) - h);
    if (std::memcmp(h + i + 1, nd + 1, static_cast<size_t>(m - 1)) == 0) return i;
  }
  return -1;
}

int str::rfind(str const& needle) const {
  int n = length(), m = needle.length();
  if (n == 0) return -1;
  if (m == 0) return 0;
  if (m > n) return -1;
  unsigned char const* h = data();
  unsigned char const* nd = needle.data();
  for (int i = n - m; i >= 0; --i) {
    if (h[i] == nd[0] && std::memcmp(h + i + 1, nd + 1, static_cast<size_t>(m - 1)) == 0) return i;
  }
  return -1;
}

int str::contains(int byte) const {
  int n = length();
  return n > 0 && std::memchr(data(), static_cast<unsigned char>(byte), static_cast<size_t>(n));
}

// ---- views -----------------------------------------------------------------------------

str str::midstr(int pos) const {
  if (pos < 0) pos = 0;
  if (pos >= length()) return empty_str;
  return view_of(start + pos, end);
}

str str::midstr(int pos, int n) const {
  if (pos < 0) {
    n += pos;
    pos = 0;
  }
  int len = length();
  if (pos > len || n <= 0) return empty_str;
  if (n > len - pos) n = len - pos;
  return view_of(start + pos, start + pos + n);
}

str str::rightstr(int n) const {
  int len = length();
  if (n <= 0) return empty_str;
  if (n >= len) return *this;
  return view_of(end - n, end);
}

namespace {

// Finds field n; `is_sep` tells separators, `ends_field` what ends the
// returned field. Sets [from, to) as offsets; false when there is no field.
template <class Sep, class Ends>
bool find_field(unsigned char const* p, int len, int n, Sep is_sep, Ends ends_field, int& from,
                int& to) {
  int i = 0;
  while (i < len && is_sep(p[i])) ++i;
  if (i == len) return false;
  for (int k = 0; k < n; ++k) {
    while (i < len && !is_sep(p[i])) ++i;
    if (i == len) return false;
    while (i < len && is_sep(p[i])) ++i;
    if (i == len) return false;
  }
  from = i;
  while (i < len && !ends_field(p[i])) ++i;
  to = i;
  return true;
}

}  // namespace

str str::word(int n, char separator) const {
  int from, to;
  unsigned char s = static_cast<unsigned char>(separator);
  if (empty() || !find_field(
                     data(), length(), n, [s](unsigned char c) { return c == s; },
                     [s](unsigned char c) { return c == s || c == '\r' || c == '\n'; }, from, to))
    return empty_str;
  if (to == from) return empty_str;
  return view_of(start + from, start + to);
}

str str::words_from(int n, char separator) const {
  int from, to;
  unsigned char s = static_cast<unsigned char>(separator);
  if (empty() || !find_field(
                     data(), length(), n, [s](unsigned char c) { return c == s; },
                     [s](unsigned char c) { return c == s; }, from, to))
    return empty_str;
  return view_of(start + from, end);
}

str str::word(int n, str const& separators) const {
  if (empty()) return empty_str;
  byte_set set(separators);
  auto is_sep = [&set](unsigned char c) { return set.in[c]; };
  int from, to;
  if (!find_field(data(), length(), n, is_sep, is_sep, from, to) || to == from) return empty_str;
  return view_of(start + from, start + to);
}

str str::words_from(int n, str const& separators) const {
  if (empty()) return empty_str;
  byte_set set(separators);
  auto is_sep = [&set](unsigned char c) { return set.in[c]; };
  int from, to;
  if (!find_field(data(), length(), n, is_sep, is_sep, from, to)) return empty_str;
  return view_of(start + from, end);
}

namespace {

template <class In>
void trim_view(str const& s, In in, bool left, bool right, int& from, int& to) {
  unsigned char const* p = str_internal::bytes(s);
  from = 0;
  to = s.length();
  if (left)
    while (from < to && in(p[from])) ++from;
  if (right)
    while (to > from && in(p[to - 1])) --to;
}

}  // namespace

#define VANTREL_TRIM(name, left, right)                                                  \
  str str::name(str const& set) const {                                                  \
    if (empty() || set.empty()) return *this;                                            \
    byte_set bs(set);                                                                    \
    int from, to;                                                                        \
    trim_view(*this, [&bs](unsigned char c) { return bs.in[c]; }, left, right, from, to); \
    if (from == to) return empty_str;                                                    \
    return view_of(start + from, start + to);                                            \
  }                                                                                      \
  str str::name(char c) const {                                                          \
    if (empty()) return *this;                                                           \
    unsigned char u = static_cast<unsigned char>(c);                                     \
    int from, to;                                                                        \
    trim_view(*this, [u](unsigned char b) { return b == u; }, left, right, from, to);     \
    if (from == to) return empty_str;                                                    \
    return view_of(start + from, start + to);                                            \
  }

VANTREL_TRIM(trim, true, true)
VANTREL_TRIM(trim_left, true, false)
VANTREL_TRIM(trim_right, false, true)
#undef VANTREL_TRIM

// ---- case --------------------------------------------------------------------------------

// Changes the letters that `is_from` accepts by `delta`; the copy shares the
// source until the first letter that changes.
static str change_case(str const& s, bool (*is_from)(unsigned char), int delta) {
  if (s.empty()) return empty_str;
  unsigned char const* p = str_internal::bytes(s);
  int n = s.length(), i = 0;
  while (i < n && !is_from(p[i])) ++i;
  if (i == n) return s;
  str r(s);
  auto* q = reinterpret_cast<unsigned char*>(r.get_buffer());
  for (; i < n; ++i)
    if (is_from(q[i])) q[i] = static_cast<unsigned char>(q[i] + delta);
  return r;
}

str str::to_lower() const { return change_case(*this, is_upper, 32); }
str str::to_upper() const { return change_case(*this, is_lower, -32); }

// ---- numbers -------------------------------------------------------------------------------

int str::to_int() const {
  unsigned char const* p = data();
  int n = length(), i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (i < n && p[i] == '+') ++i;
  bool negative = false;
  if (i < n && p[i] == '-') {
    negative = true;
    ++i;
  }
  unsigned v = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i++] - '0');
  return static_cast<int>(negative ? 0u - v : v);
}

unsigned int str::to_unsigned() const {
  unsigned char const* p = data();
  int n = length(), i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (i < n && p[i] == '+') ++i;
  unsigned v = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i++] - '0');
  return v;
}

static int number_form(unsigned char const* p, int n, bool allow_plus) {
  int i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (allow_plus && i < n && p[i] == '+') ++i;
  if (i < n && p[i] == '-') ++i;
  int digits = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') {
    ++i;
    ++digits;
  }
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  return digits > 0 && i == n;
}

int str::is_number() const { return number_form(data(), length(), false); }
int str::is_signed_number() const { return number_form(data(), length(), true); }

// ---- byte logic ------------------------------------------------------------------------------

void str::xor_bytes(int value, int n) {
  if (n <= 0) return;
  int len = length();
  if (len < n) {
    writable(n - len);
    std::memset(payload() + start + len, 0, static_cast<size_t>(n - len));
  } else {
    writable(0);
  }
  unsigned char* p = payload() + start;
  for (int i = 0; i < n; ++i) p[i] ^= static_cast<unsigned char>(value);
}

template <class Op>
static str byte_logic(str const& a, str const& b, Op op) {
  int la = a.length(), lb = b.length();
  int n = la > lb ? la : lb;
  int shorter = la < lb ? la : lb;
  if (n == 0) return empty_str;
  str r(static_cast<unsigned char>(0), n);
  unsigned char* q = reinterpret_cast<unsigned char*>(r.get_buffer());
  unsigned char const* pa = str_internal::bytes(a);
  unsigned char const* pb = str_internal::bytes(b);
  for (int i = 0; i < shorter; ++i) q[i] = op(pa[i], pb[i]);
  return r;
}

str str_and(str const& a, str const& b) {
  return byte_logic(a, b, [](unsigned char x, unsigned char y) { return x & y; });
}
str str_or(str const& a, str const& b) {
  return byte_logic(a, b, [](unsigned char x, unsigned char y) { return x | y; });
}
str str_xor(str const& a, str const& b) {
  return byte_logic(a, b, [](unsigned char x, unsigned char y) { return x ^ y; });
}

charset::charset(char const* members) {
  for (auto const* p = reinterpret_cast<unsigned char const*>(members); p && *p; ++p)
    words_[*p >> 5] |= 1u << (31 - (*p & 31));
}

}  // namespace vantrel
