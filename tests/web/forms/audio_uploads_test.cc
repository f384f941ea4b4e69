// Music on hold and system audio uploads: WAV files stored under their
// folders with their rows, refused uploads and names that leave their
// folder storing nothing, and the engine told to forget a cached file.
#include "web/forms/audio_uploads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/file.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/account_test_util.h"

namespace vantrel {
namespace {

using testing_web::s;

class audio_env : public testing_forms::forms_env {
 public:
  audio_env() { clear_soap_queues(); }
  ~audio_env() { clear_soap_queues(); }

  session& post(session::session_t type, std::map<str, str> const& fields) {
    str const id = testing_forms::add_session(
        type, {{"login_account", "admin"}, {"ip", "192.0.2.1"}, {"moh_name", "old"}});
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
    return get_session(id);
  }
  static std::string posted() {
    std::string out;
    for (str text = take_request_text(); !text.empty(); text = take_request_text()) out += s(text);
    return out;
  }
};

str wav_upload() { return str(testing_forms::wav_bytes()); }

TEST(web_forms_audio, music_on_hold) {
  struct check {
    char const* what;
    std::string upload;
    char const* file;
    bool row;           // a row is stored
    bool stored;        // audio_moh/<file> holds the upload
    char const* logged;
  };
  std::string const wav = s(wav_upload());
  std::vector<check> const cases = {
      {"wav upload", wav, "jazz.wav", true, true, "MoH: audio_moh/jazz.wav is has been created"},
      // Regression: a refused upload saved a row naming a file never written.
      {"not a wav", "plain text", "jazz.wav", false, false, "MoH: jazz.wav is not a wav file"},
      {"a folder in the name", wav, "../jazz.wav", false, false, "is no plain file name"},
      {"backslash", wav, "a\\jazz.wav", false, false, "is no plain file name"},
      {"no upload", "", "present.wav", true, false, "Please verify you have present.wav"},
  };
  for (check const& c : cases) {
    audio_env env;
    env.post(session::administrator, {{"savemoh", "1"},
                                      {"name", "Jazz"},
                                      {"type", "wav"},
                                      {"file", c.file},
                                      {"domain", ""},
                                      {"moh", "0"},
                                      {"upload", str(c.upload)}});
    EXPECT_EQ(tables::mohs.size(), c.row ? 1 : 0) << c.what;
    if (c.row) {
      int const row = tables::mohs.first_id();
      EXPECT_EQ(s(tables::mohs.get(row, "file")), c.file) << c.what;
      EXPECT_EQ(s(tables::mohs.get(row, "string")), std::string("wav:") + c.file) << c.what;
    }
    EXPECT_EQ(s(load_file(str("audio_moh/") + c.file, 1)) == c.upload && !c.upload.empty(),
              c.stored)
        << c.what;
    EXPECT_EQ(access("jazz.wav", F_OK), -1) << c.what;
    EXPECT_GE(testing_forms::log_count(c.logged), 1) << c.what;
  }
  // An existing row keeps its id; name and type are needed; not for domain
  // administrators.
  audio_env env;
  int const row = tables::mohs.create_row(true);
  env.post(session::admin, {{"savemoh", "1"}, {"name", "N"}, {"type", "wavein"},
                            {"moh", testing_rows::decimal(row)}});
  EXPECT_EQ(tables::mohs.size(), 1);
  EXPECT_EQ(s(tables::mohs.get(row, "string")), "wavein");
  env.post(session::admin, {{"savemoh", "1"}, {"name", ""}, {"type", "wav"}});
  env.post(session::domain, {{"savemoh", "1"}, {"name", "D"}, {"type", "wav"}});
  EXPECT_EQ(tables::mohs.size(), 1);
}

TEST(web_forms_audio, audio_files) {
  struct check {
    char const* what;
    char const* file;
    char const* name;
    bool wav;
    char const* path;  // where it is stored; empty: nothing stored, no row
  };
  std::vector<check> const cases = {
      {"a path", "audio_de/x.wav", "x", true, "audio_de/x.wav"},
      {"a plain file", "y.wav", "y", true, "audio_en/y.wav"},
      {"no file: the name", "", "hello", true, "audio_en/hello"},
      {"leaves the folder", "../x.wav", "x", true, ""},
      {"absolute", "/tmp/h72-x.wav", "x", true, ""},
      {"name leaves the folder", "", "..", true, ""},
      {"not a wav", "z.wav", "z", false, ""},
  };
  for (check const& c : cases) {
    audio_env env;
    str const upload = c.wav ? wav_upload() : str("plain text");
    env.post(session::administrator, {{"saveaudio", "1"},
                                      {"file", c.file},
                                      {"name", c.name},
                                      {"atype", "prompt"},
                                      {"desc", "d"},
                                      {"domain", ""},
                                      {"audio", "0"},
                                      {"upload", upload}});
    std::string const path = c.path;
    EXPECT_EQ(tables::audiofiles.size(), path.empty() ? 0 : 1) << c.what;
    if (!path.empty()) {
      int const row = tables::audiofiles.first_id();
      EXPECT_EQ(s(tables::audiofiles.get(row, "name")), path) << c.what;
      EXPECT_EQ(s(tables::audiofiles.get(row, "who")), "admin@192.0.2.1") << c.what;
      EXPECT_EQ(s(tables::audiofiles.get(row, "atype")), "prompt") << c.what;
      EXPECT_NE(s(tables::audiofiles.get(row, "date")), "") << c.what;
      EXPECT_EQ(load_file(str(c.path), 1), upload) << c.what;
    }
  }
  EXPECT_EQ(access("/tmp/h72-x.wav", F_OK), -1);
  // The audio language comes from the setting.
  audio_env env;
  ctrl_write_setting(setting::language_audio, str("fr"));
  env.post(session::administrator,
           {{"saveaudio", "1"}, {"name", "bonjour"}, {"upload", wav_upload()}});
  EXPECT_EQ(load_file(str("audio_fr/bonjour"), 1), wav_upload());
  ctrl_write_setting(setting::language_audio, str());
}

TEST(web_forms_audio, clear_wav_cache) {
  audio_env env;
  env.post(session::administrator, {{"clear_wavcache", "1"}, {"file", ""}});
  EXPECT_EQ(audio_env::posted(), "");
  EXPECT_EQ(testing_forms::log_count("Clearing  from the wav cache"), 1);
  env.post(session::administrator, {{"clear_wavcache", "1"}, {"file", "audio_moh/jazz.wav"}});
  std::string const sent = audio_env::posted();
  EXPECT_NE(sent.find("DeleteFile"), std::string::npos) << sent;
  EXPECT_NE(sent.find("audio_moh/jazz.wav"), std::string::npos) << sent;
  EXPECT_EQ(testing_forms::log_count("Clearing audio_moh/jazz.wav from the wav cache"), 1);
}

}  // namespace
}  // namespace vantrel
