// The prompt files: the rendering script (into an empty folder, then again
// as a no-op), every prompt the attendant and the mailbox play in both
// languages as 8000 Hz mono 16-bit WAV with sound in it, the tones' cadence
// and frequencies, and a server started on those folders listing both
// languages.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/server/program_util.h"

namespace vantrel::testing_program {
namespace {

std::string const prompts_dir = std::string(VANTREL_BINARY_DIR) + "/prompts";
std::string const script = std::string(VANTREL_SOURCE_DIR) + "/scripts/make-prompts.sh";

bool tools_present() {
  return system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1 && "
                "command -v soxi >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") == 0;
}

int64_t mtime_ns(std::string const& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool exists(std::string const& path) { return access(path.c_str(), R_OK) == 0; }

// The file paths of every prompt name of the list, in each folder it is
// played from.
std::vector<std::string> listed_files() {
  std::vector<std::string> out;
  std::ifstream in(std::string(VANTREL_TEST_DATA) + "/apps/prompt_names.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string const file = line.substr(3);
    if (line.rfind("$m/", 0) == 0) {
      out.push_back("audio_moh/" + file);
    } else {
      for (char const* language : {"en", "de"}) out.push_back(std::string("audio_") + language + "/" + file);
    }
  }
  return out;
}

// The RMS of the samples of a 16-bit PCM WAV file (0 for anything else).
double wav_rms(std::string const& path) {
  std::string const data = read_file(path);
  size_t pos = 12;
  while (pos + 8 <= data.size()) {
    uint32_t size = 0;
    std::memcpy(&size, data.data() + pos + 4, 4);
    if (data.compare(pos, 4, "data") == 0) {
      size_t const n = std::min<size_t>(size, data.size() - pos - 8) / 2;
      if (n == 0) return 0;
      double sum = 0;
      for (size_t i = 0; i < n; ++i) {
        int16_t x;
        std::memcpy(&x, data.data() + pos + 8 + 2 * i, 2);
        sum += double(x) * double(x);
      }
      return std::sqrt(sum / double(n)) / 32768.0;
    }
    pos += 8 + size + (size & 1);
  }
  return 0;
}

TEST(prompt_files_program, the_script_renders_once_then_does_nothing) {
  if (!tools_present()) GTEST_SKIP() << "needs espeak-ng, sox and python3";
  testing_config::temp_workdir dir;
  // The script with two small tables of its own, as in the tree.
  ASSERT_EQ(system(("mkdir -p scripts/prompts && cp " + script + " scripts/").c_str()), 0);
  std::ofstream("scripts/prompts/en.txt") << "# test\nbi_1 one\nmb_and and\n";
  std::ofstream("scripts/prompts/de.txt") << "bi_1 eins\nmb_and und\n";
  std::string const out = dir.path + "/out";
  ASSERT_EQ(system(("scripts/make-prompts.sh " + out + " 2>&1").c_str()), 0);
  for (char const* file : {"audio_en/bi_1.wav", "audio_de/mb_and.wav", "audio_en/ringback.wav",
                           "audio_de/busy.wav", "audio_moh/noise.wav", "audio_moh/mb_beep.wav",
                           "audio_moh/bi_ced.wav", ".prompts-stamp"}) {
    EXPECT_TRUE(exists(out + "/" + file)) << file;
  }
  std::string const stamp = read_file(out + "/.prompts-stamp");
  int64_t const made = mtime_ns(out + "/audio_en/bi_1.wav");
  ASSERT_EQ(system(("scripts/make-prompts.sh " + out).c_str()), 0);
  EXPECT_EQ(mtime_ns(out + "/audio_en/bi_1.wav"), made);
  EXPECT_EQ(read_file(out + "/.prompts-stamp"), stamp);

  // A changed table renders again; a name that leaves the folder stops the
  // script before anything is written, and no stamp is left.
  std::ofstream("scripts/prompts/de.txt") << "bi_1 eins\nmb_and und\nbi_2 zwei\n";
  ASSERT_EQ(system(("scripts/make-prompts.sh " + out).c_str()), 0);
  EXPECT_TRUE(exists(out + "/audio_de/bi_2.wav"));
  EXPECT_NE(read_file(out + "/.prompts-stamp"), stamp);
  std::ofstream("scripts/prompts/de.txt") << "../evil eins\n";
  EXPECT_NE(system(("scripts/make-prompts.sh " + out + " 2>/dev/null").c_str()), 0);
  EXPECT_FALSE(exists(out + "/.prompts-stamp"));
  EXPECT_FALSE(exists(dir.path + "/evil.wav"));
  EXPECT_NE(system(("scripts/make-prompts.sh 2>/dev/null")), 0);
}

TEST(prompt_files_program, every_prompt_in_both_languages) {
  if (!tools_present()) GTEST_SKIP() << "needs espeak-ng, sox and python3";
  ASSERT_TRUE(exists(prompts_dir + "/.prompts-stamp")) << "the build renders " << prompts_dir;
  std::vector<std::string> const files = listed_files();
  ASSERT_GT(files.size(), 400u);
  std::string all;
  for (std::string const& f : files) {
    EXPECT_TRUE(exists(prompts_dir + "/" + f)) << f;
    all += " " + prompts_dir + "/" + f;
  }
  // soxi reads every file's format.
  for (char const* option : {"-r", "-c", "-b"}) {
    std::string const values = run(std::string("soxi ") + option + all + " 2>&1");
    std::string const want = option[1] == 'r' ? "8000" : option[1] == 'c' ? "1" : "16";
    size_t lines = 0;
    std::istringstream in(values);
    for (std::string v; std::getline(in, v); ++lines) EXPECT_EQ(v, want) << option;
    EXPECT_EQ(lines, files.size()) << option;
  }
  // Speech is not silence: sox's RMS of a few, ours of every one.
  for (char const* f : {"audio_en/bi_7.wav", "audio_de/bi_7.wav", "audio_en/mb_you_have.wav",
                        "audio_de/aa_welcome_auto.wav"}) {
    std::string const stat = run("sox " + prompts_dir + "/" + f + " -n stat 2>&1");
    size_t const at = stat.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    double const rms = std::atof(stat.c_str() + at + 18);
    EXPECT_GT(rms, 0.03) << f;
    EXPECT_NEAR(wav_rms(prompts_dir + "/" + f), rms, 0.01) << f;
  }
  for (std::string const& f : files) {
    if (f.find("audio_moh/noise") == 0) continue;
    EXPECT_GT(wav_rms(prompts_dir + "/" + f), 0.03) << f;
  }
}

TEST(prompt_files_program, tones_have_their_cadence_and_frequencies) {
  if (!tools_present()) GTEST_SKIP() << "needs espeak-ng, sox and python3";
  struct row {
    char const* file;
    char const* frequencies;
    char const* measured;
  } const rows[] = {
      {"audio_en/ringback.wav", "440 480", "on=2.00 off=4.00 440=0.50 480=0.50 other=0.00"},
      {"audio_en/busy.wav", "480 620", "on=0.50 off=0.50 480=0.50 620=0.50 other=0.00"},
      {"audio_de/ringback.wav", "425", "on=1.00 off=4.00 425=1.00 other=0.00"},
      {"audio_de/busy.wav", "425", "on=0.48 off=0.48 425=1.00 other=0.00"},
      {"audio_moh/bi_ced.wav", "2100", "on=3.00 off=0.00 2100=1.00 other=0.00"},
      {"audio_moh/mb_beep.wav", "1000", "on=0.25 off=0.00 1000=1.00 other=0.00"},
  };
  for (row const& r : rows) {
    std::string const got = run("python3 " + std::string(VANTREL_TEST_DATA) + "/apps/tone_check.py " +
                                prompts_dir + "/" + r.file + " " + r.frequencies + " 2>&1");
    EXPECT_EQ(got, std::string(r.measured) + "\n") << r.file;
  }
}

TEST(prompt_files_program, a_server_on_the_folders_lists_both_languages) {
  if (!usable() || !tools_present() || system("curl --version >/dev/null 2>&1") != 0 ||
      system("jq --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, ip, ss, curl, jq and the prompt tools";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  ASSERT_EQ(system(("cp -r " + prompts_dir + "/audio_en " + prompts_dir + "/audio_de " + prompts_dir +
                    "/audio_moh " + f.dir + "/")
                       .c_str()),
            0);
  std::string const jar = f.base.path + "/admin.jar";
  std::string const body = f.base.path + "/config.json";
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    std::string const url = "http://127.0.0.1:8080";
    run("timeout 30 " + f.ns.exec() + "sh -c 'curl -s -m 10 -c " + jar + " -b " + jar +
        " -o /dev/null " + url + "/login.htm; curl -s -m 10 -c " + jar + " -b " + jar +
        " -o /dev/null --data \"login=1&login_account=admin&login_password=\" " + url +
        "/login.htm; curl -s -m 10 -b " + jar + " -o " + body + " " + url + "/rest/system/config'");
    server.stop(SIGTERM);
  }
  EXPECT_EQ(run("jq -r '.languages_audio, .languages_tones' " + body + " 2>&1"), "de en\nde en\n")
      << read_file(body);
}

}  // namespace
}  // namespace vantrel::testing_program
