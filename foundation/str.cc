// The string buffers: rings of strings sharing a block, copy on write, and
// the bin allocator behind them (which also serves the global operator new).

#include "foundation/str.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/internal/str_block.h"
#include "foundation/mutex.h"

namespace vantrel {

namespace {

// The string lock is never destroyed: strings may be released by static
// destructors and by threads that outlive main.
union str_mutex_holder {
  mutex m;
  constexpr str_mutex_holder() : m() {}
  ~str_mutex_holder() {}
};
constinit str_mutex_holder str_mutex_storage;

constexpr int refill_counts[str_bin_count] = {128, 64, 32, 16, 8, 4, 2, 1, 1, 1, 1,
                                              1,   1,  1,  1,  1, 1, 1, 1, 1, 1};

struct bin_state {
  str_block* free_list;
  str_block* all_blocks;
  int made_count;
  int free_count;
};

// Allocator state; all of it is guarded by str_mutex and constant-initialised
// so that allocations from static initialisers work.
constinit bin_state bins[str_bin_count] = {};
constinit uint32_t allocated_size = 0;
constinit uint64_t bytes_obtained = 0;
constinit uint64_t bytes_returned = 0;
constinit int other_count = 0;

// Requests beyond what a 32-bit capacity can describe (only through
// operator new) are kept as plain system blocks; their size sits in bin_next.
constexpr uint32_t flag_system = 2;
constexpr int64_t largest_large = 0x7FFF0000;

// Blocks above the 64 KiB bin come from the C library, one at a time, and go
// back to it when freed, instead of waiting on their bin's list for a
// request of the same size: the start-up's large passing buffers (a folder's
// listing, its rows' index entries while they are sorted) would otherwise
// stay resident for good, several MB with 100,000 extensions.
constexpr int largest_binned = 10;
bool binned(int k) { return k <= largest_binned; }

alignas(16) constinit unsigned char zero_area[256] = {};

// ---- ring locks ------------------------------------------------------------------
//
// The links of a ring are guarded by one of ring_lock_count small locks,
// chosen by the address of the ring's block, so that strings on different
// blocks seldom meet on one lock. A lock is a word: 0 free, 1 held, 2 held
// with sleepers. A thread that finds it held spins briefly (rings are held
// for a few pointer writes), then sleeps on the word.

inline void ring_lock_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

long ring_futex(std::atomic<int>* word, int op, int value) {
  return syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

struct alignas(64) ring_lock {
  std::atomic<int> state;

  void lock() {
    int expected = 0;
    if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    lock_slow();
  }
  // Spins even when others already sleep: a ring is held for a few pointer
  // writes, and a thread that sleeps at once would make every later unlock
  // a wake-up call.
  void lock_slow() {
    for (int i = 0; i < 256; ++i) {
      int now = state.load(std::memory_order_relaxed);
      if (now == 0 && state.compare_exchange_weak(now, 1, std::memory_order_acquire)) return;
      ring_lock_pause();
    }
    while (state.exchange(2, std::memory_order_acquire) != 0)
      ring_futex(&state, FUTEX_WAIT_PRIVATE, 2);
  }
  void unlock() {
    if (state.exchange(0, std::memory_order_release) == 2) ring_futex(&state, FUTEX_WAKE_PRIVATE, 1);
  }
};
static_assert(sizeof(ring_lock) == 64, "one ring lock per cache line");

constexpr int ring_lock_count = 128;
constinit ring_lock ring_locks[ring_lock_count] = {};

int ring_lock_index(str_block const* b) {
  // Blocks are at least 64 bytes apart; mix the bits above that.
  auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b) >> 6);
  return static_cast<int>((a * 0x9E3779B97F4A7C15ull) >> 57);
}
static_assert(ring_lock_count == 128, "the index takes the top 7 bits");

// A fork made while another thread holds a string lock would leave it held
// for good in the child (every `new` or string copy there, before its exec,
// would wait for ever). Every ring lock and the allocator lock are held
// across the fork instead, as the C library does with its own allocator, in
// the order of the chart; the wait on the allocator lock is plain, so it
// works whether or not the worker threads have started.
void hold_locks_for_fork() VANTREL_NO_THREAD_SAFETY_ANALYSIS {
  for (ring_lock& l : ring_locks) l.lock();
  while (!str_mutex_storage.m.try_lock_plain()) sched_yield();
}
void release_locks_after_fork() VANTREL_NO_THREAD_SAFETY_ANALYSIS {
  str_mutex_storage.m.unlock_plain();
  for (int i = ring_lock_count; i-- > 0;) ring_locks[i].unlock();
}
void keep_only_my_cache();
void free_locks_in_child() {
  str_mutex_storage.m.reset_in_child();
  for (ring_lock& l : ring_locks) l.state.store(0, std::memory_order_relaxed);
  keep_only_my_cache();
}

[[maybe_unused]] int const fork_handlers_installed =
    pthread_atfork(hold_locks_for_fork, release_locks_after_fork, free_locks_in_child);

}  // namespace

