// The audio file reader and writer: silence files, playback speed, GSM
// blocks, the held-back start and end of recordings, limits, continued
// recordings, reading while a file loads, and the byte-swap path.
#include "media/files/audio_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file.h"
#include "media/codecs/g711.h"
#include "media/files/audio_thread.h"
#include "media/files/wav.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/files/files_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using test::text;

class audio_file : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    run_audio_requests();
    mutex_guard guard(read_cache_mutex, "test", __LINE__);
    read_caches.clear();
  }
  str path(std::string const& name) const { return str((dir.path + "/" + name).c_str()); }

  // A file written whole through the audio-file thread.
  str make_file(std::string const& name, int code, std::string const& data) {
    str const p = path(name);
    append_something(str(), p, text(data), code, 1, 1, static_cast<int>(data.size()));
    run_audio_requests();
    return p;
  }

  // A reader with the file loaded.
  static void open_loaded(read_file& r, str const& p) {
    r.open(p, 0);
    run_audio_requests();
    r.read_header();
  }

  // Records `seconds` of a tone in 10 ms chunks.
  static void record_tone(write_file& w, double seconds, double freq) {
    std::vector<int16_t> const tone = test::tone(static_cast<int>(seconds * 8000), freq, 10000);
    for (size_t i = 0; i + 80 <= tone.size(); i += 80) {
      w.write(str(tone.data() + i, 160));
    }
  }

  temp_folder dir;
  log_capture log;
  test::file_written_recorder events;
};

TEST_F(audio_file, silence_files) {
  read_file r;
  r.open(str("space20"), 0);
  EXPECT_TRUE(r.available());
  EXPECT_EQ(r.code, wav_code_silence);
  EXPECT_EQ(r.duration_ms(), 2000);
  int reads = 0;
  for (str s = r.read(160); !s.empty(); s = r.read(160)) {
    ASSERT_EQ(s, str('\0', 160));
    reads++;
  }
  EXPECT_EQ(reads, 200);
  EXPECT_EQ(audio_request_count(), 0);
  r.close();  // silence posts no close
  EXPECT_EQ(audio_request_count(), 0);

  // "space" and "space0" are ordinary file names.
  for (char const* name : {"space", "space0"}) {
    r.open(str(name), 0);
    EXPECT_FALSE(r.available()) << name;
    ASSERT_EQ(audio_request_count(), 1) << name;
    {
      mutex_guard guard(audio_request_mutex, "test", __LINE__);
      EXPECT_EQ(audio_requests.front().type, audio_request::open);
      EXPECT_EQ(audio_requests.front().name, str(name));
    }
    r.close();
    run_audio_requests();
  }

  clear_log();
  r.open(str(), 0);
  EXPECT_FALSE(r.is_open());
  EXPECT_EQ(log.count("Trying to open file without filename"), 1);
}

TEST_F(audio_file, playback_speed) {
  std::vector<int16_t> ramp(8000);
  for (int i = 0; i < 8000; i++) ramp[i] = static_cast<int16_t>(i);
  str const p =
      make_file("ramp.wav", wav_code_pcm, std::string(reinterpret_cast<char*>(ramp.data()), 16000));

  read_file r;
  open_loaded(r, p);
  r.set_step(2);
  int reads = 0;
  while (!r.read(160).empty()) reads++;
  EXPECT_EQ(reads, 50);  // half the time

  read_file back;
  open_loaded(back, p);
  for (int i = 0; i < 3; i++) (void)back.read(160);
  back.set_step(-1);
  EXPECT_EQ(test::samples_of(back.read(160))[0], 240);  // the chunk at the position, then back
  EXPECT_EQ(back.position, 320);
  (void)back.read(160);
  (void)back.read(160);
  (void)back.read(160);
  EXPECT_EQ(back.position, 0);
  EXPECT_EQ(back.step, 0);  // paused at the start
  EXPECT_EQ(back.read(160), str('\0', 160));
  EXPECT_EQ(back.position, 0);

  // Skip and rewind stay inside the data.
  back.skip(500);
  EXPECT_EQ(back.position, 8000);
  back.skip(5000);
  EXPECT_EQ(back.position, 16000);
  back.rewind();
  EXPECT_EQ(back.position, 0);
  EXPECT_EQ(back.duration_ms(), 1000);
}

