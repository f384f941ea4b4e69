#pragma once
// `str`: the one string and byte-buffer type of the system. A string is a
// view (start, end) on a shared buffer block; copies share the block and are
// linked into a ring of all strings using it; writing makes the bytes private
// first (copy on write). Blocks come from a bin allocator of power-of-two
// block sizes that also serves the global operator new.
//
// Threads: one `str` object is used by one thread at a time (several may copy
// one that none of them changes). Strings sharing a block may live on
// different threads: ring changes are guarded by a ring lock chosen by the
// block, the allocator by its own lock; reading bytes takes no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vantrel {

struct str_block;

class str {
 public:
  // An empty string: no block, a ring of itself. Takes no lock.
  constexpr str() : block(nullptr), ring_next(this), ring_prev(this), start(0), end(0) {}
  str(str const& other);
  str(str&& other) noexcept;
  str& operator=(str const& other);
  str& operator=(str&& other) noexcept;
  ~str();

  // The bytes of a C string; null or "" gives an empty string.
  str(char const* text);  // NOLINT: implicit by design, texts are passed as literals
  // `n` bytes from `bytes`; n <= 0 gives an empty string.
  str(void const* bytes, int n);
  explicit str(std::string_view text);
  str(char c, int count);
  str(unsigned char byte, int count);
  str(char a, char b);
  str(char a, char b, char c);
  str(char a, char b, char c, char d);
  // Decimal text with a minimum digit count (leading zeros, sign counted).
  str(int value, int min_digits);
  str(unsigned int value, int min_digits);

  // ---- access ------------------------------------------------------------
  int length() const { return end - start; }
  int empty() const { return end == start; }
  // The byte at `i` as 0..255; 0 outside the string.
  int operator[](int i) const;
  // In place; extends with zero bytes when `i` is at or past the end.
  void set_char(int i, int byte);
  str& operator+=(char c);
  str& operator+=(char const* text);
  str& operator+=(str const& other);
  void append(void const* bytes, int n);
  str operator+(str const& other) const;
  // NUL-terminated bytes, valid until the string is next changed or destroyed.
  char const* c_str() const;
  // Writable pointer to private bytes (a static zero area when empty).
  char* get_buffer();
  // Read-only pointer to the bytes, without making them private.
  unsigned char const* get_bytes() const;
  // The bytes as a view; valid while the string is unchanged.
  std::string_view view() const;
  void clear();

  // ---- comparison (1 or 0) -------------------------------------------------
  int operator==(str const& other) const { return equals(other); }
  int operator!=(str const& other) const { return !equals(other); }
  int equals(str const& other) const;
  int operator==(char const* text) const;
  int operator!=(char const* text) const { return !(*this == text); }
  int equal_nocase(str const& other) const;
  int equal_nocase(char const* text) const;
  int compare_sensitiv(char const* bytes, int n) const;
  int compare_insensitiv(char const* bytes, int n) const;
  int operator<(str const& other) const;
  int operator>(str const& other) const { return other < *this; }
  int operator<=(str const& other) const { return !(other < *this); }
  int operator>=(str const& other) const { return !(*this < other); }

  // ---- search --------------------------------------------------------------
  int find(str const& needle) const;
  int rfind(str const& needle) const;
  int contains(int byte) const;

  // ---- views on the same buffer ------------------------------------------
  str midstr(int pos) const;
  str midstr(int pos, int n) const;
  str leftstr(int n) const { return midstr(0, n); }
  // This string becomes source.midstr(pos, n), in one ring step (none when
  // it already shares source's block) instead of a view made and moved in.
  void assign_midstr(str const& source, int pos, int n);
  str rightstr(int n) const;
  str word(int n, char separator) const;
  str words_from(int n, char separator) const;
  str word(int n, str const& separators) const;
  str words_from(int n, str const& separators) const;
  str trim(str const& set) const;
  str trim(char c) const;
  str trim_left(str const& set) const;
  str trim_left(char c) const;
  str trim_right(str const& set) const;
  str trim_right(char c) const;
  str to_lower() const;
  str to_upper() const;

  // ---- numbers -------------------------------------------------------------
  int to_int() const;
  unsigned int to_unsigned() const;
  int is_number() const;
  int is_signed_number() const;
  // In place: extend to n bytes with zeros, then XOR the first n with value.
  void xor_bytes(int value, int n);

