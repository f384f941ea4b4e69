// Branding texts and the built-in logo.
#include <gtest/gtest.h>

#include "server/branding.h"

namespace vantrel {
namespace {

TEST(server_branding, texts_and_logo) {
  EXPECT_EQ(get_brand_text(181), "pelkora");
  EXPECT_EQ(get_brand_text(185), "Pelkora");
  EXPECT_EQ(get_brand_text(186), "Pelkora");
  EXPECT_EQ(get_brand_text(180), "");
  EXPECT_EQ(get_brand_text(187), "");
  // The footer carries the copyright entity and the year as its third word.
  str const footer = get_brand_text(182);
  EXPECT_EQ(footer.word(1, ' '), "&copy;");
  EXPECT_EQ(footer.word(2, ' ').length(), 4);
  EXPECT_EQ(get_brand_text(183).leftstr(8), "https://");
  str const logo = get_builtin_logo();
  EXPECT_EQ(logo.leftstr(6), "GIF89a");
  EXPECT_EQ(logo[logo.length() - 1], 0x3B);  // the GIF trailer
  EXPECT_TRUE(logo.shares_buffer_with(get_builtin_logo()));
}

}  // namespace
}  // namespace vantrel
