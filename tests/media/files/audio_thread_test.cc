// The audio-file thread and the read cache, on a temporary folder: shared
// loads, keeping and dropping entries, recordings in pieces, deletes,
// renames, and the failures that must not report a file as written.
#include "media/files/audio_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/file.h"
#include "media/files/audio_file.h"
#include "media/files/wav.h"
#include "server/startup.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/files/files_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

class audio_thread : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    flash_mode = 0;
    run_audio_requests();
    mutex_guard guard(read_cache_mutex, "test", __LINE__);
    read_caches.clear();
  }
  void TearDown() override { flash_mode = 0; }
  str path(std::string const& name) const { return str((dir.path + "/" + name).c_str()); }
  static int cached_count(str const& name) {
    mutex_guard guard(read_cache_mutex, "test", __LINE__);
    auto it = read_caches.find(name);
    return it == read_caches.end() ? -1000 : it->second.count;
  }

  temp_folder dir;
  log_capture log;
  test::file_written_recorder events;
};

TEST_F(audio_thread, two_opens_share_one_load) {
  str const prompt = path("prompt.wav");
  ASSERT_EQ(save_file(str("first content"), prompt), 1);
  read_open(prompt, 0);
  run_audio_requests();
  ASSERT_EQ(save_file(str("changed on disk"), prompt), 1);
  read_open(prompt, 0);  // served from the cache, not loaded again
  run_audio_requests();
  str content;
  ASSERT_TRUE(find_cached_content(prompt, content));
  EXPECT_EQ(content, str("first content"));
  EXPECT_EQ(cached_count(prompt), 2);
  EXPECT_EQ(get_audio_stat(), str("WAV cache: 1"));

  read_close(prompt);
  read_close(prompt);
  run_audio_requests();
  EXPECT_EQ(get_audio_stat(), str("WAV cache: 0"));
  EXPECT_FALSE(find_cached_content(prompt, content));

  // A file that cannot be read is cached empty.
  read_open(path("missing.wav"), 0);
  run_audio_requests();
  ASSERT_TRUE(find_cached_content(path("missing.wav"), content));
  EXPECT_TRUE(content.empty());
}

TEST_F(audio_thread, kept_entries_and_the_slow_file_system) {
  str const music = path("music.wav"), prompt = path("prompt.wav");
  ASSERT_EQ(save_file(str("m"), music), 1);
  ASSERT_EQ(save_file(str("p"), prompt), 1);
  read_open(music, 1);  // music on hold keeps its file
  read_open(prompt, 0);
  read_close(music);
  read_close(prompt);
  run_audio_requests();
  EXPECT_EQ(get_cache_filenames(), music);

  flash_mode = 1;
  read_open(prompt, 0);
  read_close(prompt);
  run_audio_requests();
  EXPECT_EQ(get_cache_filenames(), music + ", " + prompt);
  EXPECT_EQ(get_audio_stat(), str("WAV cache: 2"));

  // Unmatched closes only log; the count may go below zero.
  clear_log();
  read_close(path("never.wav"));
  read_close(prompt);
  run_audio_requests();
  EXPECT_EQ(log.count("audio: File " + dir.path + "/never.wav not found in the cache for closing"),
            1);
  EXPECT_EQ(cached_count(prompt), -1);

  // Writing, deleting or renaming a cached file drops the entry.
  append_something(str(), music, str("x"), 0, 1, 0, 1);
  run_audio_requests();
  EXPECT_EQ(get_cache_filenames(), prompt);
}

TEST_F(audio_thread, a_cached_file_is_shared_at_once_unless_requests_wait) {
  str const music = path("music.wav");
  ASSERT_EQ(save_file(str("old"), music), 1);
  read_open(music, 1);
  run_audio_requests();

  // Nothing waits: the reader is counted without a request for the thread.
  read_open(music, 1);
  EXPECT_EQ(audio_request_count(), 0);
  EXPECT_EQ(cached_count(music), 2);

  // A waiting drop of the entry comes first: the open after it loads the
  // file as it is now.
  ASSERT_EQ(save_file(str("new"), music), 1);
  delete_something(music, 1);
  read_open(music, 1);
  EXPECT_EQ(audio_request_count(), 2);
  run_audio_requests();
  str content;
  ASSERT_TRUE(find_cached_content(music, content));
  EXPECT_EQ(content, str("new"));
  EXPECT_EQ(cached_count(music), 1);
}