TEST_F(audio_file, gsm_blocks) {
  // Two WAV49 blocks: 1280 bytes of samples, eight reads of 160.
  std::string blocks(130, '\0');
  gsm_encoder e;
  std::vector<int16_t> const tone = test::tone(640, 500, 8000);
  e.encode_wav49(tone.data(), reinterpret_cast<uint8_t*>(&blocks[0]));
  e.encode_wav49(tone.data() + 320, reinterpret_cast<uint8_t*>(&blocks[65]));
  str const p = make_file("g.wav", wav_code_gsm, blocks);
  read_file r;
  open_loaded(r, p);
  int reads = 0;
  std::vector<int16_t> decoded;
  for (str s = r.read(160); !s.empty(); s = r.read(160)) {
    reads++;
    auto v = test::samples_of(s);
    decoded.insert(decoded.end(), v.begin(), v.end());
  }
  EXPECT_EQ(reads, 8);
  EXPECT_EQ(r.duration_ms(), 80);
  // The same samples as our decoder gives for the blocks.
  gsm_decoder d;
  int16_t expected[640];
  d.decode_wav49(reinterpret_cast<uint8_t const*>(blocks.data()), expected);
  d.decode_wav49(reinterpret_cast<uint8_t const*>(blocks.data()) + 65, expected + 320);
  EXPECT_EQ(decoded, std::vector<int16_t>(expected, expected + 640));
  r.rewind();
  r.skip(50);
  EXPECT_EQ(r.position, 65);  // 40 ms steps
}

TEST_F(audio_file, ulaw_recording_loses_its_start_and_end) {
  write_file w;
  str const p = path("rec.wav");
  w.open(p, wav_code_ulaw, 0x7FFFFFFF / 100, 0);
  record_tone(w, 3.0, 440);
  w.close();
  EXPECT_FALSE(w.is_open());
  run_audio_requests();
  std::string const file = test::read_bytes(p.c_str());
  EXPECT_EQ(test::get_le32(file, 40), 22880u);
  EXPECT_NEAR(test::soxi_seconds(p.c_str()), 2.86, 0.0005);
  EXPECT_EQ(events.events().size(), 1u);

  // The reader gives the stored samples back.
  read_file r;
  open_loaded(r, p);
  EXPECT_EQ(r.duration_ms(), 2860);
  str const first = r.read(160);
  EXPECT_EQ(first, ulaw_expand(text(file.substr(44, 80))));
}

TEST_F(audio_file, limits_per_code) {
  for (int code : {wav_code_pcm, wav_code_ulaw, wav_code_gsm}) {
    write_file w;
    str const p = path("limit" + std::to_string(code) + ".wav");
    w.open(p, code, 1, 0);
    record_tone(w, 3.0, 440);
    EXPECT_EQ(w.units, 100) << code;
    w.close();
    run_audio_requests();
    read_file r;
    open_loaded(r, p);
    EXPECT_EQ(r.duration_ms(), 1000) << code;
  }
  // A limit of 0 records nothing.
  write_file none;
  none.open(path("none.wav"), wav_code_ulaw, 0, 0);
  record_tone(none, 1.0, 440);
  EXPECT_EQ(none.units, 0);
  none.close();
  run_audio_requests();
  EXPECT_EQ(test::get_le32(test::read_bytes(dir.path + "/none.wav"), 40), 0u);
}

