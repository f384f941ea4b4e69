// The built-in branding texts.
#include "config/branding.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(config_branding, texts) {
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
}

}  // namespace
}  // namespace vantrel
