#include "foundation/random.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace vantrel {
namespace {

TEST(random_values, lengths_alphabet_and_spread) {
  EXPECT_TRUE(random_string(0).empty());
  EXPECT_TRUE(random_bytes(-1).empty());
  EXPECT_EQ(random_bytes(16).length(), 16);
  str s = random_string(4000);
  ASSERT_EQ(s.length(), 4000);
  int seen[36] = {};
  for (int i = 0; i < s.length(); ++i) {
    int c = s[i];
    int k = c >= 'a' ? c - 'a' + 10 : c - '0';
    ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << c;
    ++seen[k];
  }
  for (int k = 0; k < 36; ++k) EXPECT_GT(seen[k], 40) << k;  // ~111 expected each
  EXPECT_NE(random_bytes(16), random_bytes(16));
  for (int i = 0; i < 1000; ++i) {
    unsigned v = random_range(10, 13);
    ASSERT_TRUE(v >= 10 && v < 13);
    ASSERT_GE(random_number(), 0);
  }
}

TEST(random_values, below_stays_in_range_and_reaches_every_value) {
  EXPECT_EQ(random_below(0), 0u);
  EXPECT_EQ(random_below(1), 0u);
  int seen[7] = {};
  for (int i = 0; i < 7000; ++i) {
    uint32_t v = random_below(7);
    ASSERT_LT(v, 7u);
    ++seen[v];
  }
  for (int k = 0; k < 7; ++k) EXPECT_GT(seen[k], 700) << k;  // ~1000 expected each
  unsigned char a[32] = {};
  unsigned char b[32] = {};
  random_fill(a, sizeof a);
  random_fill(b, sizeof b);
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
}

// Small draws come from bytes read ahead for the thread: a forked child
// must not hand out the same bytes as its parent (two processes giving the
// same nonce or tag), and threads draw apart too.
TEST(random_values, a_forked_child_and_its_parent_draw_apart) {
  (void)random_u32();  // the pool is full now
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t const child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    str const drawn = random_bytes(16);
    _exit(write(fds[1], drawn.c_str(), 16) == 16 ? 0 : 1);
  }
  close(fds[1]);
  str const own = random_bytes(16);
  char got[16] = {};
  ssize_t const n = read(fds[0], got, sizeof got);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(n, 16);
  EXPECT_NE(std::string(got, 16), std::string(own.c_str(), 16));

  str other;
  std::thread([&] { other = random_bytes(16); }).join();
  EXPECT_NE(other, random_bytes(16));
}

// Makes every getrandom call of this process fail with `error`.
void break_getrandom(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    _exit(3);
  }
}

TEST(random_values_death, a_failing_generator_stops_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        break_getrandom(ENOSYS);
        (void)random_u32();
      },
      "random: the system random generator failed");
}

}  // namespace
}  // namespace vantrel
