// WAV rules: the headers we write, header reading and its warnings, the
// upload check, completion of recordings, joining, and what outside readers
// (soxi, python3's wave) make of our files.
#include "media/files/wav.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/file.h"
#include "media/codecs/g711.h"
#include "media/codecs/gsm0610.h"
#include "media/files/audio_thread.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/files/files_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using test::chunk;
using test::fmt_body;
using test::le16;
using test::le32;
using test::riff;
using test::text;

TEST(wav, headers_byte_for_byte) {
  std::string const pcm = "RIFF" + le32(0) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                          le32(8000) + le32(16000) + le16(2) + le16(16) + "data" + le32(0);
  std::string const ulaw = "RIFF" + le32(0) + "WAVEfmt " + le32(16) + le16(7) + le16(1) +
                           le32(8000) + le32(8000) + le16(1) + le16(8) + "data" + le32(0);
  std::string const gsm = "RIFF" + le32(0) + "WAVEfmt " + le32(20) + le16(49) + le16(1) +
                          le32(8000) + le32(1625) + le16(65) + le16(0) + le16(2) + le16(320) +
                          "fact" + le32(4) + le32(0) + "data" + le32(0);
  EXPECT_EQ(wav_header(wav_code_pcm), text(pcm));
  EXPECT_EQ(wav_header(wav_code_ulaw), text(ulaw));
  EXPECT_EQ(wav_header(wav_code_gsm), text(gsm));
  EXPECT_EQ(pcm.size(), 44u);
  EXPECT_EQ(gsm.size(), 60u);
  EXPECT_TRUE(wav_header(2).empty());
  EXPECT_TRUE(wav_header(wav_code_silence).empty());
  EXPECT_EQ(wav_le32(text("\xFF\xFF\xFF\xFF")), -1);
  EXPECT_EQ(wav_le32(text("\x01\x02")), 0x0201);
}

TEST(wav, header_reading) {
  log_capture log;
  struct header_case {
    char const* what;
    std::string content;
    bool found;
    int code, offset, length;
    int warnings;
  };
  std::string const data100(100, 'x');
  header_case const cases[] = {
      {"plain", riff(chunk("fmt ", fmt_body(1, 1, 8000)) + chunk("data", data100)), true, 1, 44,
       100, 0},
      {"data before fmt", riff(chunk("data", data100) + chunk("fmt ", fmt_body(7, 1, 8000))), true,
       7, 20, 100, 0},
      {"odd LIST first",
       riff(chunk("LIST", "abc") + std::string(1, '\0') + chunk("fmt ", fmt_body(1, 1, 8000)) +
            chunk("data", data100)),
       true, 1, 56, 100, 0},
      {"two channels, 16 kHz", riff(chunk("fmt ", fmt_body(1, 2, 16000)) + chunk("data", data100)),
       true, 1, 44, 100, 2},
      {"no fmt", riff(chunk("data", data100)), true, 0, 20, 100, 0},
      {"length beyond the file",
       riff(chunk("fmt ", fmt_body(1, 1, 8000))) + "data" + le32(5000) + "ab", true, 1, 44, 5000,
       0},
      {"negative size stops",
       riff(chunk("fmt ", fmt_body(1, 1, 8000))) + "LIST" + le32(0x80000000u) + chunk("data", "zz"),
       true, 1, 0, 0, 0},
      {"short", "RIFF" + le32(4) + "WAV", false, 0, 0, 0, 0},
      {"not RIFF", "RIFX" + le32(4) + "WAVE" + chunk("data", data100), false, 0, 0, 0, 0},
  };
  for (auto const& c : cases) {
    log.messages();
    clear_log();
    wav_info const info = read_wav_header(text(c.content), str("x.wav"));
    EXPECT_EQ(info.found, c.found) << c.what;
    EXPECT_EQ(info.code, c.code) << c.what;
    EXPECT_EQ(info.offset, c.offset) << c.what;
    EXPECT_EQ(info.length, c.length) << c.what;
    EXPECT_EQ(static_cast<int>(log.messages().size()), c.warnings) << c.what;
  }
  clear_log();
  (void)read_wav_header(text(riff(chunk("fmt ", fmt_body(1, 2, 8000)) + chunk("data", "ab"))),
                        str("two.wav"));
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"WAV: File two.wav has 2 channels (should be 1)"}));
  clear_log();
  (void)read_wav_header(text(riff(chunk("fmt ", fmt_body(1, 1, 16000)) + chunk("data", "ab"))),
                        str("wide.wav"));
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "WAV: File wide.wav has a sampling rate of 16000 (should be 8000)"}));
}