TEST_F(audio_file, continued_recordings) {
  struct continue_case {
    int code;
    double first_seconds;  // GSM: gives an odd number of blocks
    double min_snr;
  };
  for (auto const& c :
       {continue_case{wav_code_ulaw, 1.0, 30}, continue_case{wav_code_gsm, 1.24, 20}}) {
    str const p = path("cont" + std::to_string(c.code) + ".wav");
    write_file w;
    w.open(p, c.code, 600, 1);
    EXPECT_EQ(w.first, 1);  // no file yet
    record_tone(w, c.first_seconds, 440);
    w.close();
    run_audio_requests();
    int const first_length = static_cast<int>(
        test::get_le32(test::read_bytes(p.c_str()), c.code == wav_code_gsm ? 56 : 40));
    if (c.code == wav_code_gsm) {
      EXPECT_EQ(first_length / 65 % 2, 1);
    }

    w.open(p, c.code, 600, 1);
    EXPECT_EQ(w.first, 0);  // continues the file
    record_tone(w, 2.0, 1000);
    w.close();
    run_audio_requests();

    std::string const file = test::read_bytes(p.c_str());
    int const header = c.code == wav_code_gsm ? 60 : 44;
    uint32_t const length = test::get_le32(file, header - 4);
    EXPECT_EQ(file.size(), header + length + (length & 1)) << c.code;
    EXPECT_GT(length, static_cast<uint32_t>(first_length)) << c.code;
    double const seconds = wav_duration_ms(c.code, static_cast<int>(length)) / 1000.0;
    EXPECT_NEAR(test::soxi_seconds(p.c_str()), seconds, 0.0005) << c.code;

    // sox decodes the second recording to its tone.
    std::string const raw = dir.path + "/cont.raw";
    int status = -1;
    test::run(
        "sox '" + std::string(p.c_str()) + "' -t raw -e signed-integer -b 16 " + raw + " 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    std::vector<int16_t> const all = test::samples_of(test::read_bytes(raw));
    int const start = wav_duration_ms(c.code, first_length) * 8;
    ASSERT_GT(all.size(), static_cast<size_t>(start + 8000));
    std::vector<int16_t> const second(all.begin() + start + 400, all.begin() + start + 8000);
    std::vector<int16_t> const reference = test::tone(8000, 1000, 10000);
    int const delay = test::best_delay(reference, second, 40);
    double const snr = test::snr_db(reference, second, delay, 0);
    EXPECT_GE(snr, c.min_snr) << c.code << " delay " << delay;
    RecordProperty("snr_" + std::to_string(c.code), std::to_string(snr));
  }
}

TEST_F(audio_file, reading_while_loading_gives_silence) {
  str const p = make_file("late.wav", wav_code_pcm, std::string(1600, '\x07'));
  read_file r;
  r.open(p, 0);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(r.read(160), str('\0', 160));  // the thread has not loaded it
  EXPECT_FALSE(r.available());
  run_audio_requests();
  EXPECT_EQ(r.read(160), str('\x07', 160));
  EXPECT_TRUE(r.available());

  // A file that is not WAV has no data.
  str const junk = path("junk.wav");
  ASSERT_EQ(save_file(str("not audio at all"), junk), 1);
  read_file j;
  open_loaded(j, junk);
  EXPECT_TRUE(j.read(160).empty());
  // A data chunk that claims more than the file holds ends where the bytes end.
  std::string const lying = test::riff(test::chunk("fmt ", test::fmt_body(1, 1, 8000))) + "data" +
                            test::le32(100000) + std::string(400, '\x09');
  ASSERT_EQ(save_file(text(lying), path("lying.wav")), 1);
  read_file l;
  open_loaded(l, path("lying.wav"));
  EXPECT_EQ(l.read(160), str('\x09', 160));
  EXPECT_EQ(l.read(160), str('\x09', 160));
  EXPECT_TRUE(l.read(160).empty());
}

TEST_F(audio_file, swapped_samples) {
  str const p =
      make_file("s.wav", wav_code_pcm, std::string("\x01\x02\x03\x04", 4) + std::string(156, '\0'));
  read_file r;
  r.swap = 1;  // as on a big-endian host
  open_loaded(r, p);
  str const s = r.read(160);
  EXPECT_EQ(s.leftstr(4), str("\x02\x01\x04\x03"));

  write_file w;
  w.swap = 1;
  str const out = path("sw.wav");
  w.open(out, wav_code_pcm, 10, 0);
  std::string chunk(160, '\0');
  chunk[0] = 0x11;
  chunk[1] = 0x22;
  for (int i = 0; i < 20; i++) w.write(text(chunk));
  w.close();
  run_audio_requests();
  std::string const file = test::read_bytes(out.c_str());
  ASSERT_GT(file.size(), 46u);
  EXPECT_EQ(file.substr(44, 2), std::string("\x22\x11"));
}

}  // namespace
}  // namespace vantrel
