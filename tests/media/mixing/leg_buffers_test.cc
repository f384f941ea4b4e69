// The test legs' outgoing buffers, which the mixer's tests rely on: claiming the first free buffer, queueing at most 15 frames with
// timestamps 80 apart across the ring's wrap, refusing sources that own no
// buffer, and releasing the first buffer of a source.
#include "media/mixing/leg_buffers.h"

#include <gtest/gtest.h>

#include "media/codecs/codec_numbers.h"
#include "tests/fixtures/mixing_leg_buffers.h"

namespace vantrel {
namespace {

str frame_number(int i) { return str(std::to_string(i).c_str()); }

TEST(test_leg_buffers, claim_put_release) {
  basic_legs_clear();
  // Two sources take the leg's two buffers; a third finds none.
  basic_bind_outgoing_buffer(7, 7, source_conference);
  basic_bind_outgoing_buffer(7, 3, 1);
  basic_bind_outgoing_buffer(7, 4, 1);
  EXPECT_EQ(basic_leg_buffer(7, 0)->owner_kind, source_conference);
  EXPECT_EQ(basic_leg_buffer(7, 1)->owner_leg, 3);
  EXPECT_EQ(basic_queued_frames(7, 4, 1), -1);
  basic_push_frame(7, 4, 1, codec_linear, frame_number(0));
  EXPECT_EQ(basic_leg_buffer(7, 1)->queued(), 0);

  // 20 frames: 15 are kept, the rest dropped; after taking 10, ten more
  // wrap around the ring; timestamps run on 80 apart.
  for (int i = 0; i < 20; i++)
    basic_push_frame(7, 7, source_conference, codec_linear, frame_number(i));
  EXPECT_EQ(basic_queued_frames(7, 7, source_conference), 15);
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(basic_take_outgoing_frame(7, 7, source_conference), frame_number(i));
  for (int i = 15; i < 25; i++)
    basic_push_frame(7, 7, source_conference, codec_linear, frame_number(i));
  basic_outgoing_buffer const& b = *basic_leg_buffer(7, 0);
  EXPECT_EQ(b.queued(), 15);
  EXPECT_LT(b.write, b.read);
  for (int k = 1; k < 15; k++) {
    int const at = (b.read + k) & 15, before = (b.read + k - 1) & 15;
    EXPECT_EQ(b.timestamps[at] - b.timestamps[before], 80u) << k;
    EXPECT_EQ(b.codecs[at], codec_linear);
  }
  for (int i = 10; i < 25; i++)
    EXPECT_EQ(basic_take_outgoing_frame(7, 7, source_conference), frame_number(i));
  EXPECT_TRUE(basic_take_outgoing_frame(7, 7, source_conference).empty());

  // Releasing frees and empties only the source's buffer; the freed one is
  // the next claimed.
  basic_push_frame(7, 3, 1, codec_linear, frame_number(1));
  basic_release_outgoing_buffer(7, 7, source_conference);
  basic_release_outgoing_buffer(7, 7, source_conference);
  EXPECT_EQ(basic_leg_buffer(7, 0)->owner_leg, -1);
  EXPECT_EQ(basic_leg_buffer(7, 0)->owner_kind, -1);
  EXPECT_EQ(basic_queued_frames(7, 3, 1), 1);
  basic_bind_outgoing_buffer(7, 4, 1);
  EXPECT_EQ(basic_leg_buffer(7, 0)->owner_leg, 4);
  EXPECT_EQ(basic_leg_buffer(7, 0)->queued(), 0);

  // Ports outside 0..511 are ignored.
  basic_bind_outgoing_buffer(mixer_leg_count, 1, 1);
  basic_push_frame(-1, 1, 1, codec_linear, frame_number(1));
  EXPECT_EQ(basic_leg_buffer(mixer_leg_count, 0), nullptr);
  EXPECT_EQ(basic_queued_frames(-1, 1, 1), -1);
  basic_legs_clear();
}

}  // namespace
}  // namespace vantrel