TEST(wav, upload_check) {
  struct upload_case {
    char const* what;
    std::string content;
    bool accepted;
  };
  std::string const data = chunk("data", std::string(10, 'x'));
  std::string fmt_short = "fmt " + le32(4) + le16(1) + le16(1);  // the rate reads as 0
  upload_case const cases[] = {
      {"PCM", riff(chunk("fmt ", fmt_body(1, 1, 8000)) + data), true},
      {"GSM", riff(chunk("fmt ", fmt_body(49, 1, 8000)) + data), true},
      {"no fmt", riff(data), true},
      {"µ-law", riff(chunk("fmt ", fmt_body(7, 1, 8000)) + data), false},
      {"16000 Hz", riff(chunk("fmt ", fmt_body(1, 1, 16000)) + data), false},
      {"stereo", riff(chunk("fmt ", fmt_body(1, 2, 8000)) + data), false},
      {"short fmt body", riff(fmt_short + data), false},
      {"short fmt at the end", riff(fmt_short), false},
      {"odd LIST before fmt",
       riff(chunk("LIST", "abc") + std::string(1, '\0') + chunk("fmt ", fmt_body(7, 1, 8000))),
       false},
      {"odd LIST before good fmt",
       riff(chunk("LIST", "abc") + std::string(1, '\0') + chunk("fmt ", fmt_body(1, 1, 8000))),
       true},
      {"not WAVE", "RIFF" + le32(4) + "AVI " + data, false},
      {"empty", "", false},
  };
  for (auto const& c : cases) EXPECT_EQ(is_wav_data(text(c.content)), c.accepted) << c.what;

  // A 12-byte upload that claims 2 GB is answered at once.
  std::string const lying = "RIFF" + le32(0x7FFFFFF0u) + "WAVE";
  EXPECT_TRUE(is_wav_data(text(lying)));
  // A chunk that claims to reach far beyond the content ends the walk too.
  EXPECT_TRUE(is_wav_data(text("RIFF" + le32(0x7FFFFFF0u) + "WAVE" + "junk" + le32(0x7FFFFF00u))));
}

// Writes a recording through the audio-file thread in one first-and-final
// append and returns the file.
std::string record(std::string const& path, int code, std::string const& data) {
  append_something(str(), str(path.c_str()), text(data), code, 1, 1, static_cast<int>(data.size()));
  run_audio_requests();
  return test::read_bytes(path);
}

TEST(wav, completed_recordings) {
  temp_folder dir;
  test::file_written_recorder events;
  std::string const pcm = record(dir.path + "/a.wav", wav_code_pcm, std::string(1001, '\x11'));
  ASSERT_EQ(pcm.size(), 44u + 1001 + 1);
  EXPECT_EQ(pcm.back(), '\0');  // pad byte
  EXPECT_EQ(test::get_le32(pcm, 4), 1038u);
  EXPECT_EQ(test::get_le32(pcm, 40), 1001u);

  std::string const gsm = record(dir.path + "/g.wav", wav_code_gsm, std::string(6500, '\x22'));
  ASSERT_EQ(gsm.size(), 60u + 6500);
  EXPECT_EQ(test::get_le32(gsm, 4), 6552u);
  EXPECT_EQ(test::get_le32(gsm, 48), 32000u);
  EXPECT_EQ(test::get_le32(gsm, 56), 6500u);

  std::string const ulaw = record(dir.path + "/u.wav", wav_code_ulaw, std::string(800, '\x33'));
  EXPECT_EQ(test::get_le32(ulaw, 4), 836u);
  EXPECT_EQ(test::get_le32(ulaw, 40), 800u);

  // Any other code: the bytes only.
  std::string const pdf = record(dir.path + "/f.pdf", 0, "%PDF-1.3 x");
  EXPECT_EQ(pdf, "%PDF-1.3 x");
  EXPECT_EQ(events.events().size(), 4u);
}

TEST(wav, joining) {
  temp_folder dir;
  log_capture log;
  std::string const a = dir.path + "/a.wav", b = dir.path + "/b.wav", p = dir.path + "/p.wav";
  record(a, wav_code_ulaw, std::string(800, '\x01'));
  record(b, wav_code_ulaw, std::string(1200, '\x02'));
  record(p, wav_code_pcm, std::string(400, '\x03'));

  std::string const out = dir.path + "/new/joined.wav";
  ASSERT_EQ(join_wav_files(str(out.c_str()), str(a.c_str()), str(b.c_str())), 1);
  std::string const joined = test::read_bytes(out);
  ASSERT_EQ(joined.size(), 2044u);
  EXPECT_EQ(test::get_le32(joined, 4), 2036u);
  EXPECT_EQ(test::get_le32(joined, 40), 2000u);
  EXPECT_EQ(joined.substr(0, 44), std::string(wav_header(wav_code_ulaw, 2000).view()));
  EXPECT_EQ(joined.substr(44, 800), std::string(800, '\x01'));
  EXPECT_EQ(joined.substr(844), std::string(1200, '\x02'));

  clear_log();
  EXPECT_EQ(join_wav_files(str((dir.path + "/x.wav").c_str()), str(a.c_str()), str(p.c_str())), 0);
  EXPECT_FALSE(file_exists(str((dir.path + "/x.wav").c_str())));
  EXPECT_EQ(log.count("Cannot append " + a + " to " + p + ": Different codec"), 1);

  int code = -1;
  str data;
  parse_wav(str("nothing"), code, data);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(data.empty());
  parse_wav(text(riff(chunk("data", "abcd") + chunk("fmt ", fmt_body(49, 1, 8000)))), code, data);
  EXPECT_EQ(code, 49);
  EXPECT_EQ(data, str("abcd"));
}