mutex& str_lock() { return str_mutex_storage.m; }

int str_ring_lock_index(str_block const* block) { return ring_lock_index(block); }

str_ring_guard::str_ring_guard(str_block const* a, str_block const* b) {
  first_ = a ? ring_lock_index(a) : -1;
  second_ = b ? ring_lock_index(b) : -1;
  if (first_ == second_) second_ = -1;
  if (first_ > second_) std::swap(first_, second_);
  if (first_ >= 0) ring_locks[first_].lock();
  if (second_ >= 0) ring_locks[second_].lock();
}

str_ring_guard::~str_ring_guard() {
  if (second_ >= 0) ring_locks[second_].unlock();
  if (first_ >= 0) ring_locks[first_].unlock();
}


int str::find_bin(int size) {
  if (size <= str_bin_size(0)) return 0;
  // The smallest power of two that holds header and payload.
  unsigned need = static_cast<unsigned>(size) + str_block_header;
  int k = 32 - __builtin_clz(need - 1) - 6;
  return k < str_bin_count ? k : str_bin_count;
}

int str::get_bin_size(int bin) {
  if (bin < 0) return 0;
  if (bin >= str_bin_count) bin = str_bin_count - 1;
  return str_bin_size(bin);
}

// Caller holds str_lock(). A block of at least `size` payload bytes.
static str_block* get_cstring_static(int64_t size, str* owner) {
  str_lock().must_own("get_cstring_static", __LINE__);
  if (size < 0) size = 0;
  if (size > largest_large) {
    uint64_t total = static_cast<uint64_t>(size) + str_block_header;
    auto* b = static_cast<str_block*>(std::malloc(total));
    if (!b) std::abort();
    bytes_obtained += total;
    b->bin_next = reinterpret_cast<str_block*>(static_cast<uintptr_t>(total));
    b->free_next = nullptr;
    b->owner = owner;
    b->capacity = 0;
    b->flags = flag_system;
    return b;
  }
  int k = str::find_bin(static_cast<int>(size));
  if (!binned(k)) {
    // The bin's own size where there is one, so that a string growing by
    // appends still doubles its block.
    int64_t rounded = k < str_bin_count
                          ? str_bin_size(k)
                          : (size + str_large_step - 1) / str_large_step * str_large_step;
    allocated_size += static_cast<uint32_t>(rounded);
    auto* b = static_cast<str_block*>(std::malloc(rounded + str_block_header));
    if (!b) std::abort();
    bytes_obtained += rounded + str_block_header;
    ++other_count;
    b->bin_next = nullptr;
    b->free_next = nullptr;
    b->owner = owner;
    b->capacity = static_cast<int32_t>(rounded);
    b->flags = 0;
    return b;
  }
  bin_state& bin = bins[k];
  if (!bin.free_list) {
    int count = refill_counts[k];
    int block_bytes = str_bin_size(k) + str_block_header;
    auto* piece = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(count) * block_bytes));
    if (!piece) std::abort();
    allocated_size += static_cast<uint32_t>(count) * str_bin_size(k);
    bytes_obtained += static_cast<uint64_t>(count) * block_bytes;
    bin.made_count += count;
    for (int i = 0; i < count; ++i) {
      auto* b = reinterpret_cast<str_block*>(piece + static_cast<size_t>(i) * block_bytes);
      b->capacity = str_bin_size(k);
      b->flags = 0;
      b->owner = nullptr;
      b->bin_next = bin.all_blocks;
      bin.all_blocks = b;
      b->free_next = bin.free_list;
      bin.free_list = b;
    }
    bin.free_count += count;
  }
  str_block* b = bin.free_list;
  bin.free_list = b->free_next;
  --bin.free_count;
  b->free_next = nullptr;
  b->capacity = str_bin_size(k);
  b->flags = 0;
  b->owner = owner;
  return b;
}

