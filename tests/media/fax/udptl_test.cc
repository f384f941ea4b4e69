#include "media/fax/udptl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/media/fax/fax_test_util.h"

namespace vantrel {
namespace {

using fax_test::bytes;
using fax_test::text;

// Length determinants: one byte below 128, two bytes 10xxxxxx below 16384;
// a fragmented (11xxxxxx) or cut one fails.
TEST(udptl_framing, length_determinants) {
  struct row {
    std::string in;
    int value;
    int used;
  } const rows[] = {
      {std::string(1, '\0'), 0, 1},          {"\x7F", 127, 1},      {std::string("\x80\x80", 2), 128, 2},
      {"\x80\xC8", 200, 2},    {"\xBF\xFF", 16383, 2}, {"\xC1\x00", -1, 0},
      {"\x80", -1, 0},         {"", -1, 0},
  };
  for (auto const& r : rows) {
    int pos = 0;
    EXPECT_EQ(read_length_determinant(bytes(r.in), pos), r.value) << r.value;
    if (r.value >= 0) {
      EXPECT_EQ(pos, r.used);
      str out;
      write_length_determinant(out, r.value);
      EXPECT_EQ(text(out), r.in);
    }
  }
}

// Packets as peers send them: redundancy with 0 to 7 secondaries, a long
// primary with a two-byte length, forward error correction (primary only),
// more than 7 secondaries (not read, also with a count of 128 or more), and
// truncations at every part.
TEST(udptl_framing, packets) {
  std::string const long_ifp = std::string("\xC0\x01\x80\x00\xC3", 5) + std::string(195, 'x');
  ASSERT_EQ(long_ifp.size(), 200u);
  struct row {
    char const* name;
    std::string in;
    int ok;
    int seq;
    std::string primary;
    std::vector<std::string> secondaries;  // secondary 1 first
    int count;
  } const rows[] = {
      {"no secondaries", std::string("\x00\x05\x01\x06\x00\x00", 6), 1, 5, "\x06", {}, 0},
      {"two secondaries", std::string("\x01\x02\x01\x06\x00\x02\x01\x04\x01\x02", 10), 1, 258,
       "\x06", {"\x04", "\x02"}, 2},
      {"200-byte primary", std::string("\x00\x09\x80\xC8", 4) + long_ifp + std::string("\x00\x00", 2),
       1, 9, long_ifp, {}, 0},
      {"forward error correction", std::string("\x00\x07\x01\x06\x80\x01\x01\x00", 8), 1, 7, "\x06",
       {}, 0},
      {"eight secondaries", std::string("\x00\x10\x01\x06\x00\x08", 6) + std::string(16, '\x01'), 1,
       16, "\x06", {}, 8},
      // A count byte of 128 or more is a count, not a two-byte length: the
      // packet is split (and then ignored) however little follows it.
      {"count 128", std::string("\x00\x11\x01\x06\x00\x80", 6), 1, 17, "\x06", {}, 128},
      {"count 200, bytes after", std::string("\x00\x12\x01\x06\x00\xC8\x01\x02", 8), 1, 18, "\x06", {}, 200},
      {"count 255", std::string("\x00\x13\x01\x06\x00\xFF", 6), 1, 19, "\x06", {}, 255},
      {"short", std::string("\x00\x01", 2), 0, 0, "", {}, 0},
      {"primary cut", std::string("\x00\x01\x05\x06\x06", 5), 0, 0, "", {}, 0},
      {"recovery missing", std::string("\x00\x01\x01\x06", 4), 0, 0, "", {}, 0},
      {"count missing", std::string("\x00\x01\x01\x06\x00", 5), 0, 0, "", {}, 0},
      {"secondary cut", std::string("\x00\x01\x01\x06\x00\x02\x01\x04\x03\x02", 10), 0, 0, "", {}, 0},
  };
  for (auto const& r : rows) {
    udptl_packet p;
    str error;
    ASSERT_EQ(parse_udptl_packet(bytes(r.in), p, error), r.ok) << r.name;
    if (!r.ok) {
      EXPECT_FALSE(error.empty()) << r.name;
      continue;
    }
    EXPECT_EQ(p.seq, r.seq) << r.name;
    EXPECT_EQ(text(p.primary), r.primary) << r.name;
    EXPECT_EQ(p.secondary_count, r.count) << r.name;
    std::vector<std::string> got;
    for (str const& s : p.secondaries) got.push_back(text(s));
    EXPECT_EQ(got, r.secondaries) << r.name;
  }
}

TEST(udptl_framing, build_reads_back) {
  std::string const long_ifp(300, 'y');
  str const packet = build_udptl_packet(0xBEEF, bytes(long_ifp), {bytes("\x06"), bytes(std::string(2, '\0'))});
  udptl_packet p;
  str error;
  ASSERT_TRUE(parse_udptl_packet(packet, p, error));
  EXPECT_EQ(p.seq, 0xBEEF);
  EXPECT_EQ(text(p.primary), long_ifp);
  ASSERT_EQ(p.secondaries.size(), 2u);
  EXPECT_EQ(text(p.secondaries[0]), "\x06");
  EXPECT_EQ(text(p.secondaries[1]), std::string(2, '\0'));
}

// Fields of data IFPs: frame ends without data (bit 7 clear), data with a
// 16-bit length - 1, and cut fields.
TEST(udptl_framing, data_ifp_fields) {
  struct row {
    char const* name;
    std::string in;
    int ok;
    std::vector<std::pair<int, std::string>> fields;
  } const rows[] = {
      {"FCS OK without data", std::string("\xC0\x01\x20", 3), 1, {{2, ""}}},
      {"data then FCS OK with signal end", std::string("\xC0\x02\x80\x00\x01\xFF\xC8\x40", 8), 1,
       {{0, "\xFF\xC8"}, {4, ""}}},
      {"T.4 data of 300 bytes", std::string("\xC8\x01\xE0\x01\x2B", 5) + std::string(300, 'z'), 1,
       {{6, std::string(300, 'z')}}},
      {"T.4 signal end without data", std::string("\xC8\x01\x70", 3), 1, {{7, ""}}},
      {"count cut", std::string("\xC0", 1), 0, {}},
      {"field missing", std::string("\xC0\x02\x20", 3), 0, {}},
      {"length cut", std::string("\xC0\x01\x80\x00", 4), 0, {}},
      {"data cut", std::string("\xC0\x01\x80\x00\x05\x01", 6), 0, {}},
  };
  for (auto const& r : rows) {
    std::vector<ifp_field> fields;
    str error;
    ASSERT_EQ(parse_ifp_fields(bytes(r.in), fields, error), r.ok) << r.name;
    if (!r.ok) continue;
    std::vector<std::pair<int, std::string>> got;
    for (auto const& f : fields) got.emplace_back(f.type, text(f.data));
    EXPECT_EQ(got, r.fields) << r.name;
  }
}

}  // namespace
}  // namespace vantrel
