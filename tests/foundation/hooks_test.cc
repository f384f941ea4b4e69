// Hook groups: the installed entry wins, a null entry falls back to the
// default, and with neither a call does nothing or gives an empty result.
#include "foundation/hooks.h"

#include <gtest/gtest.h>

#include "foundation/str.h"

namespace vantrel {
namespace {

struct sample_hooks {
  int (*number)(int) = nullptr;
  str (*text)(str const&) = nullptr;
  void (*step)() = nullptr;
};

int steps = 0;
int default_number(int n) { return n + 1; }
int owner_number(int n) { return n * 10; }
str owner_text(str const& s) { return s + str("!"); }
void owner_step() { steps++; }

TEST(hook_set, installed_default_and_absent_entries) {
  hook_set<sample_hooks> set{{.number = default_number}};
  EXPECT_EQ(call_hook(set, &sample_hooks::number, 4), 5);
  EXPECT_EQ(call_hook(set, &sample_hooks::text, str("a")), str());
  steps = 0;
  call_hook(set, &sample_hooks::step);
  EXPECT_EQ(steps, 0);
  EXPECT_TRUE(hook_present(set, &sample_hooks::number));
  EXPECT_FALSE(hook_present(set, &sample_hooks::step));

  // An owner installs its whole group; what it leaves null keeps the default.
  set.install({.text = owner_text, .step = owner_step});
  EXPECT_EQ(call_hook(set, &sample_hooks::number, 4), 5);
  EXPECT_EQ(call_hook(set, &sample_hooks::text, str("a")), str("a!"));
  call_hook(set, &sample_hooks::step);
  EXPECT_EQ(steps, 1);
  // A second install replaces the first whole.
  set.install({.number = owner_number});
  EXPECT_EQ(call_hook(set, &sample_hooks::number, 4), 40);
  EXPECT_EQ(call_hook(set, &sample_hooks::text, str("a")), str());
  EXPECT_EQ(hook_function(set, &sample_hooks::number), &owner_number);

  set.reset();
  EXPECT_EQ(call_hook(set, &sample_hooks::number, 4), 5);
}

}  // namespace
}  // namespace vantrel