// Caller holds str_lock(). Gives a block back to its bin's shared list.
static void release_cstring(str_block* b) {
  str_lock().must_own("release_cstring", __LINE__);
  if (b->flags & flag_system) {
    bytes_returned += reinterpret_cast<uintptr_t>(b->bin_next);
    std::free(b);
    return;
  }
  int k = str::find_bin(b->capacity);
  if (!binned(k)) {
    bytes_returned += static_cast<uint64_t>(b->capacity) + str_block_header;
    --other_count;
    std::free(b);
    return;
  }
  b->owner = nullptr;
  b->free_next = bins[k].free_list;
  bins[k].free_list = b;
  ++bins[k].free_count;
}

// ---- per-thread caches ---------------------------------------------------------
//
// Plain allocations (operator new and delete) of the smaller bins are served
// from a cache of free blocks that each thread keeps per bin, so that they do
// not take the string lock on every call. A cache takes blocks from the
// shared free list and gives them back in batches, under the lock. The
// caches are listed so that the statistics count their blocks as free; a
// thread's cache goes back to the shared lists when the thread ends.

namespace {

constexpr int cached_bins = 8;  // bins up to 8160 payload bytes

// Blocks moved between a cache and the shared list at once: about 16 KB,
// at least 2 and at most 32 blocks. A cache holds at most two batches.
constexpr int batch_size(int k) {
  int n = 16384 / (str_bin_size(k) + str_block_header);
  return n < 2 ? 2 : n > 32 ? 32 : n;
}

struct thread_cache {
  str_block* free_list[cached_bins];
  // Written by the owning thread only; read by the statistics under the lock.
  std::atomic<int> count[cached_bins];
  thread_cache* next;  // the list of caches, guarded by the string lock
  thread_cache* prev;
  int state;  // 0 not yet listed, 1 listed, 2 the thread is ending
  // Odd while the thread is inside an unlocked ring step (see below).
  std::atomic<unsigned> step_phase;
};

constinit thread_local thread_cache my_cache = {};
constinit thread_cache* cache_list = nullptr;
pthread_key_t cache_key;
constinit bool cache_key_made = false;

// Caller holds the string lock.
void give_back_nolock(thread_cache& c, int k, int n) {
  int have = c.count[k].load(std::memory_order_relaxed);
  for (int i = 0; i < n && c.free_list[k]; ++i, --have) {
    str_block* b = c.free_list[k];
    c.free_list[k] = b->free_next;
    b->free_next = bins[k].free_list;
    bins[k].free_list = b;
    ++bins[k].free_count;
  }
  c.count[k].store(have, std::memory_order_relaxed);
}

void unlist_nolock(thread_cache& c) {
  if (c.prev)
    c.prev->next = c.next;
  else
    cache_list = c.next;
  if (c.next) c.next->prev = c.prev;
  c.next = c.prev = nullptr;
}

// Runs when a thread that used its cache ends.
void end_thread_cache(void*) {
  thread_cache& c = my_cache;
  mutex& m = str_lock();
  m.lock("end_thread_cache", __LINE__);
  for (int k = 0; k < cached_bins; ++k)
    give_back_nolock(c, k, c.count[k].load(std::memory_order_relaxed));
  if (c.state == 1) unlist_nolock(c);
  c.state = 2;
  m.unlock("end_thread_cache", __LINE__);
}

// Caller holds the string lock. Lists the calling thread's cache; false
// when the thread is ending (its allocations then bypass the cache).
bool list_cache_nolock(thread_cache& c) {
  if (c.state == 2) return false;
  if (c.state == 1) return true;
  if (!cache_key_made) {
    if (pthread_key_create(&cache_key, end_thread_cache) != 0) return false;
    cache_key_made = true;
  }
  if (pthread_setspecific(cache_key, &c) != 0) return false;
  c.next = cache_list;
  c.prev = nullptr;
  if (cache_list) cache_list->prev = &c;
  cache_list = &c;
  c.state = 1;
  return true;
}

// A child of a fork has only the thread that forked: the other caches
// belong to threads that do not exist there, and their blocks stay unused.
void keep_only_my_cache() {
  cache_list = nullptr;
  if (my_cache.state == 1) {
    my_cache.next = my_cache.prev = nullptr;
    cache_list = &my_cache;
  }
}

// ---- unlocked ring steps --------------------------------------------------------
//
// A string alone in its ring (its ring_next is itself) is the only user of
// its block, and no other thread can join that ring: it would have to copy
// this very string while the string's own thread changes it, which the
// rules of `str` forbid. So the string's thread destroys it, moves it, grows
// it in place or gives it a fresh block without the ring lock. The last
// other member to leave a ring writes the survivor's ring_next last, with a
// release store (remove_from_list); the steps read it with acquire, so that
// member's reads of the block happen before the block is written or given
// back.
//
// Only the memory dump reads strings of other threads: it holds every ring
// lock and follows each block's owner, so no string may change under it. It
// closes the steps (str_every_lock): it raises `steps_closed`, makes every
// thread of the process pass a full barrier (membarrier), then waits until
// no listed thread is inside a step. A thread marks its step by making its
// cache's step_phase odd before it reads `steps_closed` (a compiler barrier
// suffices on its side: the membarrier orders the pair), and even after.
// Threads without a listed cache, and processes where membarrier is not
// available, always take the lock.

constinit std::atomic<int> steps_closed{1};

long call_membarrier(int command) { return syscall(SYS_membarrier, command, 0, 0); }

int open_unlocked_steps() {
  if (call_membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0) return 0;
  steps_closed.store(0, std::memory_order_relaxed);
  return 1;
}

// False when steps are closed: the caller takes the ring lock instead.
inline bool begin_unlocked_step() {
  thread_cache& c = my_cache;
  if (c.state != 1) return false;
  unsigned const phase = c.step_phase.load(std::memory_order_relaxed);
  c.step_phase.store(phase + 1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Acquire: what the last dump read happens before the step's writes.
  if (steps_closed.load(std::memory_order_acquire) == 0) return true;
  c.step_phase.store(phase + 2, std::memory_order_release);
  return false;
}

inline void end_unlocked_step() {
  thread_cache& c = my_cache;
  c.step_phase.store(c.step_phase.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Holds an unlocked step for a scope; `open` false means the lock is needed.
// Nothing inside a step may take a lock (the dump waits for the step while
// holding all of them).
class unlocked_step {
 public:
  unlocked_step() : open(begin_unlocked_step()) {}
  ~unlocked_step() {
    if (open) end_unlocked_step();
  }
  unlocked_step(unlocked_step const&) = delete;
  unlocked_step& operator=(unlocked_step const&) = delete;
  bool const open;
};

// True when `s` is alone in its ring; see above for the ordering. Callers look
// before they open a step (a shared string then costs no step): a string
// seen alone stays alone, and one that became alone meanwhile takes the lock.
inline bool alone_in_ring(str const* s, str*& ring_next) {
  return std::atomic_ref<str*>(ring_next).load(std::memory_order_acquire) == s;
}

// Closes the steps for the dump: after this no thread is inside one and none
// starts one until reopen_unlocked_steps. Caller holds every ring lock and
// the string lock.
void wait_out_unlocked_steps_nolock() {
  for (thread_cache* c = cache_list; c; c = c->next) {
    while (c->step_phase.load(std::memory_order_acquire) & 1) ring_lock_pause();
  }
}

void close_unlocked_steps() {
  steps_closed.fetch_add(1, std::memory_order_seq_cst);
  // Unregistered (a fork's child): the whole system's barrier, slower.
  if (call_membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) (void)call_membarrier(MEMBARRIER_CMD_GLOBAL);
}

void reopen_unlocked_steps() { steps_closed.fetch_sub(1, std::memory_order_seq_cst); }

[[maybe_unused]] int const unlocked_steps_opened = open_unlocked_steps();

}  // namespace

str_every_lock::str_every_lock() {
  close_unlocked_steps();
  hold_locks_for_fork();
  wait_out_unlocked_steps_nolock();
}

str_every_lock::~str_every_lock() {
  release_locks_after_fork();
  reopen_unlocked_steps();
}

namespace {

// A block of bin k from the calling thread's cache, which takes one for the
// caller and a batch from the shared list under the lock when it is empty.
// Null when the thread is ending (its cache is closed).
str_block* take_cached(int k, size_t size) {
  thread_cache& c = my_cache;
  if (str_block* b = c.free_list[k]) {
    c.free_list[k] = b->free_next;
    c.count[k].store(c.count[k].load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return b;
  }
  mutex& m = str_lock();
  m.lock("malloc", __LINE__);
  if (!list_cache_nolock(c)) {
    m.unlock("malloc", __LINE__);
    return nullptr;
  }
  str_block* b = get_cstring_static(static_cast<int64_t>(size), nullptr);
  int have = 0;
  for (int n = batch_size(k); have < n; ++have) {
    if (!bins[k].free_list) break;
    str_block* f = bins[k].free_list;
    bins[k].free_list = f->free_next;
    --bins[k].free_count;
    f->owner = nullptr;
    f->free_next = c.free_list[k];
    c.free_list[k] = f;
  }
  c.count[k].store(have, std::memory_order_relaxed);
  m.unlock("malloc", __LINE__);
  return b;
}

// Puts a block into the calling thread's cache, giving a batch back to the
// shared list when the cache holds too many; false when the block is not
// one the cache keeps (or the cache is closed).
bool put_cached(str_block* b) {
  if (b->flags & flag_system) return false;
  int k = str::find_bin(b->capacity);
  thread_cache& c = my_cache;
  if (k >= cached_bins || c.state != 1) return false;
  b->owner = nullptr;
  b->free_next = c.free_list[k];
  c.free_list[k] = b;
  int have = c.count[k].load(std::memory_order_relaxed) + 1;
  c.count[k].store(have, std::memory_order_relaxed);
  if (have > 2 * batch_size(k)) {
    mutex& m = str_lock();
    m.lock("free", __LINE__);
    give_back_nolock(c, k, batch_size(k));
    m.unlock("free", __LINE__);
  }
  return true;
}

// Bin of a request of `size` bytes when the caches serve it, else cached_bins.
int cached_bin(int64_t size) {
  return size <= str_bin_size(cached_bins - 1) ? str::find_bin(static_cast<int>(size)) : cached_bins;
}

}  // namespace

void* str_alloc(size_t size) {
  int k = size <= static_cast<size_t>(str_bin_size(cached_bins - 1))
              ? str::find_bin(static_cast<int>(size))
              : cached_bins;
  str_block* b = k < cached_bins ? take_cached(k, size) : nullptr;
  if (b) {
    b->capacity = str_bin_size(k);
  } else {
    mutex& m = str_lock();
    m.lock("malloc", __LINE__);
    b = get_cstring_static(
        size > static_cast<size_t>(INT64_MAX / 2) ? INT64_MAX / 2 : static_cast<int64_t>(size),
        nullptr);
    m.unlock("malloc", __LINE__);
  }
  b->free_next = nullptr;
  b->flags |= str_flag_exposed;
  b->owner = nullptr;
  return b->payload();
}

void str_dealloc(void* pointer) {
  if (!pointer) return;
  str_block* b = str_block::of_payload(pointer);
  if (put_cached(b)) return;
  mutex& m = str_lock();
  m.lock("free", __LINE__);
  release_cstring(b);
  m.unlock("free", __LINE__);
}

str_block* new_string_block(int64_t size) {
  if (size < 0) size = 0;
  int k = cached_bin(size);
  str_block* b = k < cached_bins ? take_cached(k, static_cast<size_t>(size)) : nullptr;
  if (b) {
    b->free_next = nullptr;
    b->capacity = str_bin_size(k);
    b->flags = 0;
    b->owner = nullptr;
    return b;
  }
  mutex& m = str_lock();
  m.lock("new_string_block", __LINE__);
  b = get_cstring_static(size, nullptr);
  m.unlock("new_string_block", __LINE__);
  return b;
}

void free_string_block(str_block* b) {
  if (put_cached(b)) return;
  mutex& m = str_lock();
  m.lock("free_string_block", __LINE__);
  release_cstring(b);
  m.unlock("free_string_block", __LINE__);
}

void str_mutex_set_debug(int on) { str_lock().set_debug(on); }

str_allocator_stats str_get_stats() {
  mutex& m = str_lock();
  m.lock("str_get_stats", __LINE__);
  str_allocator_stats s{};
  s.allocated_size = allocated_size;
  s.bytes_obtained = bytes_obtained;
  s.bytes_returned = bytes_returned;
  s.other_count = other_count;
  for (int k = 0; k < str_bin_count; ++k) {
    s.made_count[k] = bins[k].made_count;
    s.free_count[k] = bins[k].free_count;
  }
  for (thread_cache* c = cache_list; c; c = c->next) {
    for (int k = 0; k < cached_bins; ++k)
      s.free_count[k] += c->count[k].load(std::memory_order_relaxed);
  }
  m.unlock("str_get_stats", __LINE__);
  return s;
}

// ---- rings -------------------------------------------------------------------
//
// Every change of a ring's links, and of its block's owner, happens under the
// ring lock of its block (str_ring_guard); a string that moves from one ring
// to another holds both. A string alone in its ring is the only user of its
// block, so once that is seen under the lock the block may be written or
// given back without it.

unsigned char const* str::data() const { return block ? block->payload() + start : nullptr; }
unsigned char* str::payload() const { return block ? block->payload() : nullptr; }

void str::add_to_list(str const& other) {
  ring_next = other.ring_next;
  ring_prev = const_cast<str*>(&other);
  other.ring_next->ring_prev = this;
  std::atomic_ref<str*>(other.ring_next).store(this, std::memory_order_relaxed);
}

// Compression moves a ring whose views cover only a small part of a large
// block into a smaller block. It rewrites the fields of every ring member,
// which is only safe while no other thread exists: once the worker threads
// run, a member may be read on another thread without any lock, so rings are
// left where they are. (With one thread, the new block's ring lock need not
// be taken either.)
static void compress(str* s, str_block* b) {
  if (!single_threaded.load(std::memory_order_relaxed)) return;
  if (!b || (b->flags & (str_flag_exposed | flag_system))) return;
  int k = str::find_bin(b->capacity);
  if (k == 0) return;
  int limit = str::get_bin_size(k - 1);
  int lo = s->buffer_start(), hi = s->buffer_end();
  if (hi - lo > limit) return;
  str_internal::walk_limits(s, lo, hi, limit);
}

void str_internal::walk_limits(str* s, int lo, int hi, int limit) {
  int others = 0;
  for (str* m = s->ring_next; m != s; m = m->ring_next) {
    if (++others > 16) return;
    if (m->start < lo) lo = m->start;
    if (m->end > hi) hi = m->end;
    if (hi - lo > limit) return;
  }
  str_block* old_block = s->block;
  str_block* nb = new_string_block(hi - lo);
  nb->owner = s;
  std::memcpy(nb->payload(), old_block->payload() + lo, static_cast<size_t>(hi - lo));
  old_block->owner = nullptr;
  free_string_block(old_block);
  str* m = s;
  do {
    m->block = nb;
    m->start -= lo;
    m->end -= lo;
    m = m->ring_next;
  } while (m != s);
}

str_block* str_bin_all_blocks_nolock(int k) {
  return k >= 0 && k < str_bin_count ? bins[k].all_blocks : nullptr;
}

int str_internal::ring_limits_nolock(str const& s, int& lo, int& hi) {
  int count = 1;
  lo = s.start;
  hi = s.end;
  for (str const* m = s.ring_next; m != &s; m = m->ring_next) {
    ++count;
    if (m->start < lo) lo = m->start;
    if (m->end > hi) hi = m->end;
  }
  return count;
}

// Caller holds the ring lock; the string has a block and others share it.
void str::remove_from_list() {
  block->owner = ring_next;
  // The neighbour's ring_next last: it may be the survivor, whose thread
  // then takes the block over without the lock (see the unlocked steps).
  ring_next->ring_prev = ring_prev;
  std::atomic_ref<str*>(ring_prev->ring_next).store(ring_next, std::memory_order_release);
  str* follower = ring_next;
  str_block* b = block;
  ring_next = ring_prev = this;
  block = nullptr;
  compress(follower, b);
}

str_block* str::detach_locked() {
  str_block* drop = nullptr;
  if (block) {
    if (ring_next == this) {
      drop = block;
      drop->owner = nullptr;
      block = nullptr;
    } else {
      remove_from_list();
    }
  }
  start = end = 0;
  return drop;
}

void str::link_locked(str const& source) {
  if (source.block) {
    block = source.block;
    add_to_list(source);
  }
  start = source.start;
  end = source.end;
}

str::str(str const& other) : block(nullptr), ring_next(this), ring_prev(this), start(0), end(0) {
  if (!other.block) return;
  str_ring_guard guard(other.block);
  link_locked(other);
}

// Moving puts the new string in the place of the old one in its ring.
void str::take_over_locked(str& other) {
  if (!other.block) {
    start = end = 0;
    return;
  }
  block = other.block;
  start = other.start;
  end = other.end;
  if (other.ring_next == &other) {
    ring_next = ring_prev = this;
  } else {
    ring_next = other.ring_next;
    ring_prev = other.ring_prev;
    std::atomic_ref<str*>(ring_prev->ring_next).store(this, std::memory_order_relaxed);
    ring_next->ring_prev = this;
  }
  if (block->owner == &other) block->owner = this;
  other.block = nullptr;
  other.ring_next = other.ring_prev = &other;
  other.start = other.end = 0;
}

str::str(str&& other) noexcept
    : block(nullptr), ring_next(this), ring_prev(this), start(0), end(0) {
  if (!other.block) return;
  if (alone_in_ring(&other, other.ring_next)) {
    unlocked_step step;
    if (step.open) {
      take_over_locked(other);
      return;
    }
  }
  str_ring_guard guard(other.block);
  take_over_locked(other);
}

str& str::operator=(str const& other) {
  if (this == &other) return *this;
  if (block == other.block) {
    // The same ring, or both empty: only the view changes.
    start = other.start;
    end = other.end;
    return *this;
  }
  str_block* drop;
  {
    str_ring_guard guard(block, other.block);
    drop = detach_locked();
    link_locked(other);
  }
  if (drop) free_string_block(drop);
  return *this;
}

str& str::operator=(str&& other) noexcept {
  if (this == &other) return *this;
  if (!block && !other.block) {
    start = end = 0;
    return *this;
  }
  str_block* drop = nullptr;
  bool done = false;
  // Both alone (or without a block: never both here): no ring to relink.
  if ((!block || alone_in_ring(this, ring_next)) && (!other.block || alone_in_ring(&other, other.ring_next))) {
    unlocked_step step;
    if (step.open) {
      drop = detach_locked();
      take_over_locked(other);
      done = true;
    }
  }
  if (done) {
    if (drop) free_string_block(drop);
    return *this;
  }
  {
    str_ring_guard guard(block, other.block);
    if (block == other.block) {
      // Same ring: keep this member, drop the other (never the last one).
      start = other.start;
      end = other.end;
      drop = other.detach_locked();
    } else {
      drop = detach_locked();
      take_over_locked(other);
    }
  }
  if (drop) free_string_block(drop);
  return *this;
}

str::~str() {
  if (!block) return;
  str_block* drop = nullptr;
  if (alone_in_ring(this, ring_next)) {
    unlocked_step step;
    if (step.open) drop = detach_locked();
  }
  if (!drop) {
    str_ring_guard guard(block);
    drop = detach_locked();
  }
  if (drop) free_string_block(drop);
}

void str::clear() {
  if (block) {
    str_block* drop;
    {
      str_ring_guard guard(block);
      drop = detach_locked();
    }
    if (drop) free_string_block(drop);
  }
  start = end = 0;
}

// Makes this string (which has no block) the only member of a new block of
// `size` bytes and views all of them.
void str::take_block(int size) {
  if (size <= 0) return;
  str_block* nb = new_string_block(size);
  auto set_up = [&] {
    nb->owner = this;
    block = nb;
    start = 0;
    end = size;
  };
  // No other string knows the new block; only the dump could look at it.
  {
    unlocked_step step;
    if (step.open) {
      set_up();
      return;
    }
  }
  str_ring_guard guard(nb);
  set_up();
}

void str::writable(int n) {
  if (n < 0) n = 0;
  if (!block) {
    take_block(n);
    return;
  }
  str_block* old = block;
  bool alone = false;
  if (alone_in_ring(this, ring_next)) {
    unlocked_step step;
    alone = step.open;
    if (alone && end + n <= old->capacity) {
      end += n;
      return;
    }
  }
  if (!alone) {
    str_ring_guard guard(old);
    if (ring_next == this && end + n <= old->capacity) {
      end += n;
      return;
    }
  }
  // Copy the bytes to a new block first; the old one stays while this string
  // is in its ring, and shared bytes are never written.
  int len = end - start;
  str_block* nb = new_string_block(static_cast<int64_t>(len) + n);
  std::memcpy(nb->payload(), old->payload() + start, static_cast<size_t>(len));
  auto move_to_new_block = [&] {
    str_block* drop = detach_locked();
    nb->owner = this;
    block = nb;
    start = 0;
    end = len + n;
    return drop;
  };
  str_block* drop = nullptr;
  bool moved = false;
  if (alone) {
    // Still alone: only this thread could have let another string join.
    unlocked_step step;
    if (step.open) {
      drop = move_to_new_block();
      moved = true;
    }
  }
  if (!moved) {
    str_ring_guard guard(old, nb);
    drop = move_to_new_block();
  }
  if (drop) free_string_block(drop);
}

void str::assign_midstr(str const& source, int pos, int n) {
  if (pos < 0) {
    n += pos;
    pos = 0;
  }
  int const len = source.length();
  if (pos > len || n <= 0) {
    clear();
    return;
  }
  if (n > len - pos) n = len - pos;
  int const from = source.start + pos;
  if (block == source.block) {
    start = from;
    end = from + n;
    return;
  }
  str_block* drop;
  {
    str_ring_guard guard(block, source.block);
    drop = detach_locked();
    link_locked(source);
    start = from;
    end = from + n;
  }
  if (drop) free_string_block(drop);
}

str str::view_of(int from, int to) const {
  if (!block) return str();
  // The offsets are set under the lock too: the dump reads a ring's members.
  str r;
  {
    str_ring_guard guard(block);
    r.link_locked(*this);
    r.start = from;
    r.end = to;
  }
  return r;
}

int str::capacity() const { return block ? block->capacity : 0; }

int str::ring_size() const {
  if (!block) return 1;
  str_ring_guard guard(block);
  int n = 1;
  for (str* s = ring_next; s != this; s = s->ring_next) ++n;
  return n;
}

int str::is_exposed() const { return block && (block->flags & str_flag_exposed) ? 1 : 0; }

// ---- raw pointers ------------------------------------------------------------

char const* str::c_str() const {
  if (end == start) return "";
  str* self = const_cast<str*>(this);
  self->writable(1);
  self->end -= 1;
  block->payload()[end] = 0;
  block->flags |= str_flag_exposed;
  return reinterpret_cast<char const*>(block->payload() + start);
}

char* str::get_buffer() {
  if (!block) return reinterpret_cast<char*>(zero_area);
  writable(0);
  block->flags |= str_flag_exposed;
  return reinterpret_cast<char*>(block->payload() + start);
}

unsigned char const* str::get_bytes() const {
  if (!block) return zero_area;
  // The mark only matters to compression, which runs before the worker
  // threads exist; later the shared header is left alone.
  if (single_threaded.load(std::memory_order_relaxed)) block->flags |= str_flag_exposed;
  return block->payload() + start;
}

std::string_view str::view() const {
  if (end == start) return {};
  return {reinterpret_cast<char const*>(get_bytes()), static_cast<size_t>(end - start)};
}

}  // namespace vantrel

#if VANTREL_STR_ALLOC_NEW
// Every object and container node of the process lives in the string
// allocator's bins.
void* operator new(size_t n) { return vantrel::str_alloc(n); }
void* operator new[](size_t n) { return vantrel::str_alloc(n); }
void* operator new(size_t n, std::nothrow_t const&) noexcept { return vantrel::str_alloc(n); }
void* operator new[](size_t n, std::nothrow_t const&) noexcept { return vantrel::str_alloc(n); }
void operator delete(void* p) noexcept { vantrel::str_dealloc(p); }
void operator delete[](void* p) noexcept { vantrel::str_dealloc(p); }
void operator delete(void* p, size_t) noexcept { vantrel::str_dealloc(p); }
void operator delete[](void* p, size_t) noexcept { vantrel::str_dealloc(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { vantrel::str_dealloc(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { vantrel::str_dealloc(p); }
#endif
