// The built-in logo.
#include <gtest/gtest.h>

#include "server/branding.h"

namespace vantrel {
namespace {

TEST(server_branding, logo) {
  str const logo = get_builtin_logo();
  EXPECT_EQ(logo.leftstr(6), "GIF89a");
  EXPECT_EQ(logo[logo.length() - 1], 0x3B);  // the GIF trailer
  EXPECT_TRUE(logo.shares_buffer_with(get_builtin_logo()));
}

}  // namespace
}  // namespace vantrel
