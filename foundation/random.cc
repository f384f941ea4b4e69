// Random values from the kernel's generator.
#include "foundation/random.h"

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

[[noreturn]] void random_failed(int error) {
  str const message = str_format("random: the system random generator failed (%S); stopping",
                                 str::arg_cstr(strerror(error)));
  log_line(log_general, 0, message);
  // The log file is written by another thread; say it on standard error too.
  (void)!::write(2, message.c_str(), static_cast<size_t>(message.length()));
  (void)!::write(2, "\n", 1);
  abort();
}

// Reads `size` bytes from the kernel (retrying short reads and
// interruptions).
void kernel_fill(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t const got = getrandom(p + done, size - done, 0);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      random_failed(errno);
    }
  }
}

// The kernel's bytes read ahead for one thread: a busy registrar draws a
// few bytes several times per request (nonce, tag, jitter), and each
// getrandom is a system call. A byte handed out is cleared from the pool.
struct random_pool {
  static constexpr size_t size = 256;
  unsigned char bytes[size];
  size_t used = size;  // bytes[used..] are still unread
};

thread_local random_pool pool;

// A forked child starts with its parent's pool; it must not hand out the
// bytes the parent hands out too.
void forget_pool_in_child() { pool.used = random_pool::size; }

// Draws of at most this many bytes come from the pool.
constexpr size_t max_pooled_draw = 64;

}  // namespace

void random_fill(void* buffer, size_t size) {
  if (size > max_pooled_draw) {
    kernel_fill(buffer, size);
    return;
  }
  static bool const fork_hook = pthread_atfork(nullptr, nullptr, forget_pool_in_child) == 0;
  (void)fork_hook;
  if (random_pool::size - pool.used < size) {
    kernel_fill(pool.bytes, random_pool::size);
    pool.used = 0;
  }
  memcpy(buffer, pool.bytes + pool.used, size);
  memset(pool.bytes + pool.used, 0, size);
  pool.used += size;
}

uint32_t random_u32() {
  uint32_t v = 0;
  random_fill(&v, sizeof v);
  return v;
}

uint32_t random_below(uint32_t n) {
  if (n <= 1) return 0;
  // Values at or above the last whole multiple of n are drawn again, so
  // that every result is equally likely.
  uint32_t const limit = UINT32_MAX - UINT32_MAX % n;
  for (;;) {
    uint32_t const v = random_u32();
    if (v < limit) return v % n;
  }
}

int random_number() { return static_cast<int>(random_u32() & 0x7FFFFFFF); }

str random_bytes(int count) {
  if (count <= 0) return empty_str;
  str out(static_cast<unsigned char>(0), count);
  random_fill(out.get_buffer(), static_cast<size_t>(count));
  return out;
}

str random_string(int count) {
  static char const alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (count <= 0) return empty_str;
  str out(static_cast<unsigned char>(0), count);
  char* p = out.get_buffer();
  // Bytes below 252 (7 * 36) map evenly onto the alphabet; others are drawn
  // again.
  unsigned char pool[64];
  int used = static_cast<int>(sizeof pool);
  for (int i = 0; i < count;) {
    if (used == static_cast<int>(sizeof pool)) {
      random_fill(pool, sizeof pool);
      used = 0;
    }
    unsigned char b = pool[used++];
    if (b < 252) p[i++] = alphabet[b % 36];
  }
  return out;
}

unsigned random_range(unsigned low, unsigned high) { return low + random_u32() % (high - low); }

}  // namespace vantrel