TEST(wav, outside_readers_agree_with_our_durations) {
  temp_folder dir;
  test::file_written_recorder events;
  struct file_case {
    int code;
    int bytes;
  };
  for (auto const& c :
       {file_case{wav_code_pcm, 16000 * 3 + 160}, file_case{wav_code_ulaw, 8000 * 2 + 400},
        file_case{wav_code_gsm, 65 * 75}}) {
    std::string const path = dir.path + "/f" + std::to_string(c.code) + ".wav";
    std::string data(static_cast<size_t>(c.bytes), '\0');
    if (c.code == wav_code_ulaw) data.assign(data.size(), '\xFF');
    if (c.code == wav_code_gsm) {
      // Silent WAV49 blocks made by our coder.
      gsm_encoder e;
      int16_t silence[320] = {};
      for (int i = 0; i < c.bytes / 65; i++)
        e.encode_wav49(silence, reinterpret_cast<uint8_t*>(&data[65 * i]));
    }
    record(path, c.code, data);
    int const ms = wav_duration_ms(c.code, c.bytes);
    EXPECT_NEAR(test::soxi_seconds(path), ms / 1000.0, 0.0005) << c.code;
    if (c.code == wav_code_pcm) {
      std::string const frames =
          test::run("python3 -c 'import wave; w = wave.open(\"" + path +
                    "\"); print(w.getnframes(), w.getframerate(), w.getnchannels())'");
      EXPECT_EQ(frames, std::to_string(c.bytes / 2) + " 8000 1\n");
      EXPECT_EQ(ms, c.bytes / 2 / 8);
    }
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// What a browser gets: a recording as 16-bit linear WAV, the samples
// decoded; a linear file or anything unknown as it is.
TEST(wav, as_pcm_for_browsers) {
  // A tone through the GSM coder (two blocks) and through µ-law.
  int16_t tone[4 * gsm_frame_samples];
  for (int i = 0; i < 4 * gsm_frame_samples; i++) tone[i] = static_cast<int16_t>((i % 40 - 20) * 500);
  std::string gsm_data;
  gsm_encoder encoder;
  for (int b = 0; b < 2; b++) {
    uint8_t block[gsm_wav49_block_bytes];
    encoder.encode_wav49(tone + b * 2 * gsm_frame_samples, block);
    gsm_data.append(reinterpret_cast<char const*>(block), sizeof block);
  }
  str const gsm_file = wav_header(wav_code_gsm, static_cast<int>(gsm_data.size())) + text(gsm_data);
  uint8_t codes[100];
  ulaw_compress(tone, 100, codes);
  str const ulaw_file = wav_header(wav_code_ulaw, 100) + text(std::string(reinterpret_cast<char*>(codes), 100));
  str const pcm_file = wav_header(wav_code_pcm, 4) + text("abcd");
  struct row {
    char const* what;
    str in;
    int code;       // of the answer
    int data_bytes; // of the answer
  } const rows[] = {
      {"gsm", gsm_file, wav_code_pcm, 4 * gsm_frame_samples * 2},
      {"ulaw", ulaw_file, wav_code_pcm, 200},
      {"pcm", pcm_file, wav_code_pcm, 4},
  };
  for (row const& r : rows) {
    str const out = wav_as_pcm(r.in);
    int code = 0;
    str data;
    parse_wav(out, code, data);
    EXPECT_EQ(code, r.code) << r.what;
    EXPECT_EQ(data.length(), r.data_bytes) << r.what;
  }
  // The µ-law samples come back as they were coded.
  int code = 0;
  str data;
  parse_wav(wav_as_pcm(ulaw_file), code, data);
  EXPECT_EQ(static_cast<int16_t>(static_cast<uint8_t>(data.view()[2]) |
                                 (static_cast<uint8_t>(data.view()[3]) << 8)),
            ulaw_expand_code(codes[1]));
  EXPECT_EQ(wav_as_pcm(pcm_file), pcm_file);
  EXPECT_EQ(wav_as_pcm(text("RIFF not a wave")), text("RIFF not a wave"));
}

}  // namespace
}  // namespace vantrel