  // ---- lines and header fields -------------------------------------------
  // Buffer position where line n (after the first) begins; see the line scan.
  int line_offset(int n, int fold) const;
  int line_end(int n, int fold) const;
  str line(int n) const;
  str cut_line();
  str find_line(str const& name, str const& alternative, char separator, str const& trim_set) const;
  str find_line(str const& name, char separator, str const& trim_set) const;
  str line_value(str const& name, str const& alternative, char separator,
                 str const& trim_set) const;
  str line_value(str const& name, char separator, str const& trim_set) const;
  str set_line_value(str const& name, str const& alternative, str const& lead, str const& value,
                     char separator) const;
  str set_line_value(str const& name, str const& lead, str const& value, char separator) const;

  // ---- formatter arguments (see str_format) ---------------------------------
  static str const* arg_str(str const& s) { return &s; }
  static char const* arg_cstr(char const* s) { return s; }
  static int arg_int(int v) { return v; }
  static unsigned int arg_unsigned_int(unsigned int v) { return v; }
  static int arg_char(char c) { return static_cast<unsigned char>(c); }
  static int arg_unsigned_char(unsigned char c) { return c; }

  // ---- allocator -----------------------------------------------------------
  // First bin whose payload size is >= size; 21 above the largest bin.
  static int find_bin(int size);
  static int get_bin_size(int bin);

  // ---- introspection (reports and tests) ----------------------------------
  // Offset of the first byte in the block payload (the buffer's terms).
  int buffer_start() const { return start; }
  int buffer_end() const { return end; }
  // Payload size of the block, 0 without one.
  int capacity() const;
  int has_buffer() const { return block != nullptr; }
  int shares_buffer_with(str const& other) const { return block && block == other.block; }
  // Number of strings in this string's ring (1 when alone).
  int ring_size() const;
  int is_exposed() const;

 private:
  friend struct str_internal;
  // The `_locked` members expect the caller to hold the ring lock of every
  // block they touch (str_ring_guard).
  void link_locked(str const& source);
  void add_to_list(str const& other);
  void remove_from_list();
  // Leaves the ring and views nothing; returns the block when this string
  // was its last user (the caller gives it back after the lock), else null.
  str_block* detach_locked();
  void writable(int n);
  void take_block(int size);
  void take_over_locked(str& other);
  // A view [from, to) of this string's buffer (buffer positions).
  str view_of(int from, int to) const;
  unsigned char const* data() const;
  unsigned char* payload() const;
  // Buffer position where the line after the one starting at `from` begins.
  int next_line(int from, int fold) const;
  int back_over_breaks(int from, int to) const;

  // Copying from a string links the copy into the source's ring, so the ring
  // links of a const source change; they are guarded by the ring lock.
  mutable str_block* block;
  mutable str* ring_next;
  mutable str* ring_prev;
  mutable int start;
  mutable int end;
};

// Shared constant strings (built before any other static initialiser runs).
extern str const empty_str;
extern str const str_whitespace;
extern str const str_crlf;
extern str const str_blank;
extern str const str_comma_blank;
extern str const str_lf;
extern str const str_true;
extern str const str_false;
extern str const str_byte00;
extern str const str_byte01;
extern str const str_byteFF;
extern str const str_backslash;
extern str const str_slash;
extern str const str_file;
extern str const str_dir;
extern str const str_dot;
extern str const str_dotdot;

// Offset in `text` where its second line begins, by the line rule of
// str::line_offset (any break convention; with `fold`, a break followed by a
// blank or tab continues the line); text.size() when there is none.
int next_line_offset(std::string_view text, int fold);

// Byte-wise logic; the result is as long as the longer operand, the bytes past
// the shorter one are zero.
str str_and(str const& a, str const& b);
str str_or(str const& a, str const& b);
str str_xor(str const& a, str const& b);

// A set of byte values.
class charset {
 public:
  explicit charset(char const* members);
  int contains(int c) const {
    unsigned b = static_cast<unsigned char>(c);
    return (words_[b >> 5] >> (31 - (b & 31))) & 1;
  }

 private:
  uint32_t words_[8] = {};
};

struct namepair {
  namepair() = default;
  namepair(str const& n, str const& v) : name(n), value(v) {}
  str name;
  str value;
};

// The string allocator: general blocks of the bins (never fails).
void* str_alloc(size_t size);
void str_dealloc(void* pointer);
// Switches tracing of the string module's lock on or off.
void str_mutex_set_debug(int on);

// Allocator statistics (the memory report is built from these).
struct str_allocator_stats {
  uint32_t allocated_size;
  uint64_t bytes_obtained;
  uint64_t bytes_returned;
  int other_count;
  int made_count[21];
  int free_count[21];
};
str_allocator_stats str_get_stats();

}  // namespace vantrel

template <>
struct std::hash<vantrel::str> {
  size_t operator()(vantrel::str const& s) const noexcept {
    return std::hash<std::string_view>()(s.view());
  }
};
