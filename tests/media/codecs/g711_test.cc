// G.711: both µ-law tables against python3's audioop, the code conversions
// against spandsp, and PCMU and PCMA files of ours decoded by sox.
#include "media/codecs/g711.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/foundation/temp_folder.h"
#include "tests/media/audio_test_util.h"

extern "C" {
#include <spandsp.h>
}

namespace vantrel {
namespace {

using test::run;

TEST(g711, expansion_equals_audioop) {
  std::string const out =
      run("python3 -W ignore -c 'import audioop,sys\n"
          "b=audioop.ulaw2lin(bytes(range(256)),2)\n"
          "print(\" \".join(str(int.from_bytes(b[2*i:2*i+2],\"little\",signed=True)) for i in range(256)))'");
  std::istringstream in(out);
  for (int code = 0; code < 256; code++) {
    int expected = 0;
    ASSERT_TRUE(in >> expected) << "python3 audioop gave no value for " << code;
    EXPECT_EQ(ulaw_expand_code(static_cast<uint8_t>(code)), expected) << code;
  }
}

TEST(g711, compression_equals_audioop_of_the_sample_rounded_toward_zero) {
  // audioop shifts (rounds down); our coder divides by 4 toward zero, so
  // audioop is given each sample first rounded toward zero to a multiple of 4.
  std::string const hex =
      run("python3 -W ignore -c 'import audioop,array\n"
          "a=array.array(\"h\",[int(s/4)*4 for s in range(-32768,32768)])\n"
          "print(audioop.lin2ulaw(a.tobytes(),2).hex())'");
  ASSERT_GE(hex.size(), 2u * 65536);
  int mismatches = 0;
  for (int s = -32768; s < 32768; s++) {
    int const i = s + 32768;
    int const expected = static_cast<int>(std::strtol(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    if (ulaw_compress_sample(s) != expected && mismatches++ < 5) {
      ADD_FAILURE() << "sample " << s << ": " << int(ulaw_compress_sample(s)) << " != " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(g711, worked_values) {
  EXPECT_EQ(ulaw_compress_sample(4000), 0xAF);
  EXPECT_EQ(ulaw_expand_code(0xAF), 4092);
  EXPECT_EQ(ulaw_expand_code(0xFF), 0);
  EXPECT_EQ(ulaw_expand_code(0x7F), 0);
  EXPECT_EQ(ulaw_expand_code(0x80), 32124);
  EXPECT_EQ(ulaw_expand_code(0x00), -32124);
  EXPECT_EQ(ulaw_compress_sample(0), 0xFF);
  EXPECT_EQ(ulaw_code_to_alaw(0xFF), 0xD5);
  EXPECT_EQ(alaw_code_to_ulaw(0xD5), 0xFE);
  EXPECT_EQ(ulaw_expand_code(0xFE), 8);
  EXPECT_EQ(alaw_expand_code(0xD5), 8);
}

TEST(g711, code_conversions_equal_spandsp) {
  for (int code = 0; code < 256; code++) {
    EXPECT_EQ(ulaw_code_to_alaw(static_cast<uint8_t>(code)), ::ulaw_to_alaw(static_cast<uint8_t>(code))) << code;
    EXPECT_EQ(alaw_code_to_ulaw(static_cast<uint8_t>(code)), ::alaw_to_ulaw(static_cast<uint8_t>(code))) << code;
  }
  // A-law levels of ours agree with spandsp's A-law decoder too.
  for (int code = 0; code < 256; code++) {
    EXPECT_EQ(alaw_expand_code(static_cast<uint8_t>(code)), ::alaw_to_linear(static_cast<uint8_t>(code))) << code;
  }
}

TEST(g711, buffers) {
  str const samples = test::text_of({4000, 0, -4000, 32767, -32768});
  str const codes = ulaw_compress(samples + str("x"));  // the odd byte is ignored
  ASSERT_EQ(codes.length(), 5);
  EXPECT_EQ(test::samples_of(ulaw_expand(codes)), (std::vector<int16_t>{4092, 0, -4092, 32124, -32124}));
  EXPECT_EQ(alaw_to_ulaw(ulaw_to_alaw(str("\xFF", 1))), str("\xFE", 1));
  EXPECT_TRUE(ulaw_compress(str()).empty());
  EXPECT_TRUE(ulaw_expand(str()).empty());
}

TEST(g711, sox_decodes_our_files) {
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  std::string const sweep = dir.path + "/sweep.raw";
  int status = -1;
  run("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + sweep + " synth 3 sine 100-3800 gain -3 2>&1", &status);
  ASSERT_EQ(status, 0) << "sox could not make the sweep";
  std::vector<int16_t> const input = test::samples_of(test::read_bytes(sweep));
  ASSERT_EQ(input.size(), 24000u);
  str const ulaw = ulaw_compress(test::text_of(input));
  struct law_case {
    char const* type;
    str data;
  };
  for (auto const& c : {law_case{"ul", ulaw}, law_case{"al", ulaw_to_alaw(ulaw)}}) {
    std::string const file = dir.path + "/coded." + c.type;
    test::write_bytes(file, c.data.get_bytes(), static_cast<size_t>(c.data.length()));
    std::string const decoded = dir.path + "/decoded.raw";
    run(std::string("sox -t ") + c.type + " -r 8000 -c 1 " + file + " -t raw -e signed-integer -b 16 " +
            decoded + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << c.type;
    std::vector<int16_t> const output = test::samples_of(test::read_bytes(decoded));
    ASSERT_EQ(output.size(), input.size()) << c.type;
    EXPECT_GE(test::snr_db(input, output), 30.0) << c.type;
  }
}

}  // namespace
}  // namespace vantrel