TEST_F(audio_thread, a_kept_file_missing_at_first_is_loaded_once_it_appears) {
  str const music = path("later.wav");
  read_open(music, 1);
  run_audio_requests();
  EXPECT_TRUE(file_cached(music));  // cached empty while its reader plays
  read_close(music);
  run_audio_requests();
  EXPECT_FALSE(file_cached(music));

  ASSERT_EQ(save_file(str("music"), music), 1);
  read_open(music, 1);
  run_audio_requests();
  str content;
  ASSERT_TRUE(find_cached_content(music, content));
  EXPECT_EQ(content, str("music"));
  read_close(music);
  run_audio_requests();
  EXPECT_TRUE(file_cached(music));  // now kept
}

TEST_F(audio_thread, recording_in_three_pieces) {
  str const rec = path("rec.wav");
  append_something(str(), rec, str('\x01', 1000), wav_code_ulaw, 1, 0, 1000);
  append_something(str(), rec, str('\x02', 1000), wav_code_ulaw, 0, 0, 2000);
  run_audio_requests();
  // Between the pieces the size fields are still 0.
  std::string partial = test::read_bytes(rec.c_str());
  EXPECT_EQ(test::get_le32(partial, 40), 0u);
  EXPECT_TRUE(events.events().empty());
  append_something(str("the message"), rec, str('\x03', 501), wav_code_ulaw, 0, 1, 2501);
  run_audio_requests();
  std::string const file = test::read_bytes(rec.c_str());
  ASSERT_EQ(file.size(), 44u + 2501 + 1);
  EXPECT_EQ(test::get_le32(file, 40), 2501u);
  EXPECT_EQ(test::get_le32(file, 4), 2501u + 36 + 1);
  EXPECT_EQ(file.substr(44, 1000), std::string(1000, '\x01'));
  EXPECT_EQ(file.substr(2044, 501), std::string(501, '\x03'));
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0], (std::pair<std::string, std::string>{"the message", rec.c_str()}));
  EXPECT_EQ(log.count_prefix("Media append " + dir.path +
                             "/rec.wav 1000 init=true final= codec=7 total=1000"),
            1);
}

TEST_F(audio_thread, delete_and_rename) {
  str const a = path("a.wav");
  ASSERT_EQ(save_file(str("aaa"), a), 1);
  read_open(a, 1);
  delete_something(a, 1);  // DeleteFile with Cache "true"
  run_audio_requests();
  EXPECT_TRUE(file_exists(a));
  EXPECT_EQ(get_audio_stat(), str("WAV cache: 0"));
  delete_something(a, 0);
  delete_something(path("none.wav"), 0);  // quietly
  run_audio_requests();
  EXPECT_FALSE(file_exists(a));

  str const b = path("b.wav");
  ASSERT_EQ(save_file(str("bbb"), b), 1);
  read_open(b, 1);
  write_file writer;
  writer.name = b;
  str const moved = path("new/folder/b.wav");
  change_filename(writer, moved);
  EXPECT_EQ(writer.name, moved);
  writer.name = str();
  run_audio_requests();
  EXPECT_FALSE(file_exists(b));
  EXPECT_EQ(load_file(moved), str("bbb"));
  EXPECT_EQ(get_audio_stat(), str("WAV cache: 0"));
}

TEST_F(audio_thread, failed_files_are_not_reported_written) {
  // A later piece to a file that does not exist: logged, nothing created.
  str const missing = path("missing.wav");
  append_something(str(), missing, str('\x01', 100), wav_code_ulaw, 0, 0, 100);
  run_audio_requests();
  EXPECT_FALSE(file_exists(missing));
  EXPECT_EQ(log.count("Could not append media to file " + dir.path + "/missing.wav"), 1);

  // A recording into a folder that cannot exist (a file is in its way):
  // neither piece can be written and no FileWritten goes out.
  ASSERT_EQ(save_file(str("x"), path("blocker")), 1);
  str const rec = path("blocker/rec.wav");
  append_something(str(), rec, str('\x01', 100), wav_code_ulaw, 1, 0, 100);
  append_something(str("m"), rec, str('\x01', 100), wav_code_ulaw, 0, 1, 200);
  run_audio_requests();
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(log.count("Media: File " + dir.path + "/blocker/rec.wav could not be written"), 1);
}

TEST_F(audio_thread, the_thread_serves_posters) {
  // The real thread: a poster only posts and later finds the content.
  std::thread worker([] { audio_func(); });
  str const prompt = path("t.wav");
  ASSERT_EQ(save_file(str("threaded"), prompt), 1);
  read_open(prompt, 0);
  str content;
  for (int i = 0; i < 500 && !find_cached_content(prompt, content); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(content, str("threaded"));
  read_close(prompt);
  for (int i = 0; i < 500 && find_cached_content(prompt, content); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(get_audio_stat(), str("WAV cache: 0"));
  stop_audio_thread();
  worker.join();
}

}  // namespace
}  // namespace vantrel
