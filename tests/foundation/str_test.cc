// Strings: rings, copy on write, growth, compression, the bin allocator and
// the operations on contents.

#include "foundation/str.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/internal/str_block.h"
#include "foundation/mutex.h"

namespace vantrel {
namespace {

str bytes(std::string const& s) { return str(s.data(), static_cast<int>(s.size())); }
std::string text(str const& s) { return std::string(s.view()); }

// Runs a block with mutex operations skipped, as during start-up.
struct start_up_mode {
  start_up_mode() { single_threaded = 1; }
  ~start_up_mode() { single_threaded = 0; }
};

TEST(str_alloc_bins, bin_selection) {
  struct {
    int size;
    int bin;
  } cases[] = {{-5, 0},  {0, 0},    {32, 0},   {33, 1},        {96, 1},        {97, 2},
               {224, 2}, {8160, 7}, {8161, 8}, {67108832, 20}, {67108833, 21}, {100000000, 21}};
  for (auto const& c : cases) EXPECT_EQ(str::find_bin(c.size), c.bin) << c.size;
  EXPECT_EQ(str::get_bin_size(0), 32);
  EXPECT_EQ(str::get_bin_size(20), 67108832);
}

// Blocks above the 64 KiB bin come from the system one by one and go back
// to it when freed: a bin's size while there is one (a growing string still
// doubles), past the last bin rounded to 32 KiB. No bin makes or keeps one.
TEST(str_alloc_bins, blocks_above_the_64k_bin_go_back_to_the_system) {
  struct {
    int size;
    uint32_t rounded;
  } cases[] = {{65505, 131040u},
               {1000000, 1048544u},
               {67108832, 67108832u},
               {67108833, 67108864u},
               {100000000, 100007936u}};
  for (auto const& c : cases) {
    str_allocator_stats before = str_get_stats();
    void* p = str_alloc(static_cast<size_t>(c.size));
    std::memset(p, 1, static_cast<size_t>(c.size));
    str_allocator_stats mid = str_get_stats();
    EXPECT_EQ(mid.allocated_size - before.allocated_size, c.rounded) << c.size;
    EXPECT_EQ(mid.other_count, before.other_count + 1) << c.size;
    str_dealloc(p);
    str_allocator_stats after = str_get_stats();
    EXPECT_EQ(after.other_count, before.other_count) << c.size;
    EXPECT_EQ(after.bytes_returned - before.bytes_returned, c.rounded + 32u) << c.size;
    for (int k = 0; k < str_bin_count; ++k) EXPECT_EQ(after.made_count[k], before.made_count[k]) << k;
  }
  // The 64 KiB bin's own blocks stay in it.
  str_allocator_stats const before = str_get_stats();
  void* p = str_alloc(65504);
  str_dealloc(p);
  str_allocator_stats const after = str_get_stats();
  EXPECT_EQ(after.other_count, before.other_count);
  EXPECT_EQ(after.bytes_returned, before.bytes_returned);
}

TEST(str_alloc_bins, refill_takes_8192_bytes_for_small_bins_and_freed_block_is_reused_first) {
  // Drain bin 3 (480 bytes) until a refill happens, then check its size.
  // The figures are taken around the one allocation that refilled: the
  // vector holding the blocks grows through operator new, which the same
  // allocator serves, and may refill a bin of its own in between.
  std::vector<void*> held;
  held.reserve(64);
  str_allocator_stats const start = str_get_stats();
  str_allocator_stats before = start;
  str_allocator_stats after = start;
  while (after.made_count[3] == start.made_count[3]) {
    before = str_get_stats();
    void* block = str_alloc(400);
    after = str_get_stats();
    held.push_back(block);
  }
  EXPECT_EQ(after.made_count[3] - before.made_count[3], 16);
  EXPECT_EQ(after.bytes_obtained - before.bytes_obtained, 8192u);
  void* last = held.back();
  str_dealloc(last);
  void* again = str_alloc(480);
  EXPECT_EQ(again, last);  // LIFO free list
  held.back() = again;
  for (void* p : held) str_dealloc(p);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(again) % 16, 0u);
}

TEST(str_ring, copies_share_and_writes_make_private) {
  str a("hello world");
  str b(a);
  str c = a.midstr(6);
  EXPECT_TRUE(a.shares_buffer_with(b));
  EXPECT_TRUE(a.shares_buffer_with(c));
  EXPECT_EQ(a.ring_size(), 3);
  b.set_char(0, 'J');
  EXPECT_FALSE(a.shares_buffer_with(b));
  EXPECT_EQ(text(a), "hello world");
  EXPECT_EQ(text(b), "Jello world");
  EXPECT_EQ(b.capacity(), 32);  // private block of exactly its length's bin
  c += '!';
  EXPECT_EQ(text(c), "world!");
  EXPECT_EQ(text(a), "hello world");
  EXPECT_EQ(a.ring_size(), 1);
}

TEST(str_ring, assignment_within_a_ring_copies_offsets_only) {
  str a("abcdef");
  str b = a.midstr(2, 2);
  str c(a);
  b = c;
  EXPECT_EQ(a.ring_size(), 3);
  EXPECT_EQ(text(b), "abcdef");
  b = b;  // NOLINT: self-assignment changes nothing
  EXPECT_EQ(text(b), "abcdef");
  str moved(std::move(c));
  EXPECT_EQ(text(moved), "abcdef");
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(a.ring_size(), 3);
}

TEST(str_growth, grows_in_place_until_the_block_is_full) {
  str s(std::string(28, 'x'));
  ASSERT_EQ(s.capacity(), 32);
  unsigned char const* p = s.get_bytes();
  for (int i = 0; i < 4; ++i) s += 'y';
  EXPECT_EQ(s.get_bytes(), p);
  EXPECT_EQ(s.capacity(), 32);
  s += 'z';
  EXPECT_EQ(s.capacity(), 96);
  EXPECT_EQ(s.length(), 33);
  EXPECT_EQ(text(s), std::string(28, 'x') + "yyyyz");
}

TEST(str_growth, appending_to_itself_doubles) {
  str s("abc");
  for (int i = 0; i < 6; ++i) s += s;
  EXPECT_EQ(s.length(), 3 * 64);
  EXPECT_EQ(text(s.leftstr(9)), "abcabcabc");
  // Past the bins too: a block of the system has a bin's size.
  for (int i = 0; i < 12; ++i) s += s;
  EXPECT_EQ(s.length(), 3 * 64 * 4096);
  EXPECT_EQ(s.capacity(), str::get_bin_size(str::find_bin(s.length())));
  EXPECT_EQ(text(s.rightstr(6)), "abcabc");
  str t("xy");
  t.append(t.get_bytes(), 2);
  EXPECT_EQ(text(t), "xyxy");
}

// A view of the same block that begins inside the string and runs past its
// end: the bytes past the end are not the string's own, yet they are the
// ones appended, whether the string moves to a new block or not.
TEST(str_growth, appending_a_view_that_runs_past_this_string) {
  str const whole("abcdefgh");
  struct {
    int from, n;        // this string: whole.midstr(from, n)
    int view_from, view_n;  // appended: whole.midstr(view_from, view_n)
    char const* want;
  } const cases[] = {
      {0, 2, 0, 3, "ababc"},    // starts at the string's first byte
      {2, 3, 4, 4, "cdeefgh"},  // starts at its last byte
      {0, 8, 6, 2, "abcdefghgh"},  // wholly inside: located again
  };
  for (auto const& c : cases) {
    str s = whole.midstr(c.from, c.n);
    s += whole.midstr(c.view_from, c.view_n);
    EXPECT_EQ(text(s), c.want) << c.from << "," << c.n;
    EXPECT_EQ(text(whole), "abcdefgh");
  }
  // The appended view is the string's only partner: the string moves to a
  // new block and the view is left alone on the old one, still readable.
  str alone_after("abcdefgh");
  str const partner = alone_after.midstr(5, 3);
  alone_after += partner;
  EXPECT_EQ(text(alone_after), "abcdefghfgh");
  EXPECT_EQ(partner.ring_size(), 1);
  EXPECT_EQ(text(partner), "fgh");
}

TEST(str_compress, survivor_moves_to_a_smaller_block_during_start_up) {
  start_up_mode mode;
  struct {
    int survivor_length;
    bool moves;
  } cases[] = {{90, true}, {96, true}, {97, false}};
  for (auto const& c : cases) {
    str survivor;
    {
      str big(std::string(200, 'a') + std::string(10, 'b'));  // 224-byte block
      ASSERT_EQ(big.capacity(), 224);
      survivor = big.midstr(210 - c.survivor_length);
    }
    EXPECT_EQ(survivor.capacity(), c.moves ? 96 : 224) << c.survivor_length;
    if (c.moves) {
      EXPECT_EQ(survivor.buffer_start(), 0);
    }
    EXPECT_EQ(text(survivor.rightstr(10)), "bbbbbbbbbb");
  }
}

TEST(str_compress, exposed_and_bin0_blocks_never_move_and_threads_disable_it) {
  str survivor;
  {
    start_up_mode mode;
    str big(std::string(220, 'q'));
    (void)big.c_str();
    survivor = big.midstr(200);
  }
  EXPECT_EQ(survivor.capacity(), 224);
  {
    start_up_mode mode;
    str small("0123456789");
    str part = small.midstr(5);
    small.clear();
    EXPECT_EQ(part.capacity(), 32);
  }
  // With worker threads running, a ring is never moved: another thread may
  // be reading one of its members without a lock.
  str part;
  {
    str big(std::string(220, 'r'));
    part = big.midstr(215);
  }
  EXPECT_EQ(part.capacity(), 224);
}

TEST(str_ops, comparisons) {
  EXPECT_TRUE(bytes("ab") < bytes("abc"));
  EXPECT_TRUE(bytes("abc") < bytes("abd"));
  EXPECT_TRUE(bytes("z") < bytes("\xE4"));
  EXPECT_TRUE(str() < bytes("a"));
  EXPECT_FALSE(str() < str());
  EXPECT_TRUE(str() == empty_str);
  EXPECT_TRUE(bytes("abc") == "abc");
  EXPECT_TRUE(str() == static_cast<char const*>(nullptr));
  EXPECT_FALSE(bytes(std::string("a\0b", 3)) == "a");
  EXPECT_TRUE(bytes("Content-Length").equal_nocase("content-LENGTH"));
  EXPECT_FALSE(bytes("abc").equal_nocase("abcd"));
}

TEST(str_ops, search) {
  EXPECT_EQ(bytes("abc").find(str()), 0);
  EXPECT_EQ(str().find(str()), -1);
  EXPECT_EQ(bytes("abcbc").find(bytes("bc")), 1);
  EXPECT_EQ(bytes("abcbc").rfind(bytes("bc")), 3);
  EXPECT_EQ(bytes("ab").find(bytes("abc")), -1);
  EXPECT_EQ(bytes("aaab").find(bytes("ab")), 2);
  EXPECT_TRUE(bytes("abc").contains('c'));
  EXPECT_FALSE(bytes("abc").contains('d'));
}

TEST(str_ops, substrings_and_fields) {
  str s("abcdef");
  struct {
    str got;
    char const* want;
    bool has_buffer;
  } cases[] = {
      {s.midstr(-2, 3), "a", true}, {s.midstr(6, 2), "", true},
      {s.midstr(7, 2), "", false},  {s.midstr(2), "cdef", true},
      {s.midstr(6), "", false},     {bytes("abc").rightstr(10), "abc", true},
      {s.rightstr(2), "ef", true},  {s.rightstr(0), "", false},
      {s.leftstr(3), "abc", true},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(text(c.got), c.want);
    EXPECT_EQ(c.got.has_buffer() != 0, c.has_buffer) << c.want;
  }
  // assign_midstr gives what midstr gives, whatever the target held before:
  // nothing, another block's bytes, or a view of the same block.
  struct part {
    int pos;
    int n;
  } const parts[] = {{-2, 3}, {6, 2}, {7, 2}, {2, 99}, {1, 0}, {0, 6}, {3, -1}};
  for (auto const& p : parts) {
    str const want = s.midstr(p.pos, p.n);
    str other_block("xyz-another-block");
    str other_view = other_block;
    str targets[] = {str(), std::move(other_view), s.leftstr(1)};
    for (str& target : targets) {
      target.assign_midstr(s, p.pos, p.n);
      EXPECT_EQ(text(target), text(want)) << p.pos << "/" << p.n;
      EXPECT_EQ(target.has_buffer(), want.has_buffer()) << p.pos << "/" << p.n;
      if (target.has_buffer()) {
        EXPECT_TRUE(target.shares_buffer_with(s));
      }
    }
    // The string that left the other block no longer counts in its ring.
    EXPECT_EQ(other_block.ring_size(), 1) << p.pos << "/" << p.n;
  }
  str self("self-view");
  self.assign_midstr(self, 5, 4);
  EXPECT_EQ(text(self), "view");
  str f("  a  b\r\nc d");
  EXPECT_EQ(text(f.word(0, ' ')), "a");
  EXPECT_EQ(text(f.word(1, ' ')), "b");
  EXPECT_EQ(text(f.word(2, ' ')), "d");
  EXPECT_EQ(text(f.words_from(1, ' ')), "b\r\nc d");
  EXPECT_EQ(text(bytes("  x y").word(0, ' ')), "x");
  EXPECT_TRUE(bytes("a b").word(2, ' ').empty());
  EXPECT_TRUE(bytes("\r\nabc").word(0, ' ').empty());
  EXPECT_EQ(text(bytes("a,b;;c").word(2, bytes(",;"))), "c");
  EXPECT_EQ(text(bytes("a,b;;c").words_from(1, bytes(",;"))), "b;;c");
}

TEST(str_ops, trimming_and_case) {
  EXPECT_FALSE(bytes(" \t\r\n").trim(str_whitespace).has_buffer());
  EXPECT_EQ(text(bytes(" a b ").trim(str_whitespace)), "a b");
  EXPECT_EQ(text(bytes("xxaxx").trim_left('x')), "axx");
  EXPECT_EQ(text(bytes("xxaxx").trim_right('x')), "xxa");
  EXPECT_EQ(text(bytes(" a ").trim(str())), " a ");
  str mixed("Hello-World");
  str lower = mixed.to_lower();
  EXPECT_EQ(text(lower), "hello-world");
  EXPECT_EQ(text(mixed), "Hello-World");
  str already("abc");
  EXPECT_TRUE(already.to_lower().shares_buffer_with(already));
  EXPECT_EQ(text(mixed.to_upper()), "HELLO-WORLD");
}

TEST(str_ops, numbers) {
  struct {
    char const* in;
    int value;
    int is_number;
    int is_signed;
  } cases[] = {
      {" +-12x", -12, 0, 0}, {"-+12", 0, 0, 0}, {"  42", 42, 1, 1},      {"", 0, 0, 0},
      {" -12 ", -12, 1, 1},  {"1 2", 1, 0, 0},  {"-", 0, 0, 0},          {"+5", 5, 0, 1},
      {"5-", 5, 0, 0},       {"+-5", -5, 0, 1}, {"4294967297", 1, 1, 1},
  };
  for (auto const& c : cases) {
    str s(c.in);
    EXPECT_EQ(s.to_int(), c.value) << c.in;
    EXPECT_EQ(s.is_number(), c.is_number) << c.in;
    EXPECT_EQ(s.is_signed_number(), c.is_signed) << c.in;
  }
  EXPECT_EQ(str("-5").to_unsigned(), 0u);
  EXPECT_EQ(str("4294967295").to_unsigned(), 4294967295u);
  struct {
    int v;
    int m;
    char const* want;
  } digits[] = {{5, 3, "005"},
                {-5, 3, "-05"},
                {12345, 3, "12345"},
                {7, 12, "7"},
                {0, 0, "0"},
                {-42, 5, "-0042"},
                {2147483647, 0, "2147483647"},
                {static_cast<int>(0x80000000u), 0, "-2147483648"},
                {42, 10, "0000000042"}};
  for (auto const& d : digits) EXPECT_EQ(text(str(d.v, d.m)), d.want) << d.v << "/" << d.m;
  EXPECT_EQ(text(str(4294967295u, 0)), "4294967295");
}

TEST(str_ops, bytes_and_logic) {
  str s("ab");
  s.set_char(5, 'x');
  EXPECT_EQ(text(s), std::string("ab\0\0\0x", 6));
  EXPECT_EQ(text(str_xor(bytes("ab"), bytes("abcd"))), std::string(4, '\0'));
  EXPECT_EQ(text(str_or(bytes("\x01"), bytes("\x02\x04"))), std::string("\x03\0", 2));
  str key(static_cast<unsigned char>(0x01), 16);
  key.xor_bytes(0x36, 64);
  ASSERT_EQ(key.length(), 64);
  EXPECT_EQ(key[0], 0x37);
  EXPECT_EQ(key[15], 0x37);
  EXPECT_EQ(key[16], 0x36);
  EXPECT_EQ(key[63], 0x36);
  EXPECT_EQ(key[64], 0);
  EXPECT_EQ(key[-1], 0);
  str shared("shared");
  str other(shared);
  char const* c = other.c_str();
  EXPECT_STREQ(c, "shared");
  EXPECT_FALSE(other.shares_buffer_with(shared));
  EXPECT_EQ(shared.ring_size(), 1);
  charset digits("0123456789");
  EXPECT_TRUE(digits.contains(0x30));
  EXPECT_FALSE(digits.contains(0x2F));
  EXPECT_FALSE(digits.contains(0xFF));
  EXPECT_TRUE(charset("\xFF").contains(0xFF));
  EXPECT_EQ(text(str("ab") + str("cd")), "abcd");
  EXPECT_FALSE((str() + str()).has_buffer());
}

TEST(str_constants, shared_constants_hold_their_bytes) {
  EXPECT_EQ(text(str_whitespace), " \t\r\n");
  EXPECT_EQ(text(str_crlf), "\r\n");
  EXPECT_EQ(text(str_true), "true");
  EXPECT_EQ(str_byte00.length(), 1);
  EXPECT_EQ(str_byteFF[0], 0xFF);
  EXPECT_FALSE(empty_str.has_buffer());
}

// Strings shared between threads: copies, assignments, appends and
// destruction on eight threads at once must keep every byte intact (run
// this under ThreadSanitizer as well).
TEST(str_threads, shared_strings_across_eight_threads) {
  std::vector<str> shared;
  for (int i = 0; i < 16; ++i) shared.push_back(str(std::string(40 + i * 30, 'a' + i)));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared, &failures, t] {
      std::vector<str> mine;
      for (int round = 0; round < 4000; ++round) {
        int i = (round * 7 + t) % 16;
        str copy(shared[i]);
        str view = copy.midstr(3, 20);
        str grown = view;
        grown += copy.leftstr(5);
        mine.push_back(grown);
        if (mine.size() > 20) mine.erase(mine.begin());
        if (copy.length() != 40 + i * 30 || copy[0] != 'a' + i || grown.length() != 25 ||
            grown[24] != 'a' + i)
          ++failures;
        str assigned;
        assigned = shared[(i + 1) % 16];
        assigned = copy;
        if (assigned[assigned.length() - 1] != 'a' + i) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// Strings moving between a few shared rings on six threads: copies and views
// of shared strings, assignments and moves from one ring into another,
// writes to shared bytes (copy on write), appends and destruction. Every
// string keeps its bytes, and once the threads have ended every ring holds
// exactly the strings that share its block. Under ThreadSanitizer this also
// shows a ring change made without the right lock.
TEST(str_threads, strings_moving_between_shared_rings_keep_bytes_and_rings) {
  constexpr int threads_count = 6, slot_count = 8, rounds = 12000;
  std::vector<std::string> base_text;
  std::vector<str> base;
  for (int b = 0; b < 3; ++b) {
    base_text.push_back(std::string(64 + 70 * b, static_cast<char>('a' + b)));
    base_text.back()[b] = '!';
    base.push_back(bytes(base_text.back()));
  }
  std::vector<std::vector<str>> slots(threads_count, std::vector<str>(slot_count));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threads_count; ++t) {
    threads.emplace_back([&, t] {
      std::vector<str>& slot = slots[t];
      std::vector<std::string> want(slot_count);
      uint32_t seed = 2654435761u * (t + 1);
      auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
      };
      for (int round = 0; round < rounds; ++round) {
        int j = next(slot_count), k = next(slot_count), b = next(3);
        switch (next(8)) {
          case 0:  // copy into another ring
            slot[j] = base[b];
            want[j] = base_text[b];
            break;
          case 1: {  // a view, moved into another ring
            int from = next(20), n = next(40);
            slot[j] = base[b].midstr(from, n);
            want[j] = base_text[b].substr(from, n);
            break;
          }
          case 2: {  // a copy of a slot, moved over another slot
            str moved(slot[k]);
            slot[j] = std::move(moved);
            want[j] = want[k];
            break;
          }
          case 3:  // writing to shared bytes
            if (!want[j].empty()) {
              slot[j].set_char(0, 'A' + t);
              want[j][0] = static_cast<char>('A' + t);
            }
            break;
          case 4:
            slot[j].clear();
            want[j].clear();
            break;
          case 5:
            slot[j] += base[b].leftstr(3);
            want[j] += base_text[b].substr(0, 3);
            break;
          case 6:
            std::swap(slot[j], slot[k]);
            std::swap(want[j], want[k]);
            break;
          case 7: {  // a private copy made for reading, then shared again
            str reader = slot[j];
            (void)reader.c_str();
            slot[k] = reader;
            want[k] = want[j];
            break;
          }
        }
        if (text(slot[j]) != want[j] || text(slot[k]) != want[k]) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Every ring: the strings sharing its block, no more and no fewer.
  std::vector<str const*> all;
  for (str const& b : base) all.push_back(&b);
  for (auto& v : slots)
    for (str const& s : v) all.push_back(&s);
  for (size_t i = 0; i < all.size(); ++i) {
    if (!all[i]->has_buffer()) continue;
    int sharing = 0;
    for (str const* other : all) sharing += other->shares_buffer_with(*all[i]) ? 1 : 0;
    EXPECT_EQ(all[i]->ring_size(), sharing) << "string " << i;
  }
  for (int b = 0; b < 3; ++b) EXPECT_EQ(text(base[b]), base_text[b]);
}

// A string is grown in place without the ring lock only once it is alone in
// its ring. Here its one other member is a view handed to another thread,
// which reads it and drops it while the owner appends: an append that took
// the string for alone too early would write into the view's bytes (and
// ThreadSanitizer would see the write race with the reader).
TEST(str_threads, a_string_grows_in_place_only_after_the_other_threads_view_is_gone) {
  constexpr int rounds = 20000;
  std::mutex handover;
  str handed;  // guarded by handover
  std::atomic<int> failures{0};
  std::atomic<bool> finished{false};
  std::thread reader([&] {
    while (!finished.load()) {
      str view;
      {
        std::lock_guard<std::mutex> hold(handover);
        view = std::move(handed);
      }
      for (int i = 0; i < view.length(); ++i) {
        if (view[i] != 'x') ++failures;
      }
    }
  });
  std::string const want = std::string(8, 'x') + std::string(40, 'y');
  for (int round = 0; round < rounds; ++round) {
    str own(std::string_view(std::string(48, 'x')));
    ASSERT_GT(own.capacity(), 48);
    {
      std::lock_guard<std::mutex> hold(handover);
      handed = own;
    }
    own = own.leftstr(8);
    for (int i = 0; i < 40; ++i) own += 'y';
    if (text(own) != want) ++failures;
  }
  finished = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
}

// Two blocks whose rings share one lock: moving a string between them takes
// that lock once (a second take would wait for ever).
TEST(str_threads, moving_between_two_blocks_under_one_ring_lock) {
  std::vector<str> made;
  int x = -1, y = -1;
  std::vector<int> seen(128, -1);
  for (int i = 0; i < 4000 && x < 0; ++i) {
    made.push_back(str(std::string(100, static_cast<char>('a' + i % 26))));
    int lock = str_ring_lock_index(str_internal::block_of(made.back()));
    if (seen[lock] >= 0) {
      x = seen[lock];
      y = i;
    }
    seen[lock] = i;
  }
  ASSERT_GE(x, 0);
  str a = made[x], b = made[y];
  a = b;
  EXPECT_EQ(made[x].ring_size(), 1);
  EXPECT_EQ(made[y].ring_size(), 3);
  str c = made[x];
  b = std::move(c);
  EXPECT_EQ(made[x].ring_size(), 2);
  EXPECT_EQ(made[y].ring_size(), 2);
  EXPECT_EQ(text(a), text(made[y]));
  EXPECT_EQ(text(b), text(made[x]));
}

// Blocks in use per bin: made, less free (shared lists and threads' caches).
std::vector<int> in_use(str_allocator_stats const& s) {
  std::vector<int> out;
  for (int k = 0; k < str_bin_count; ++k) out.push_back(s.made_count[k] - s.free_count[k]);
  return out;
}

// Plain allocations on many threads, freed on other threads than the ones
// that made them: no block is handed out twice, and once every thread has
// ended the bins count exactly the blocks in use before.
TEST(str_threads, blocks_made_on_one_thread_and_freed_on_another_are_neither_shared_nor_lost) {
  str_allocator_stats const before = str_get_stats();
  constexpr int threads_count = 6;
  constexpr int per_thread = 3000;
  // Sizes over every cached bin and one beyond them.
  constexpr int sizes[] = {8, 32, 90, 200, 470, 1000, 2000, 4000, 8000, 9000};
  std::atomic<int> failures{0};
  {
    std::vector<std::vector<unsigned char*>> made(threads_count);
    auto fill = [](unsigned char* p, int size, int mark) {
      std::memset(p, mark, static_cast<size_t>(size));
    };
    auto intact = [](unsigned char const* p, int size, int mark) {
      for (int i = 0; i < size; ++i)
        if (p[i] != static_cast<unsigned char>(mark)) return false;
      return true;
    };
    {
      std::vector<std::thread> threads;
      for (int t = 0; t < threads_count; ++t) {
        threads.emplace_back([&, t] {
          std::vector<unsigned char*> kept;
          for (int i = 0; i < per_thread; ++i) {
            int const size = sizes[(i + t) % 10];
            auto* p = static_cast<unsigned char*>(str_alloc(static_cast<size_t>(size)));
            fill(p, size, t * 16 + i % 16);
            // Every third block lives on; the others go back at once, after a
            // look that no other thread wrote into them meanwhile.
            if (i % 3 == 0) {
              kept.push_back(p);
            } else {
              if (!intact(p, size, t * 16 + i % 16)) ++failures;
              str_dealloc(p);
            }
          }
          made[t] = kept;
        });
      }
      for (auto& th : threads) th.join();
    }
    // The kept blocks still hold their marks; another set of threads frees
    // them (each one the blocks of another maker).
    std::vector<std::thread> freers;
    for (int t = 0; t < threads_count; ++t) {
      freers.emplace_back([&, t] {
        int const maker = (t + 1) % threads_count;
        for (size_t j = 0; j < made[maker].size(); ++j) {
          int const i = static_cast<int>(j) * 3;
          int const size = sizes[(i + maker) % 10];
          if (!intact(made[maker][j], size, maker * 16 + i % 16)) ++failures;
          str_dealloc(made[maker][j]);
        }
      });
    }
    for (auto& th : freers) th.join();
  }
  EXPECT_EQ(failures.load(), 0);
  str_allocator_stats const after = str_get_stats();
  EXPECT_EQ(in_use(after), in_use(before));
}

// A thread that frees many blocks of one bin and lives on keeps only a few
// of them: the rest are there for the other threads, which take them
// without making new ones.
TEST(str_threads, a_thread_that_frees_many_blocks_gives_most_of_them_back) {
  constexpr int count = 2000;
  std::vector<void*> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back(str_alloc(100));
  int const bin = str::find_bin(100);
  std::atomic<int> freed{0}, finish{0};
  std::thread freer([&] {
    for (void* p : blocks) str_dealloc(p);
    freed = 1;
    while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!freed) std::this_thread::yield();
  int const made_before = str_get_stats().made_count[bin];
  std::vector<void*> again;
  for (int i = 0; i < count - 100; ++i) again.push_back(str_alloc(100));
  EXPECT_EQ(str_get_stats().made_count[bin], made_before);
  finish = 1;
  freer.join();
  for (void* p : again) str_dealloc(p);
}

// A fork while another thread holds the allocator's lock: the child must
// still allocate (a test or the program builds its command line before the
// exec). The fork waits for the lock instead of copying it taken.
TEST(str_threads, fork_while_another_thread_holds_the_allocator) {
  ASSERT_EQ(single_threaded.load(), 0);
  std::atomic<int> held{0}, forked{0};
  // The holder lives on until the fork is made: a thread that had ended
  // unjoined by then would be reported by ThreadSanitizer in the child.
  std::thread holder([&held, &forked] {
    str_lock().lock("test", __LINE__);
    held = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    str_lock().unlock("test", __LINE__);
    while (!forked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::yield();
  pid_t const child = fork();
  if (child == 0) {
    std::string const line = std::string(100, 'x') + std::to_string(getpid());
    str const copy(line);
    _exit(copy.length() > 100 ? 0 : 1);
  }
  forked = 1;
  holder.join();
  ASSERT_GT(child, 0);
  int status = -1;
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(ended) << "the child waited for the allocator's lock";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vantrel
