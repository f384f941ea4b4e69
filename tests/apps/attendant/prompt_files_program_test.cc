// The prompt files: the rendering script (into an empty folder, then again
// as a no-op, then only what changed), every prompt and tone file name the
// code can ask for found in the rendered set for every language it offers
// (as 8000 Hz mono 16-bit WAV with sound in it), the tones' cadence and
// frequencies, and a server started on those folders listing both
// languages.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apps/attendant/prompts.h"
#include "config/config_document.h"
#include "config/prompts.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/timestamp.h"
#include "server/timezone.h"
#include "tests/server/program_util.h"

namespace vantrel::testing_program {
namespace {

std::string const prompts_dir = std::string(VANTREL_BINARY_DIR) + "/prompts";
std::string const script = std::string(VANTREL_SOURCE_DIR) + "/scripts/make-prompts.sh";
std::string const renderer = std::string(VANTREL_SOURCE_DIR) + "/scripts/render-prompts.py";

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

// ---- the names the code can ask for -------------------------------------------------------

// The string literals of a C++ source, comments left out (escapes stay as
// written; no name of a prompt holds one).
std::vector<std::string> string_literals(std::string const& text) {
  std::vector<std::string> out;
  size_t i = 0;
  size_t const n = text.size();
  while (i < n) {
    char const c = text[i];
    char const next = i + 1 < n ? text[i + 1] : '\0';
    if (c == '/' && next == '/') {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && next == '*') {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (c == '"' || c == '\'') {
      std::string literal;
      for (i++; i < n && text[i] != c && text[i] != '\n'; i++) {
        if (text[i] == '\\' && i + 1 < n) literal += text[i++];
        literal += text[i];
      }
      i++;
      if (c == '"') out.push_back(literal);
    } else {
      i++;
    }
  }
  return out;
}

// What the scan of the sources found: whole names ("$a/x.wav", "$m/x.wav",
// "audio_%s/x.wav") with a file that names them, and the beginnings of
// names completed at run time ("$a/bi_") with a file that builds them.
struct scanned_names {
  std::map<std::string, std::string> whole;
  std::map<std::string, std::string> built;
};

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '%';
}

void scan_literal(std::string const& literal, std::string const& file, scanned_names& found) {
  for (char const* prefix : {"$a/", "$t/", "$m/", "audio_%s/", "audio_moh/"}) {
    std::string const p(prefix);
    for (size_t at = literal.find(p); at != std::string::npos; at = literal.find(p, at + 1)) {
      size_t end = at + p.size();
      while (end < literal.size() && name_char(literal[end])) end++;
      std::string const name = literal.substr(at + p.size(), end - at - p.size());
      bool const wav = literal.compare(end, 4, ".wav") == 0;
      if (wav && !name.empty() && name.find('%') == std::string::npos) {
        found.whole.emplace(p + name + ".wav", file);
      } else {
        found.built.emplace(p + name, file);
      }
    }
  }
}

// Every .cc and .h of the libraries (not the tests, benchmarks, fuzz
// targets, scripts or build folders).
scanned_names scan_sources() {
  namespace fs = std::filesystem;
  scanned_names found;
  fs::path const root(VANTREL_SOURCE_DIR);
  std::set<std::string> const skipped = {"tests", "bench", "fuzz", "scripts", "cmake"};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string const relative = fs::relative(it->path(), root).string();
    std::string const top = relative.substr(0, relative.find('/'));
    if (it->is_directory() && it.depth() == 0 &&
        (skipped.count(top) || top.rfind("build", 0) == 0 || top[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    std::string const ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".cc" && ext != ".h")) continue;
    for (std::string const& literal : string_literals(read_file(it->path().string()))) {
      scan_literal(literal, relative, found);
    }
  }
  return found;
}

// The names completed at run time, each family with the code that
// completes it, called over everything it can say. A family the scan finds
// that is not here fails the check: its names would go unchecked.
std::map<std::string, std::string> const name_families = {
    {"$a/bi_", "numbers, digits, keys, times and dates: the builders of apps/attendant/prompts.h"},
    {"$a/bi_press_", "keys: press_digit_prompt, press_key_prompt"},
    {"$a/", "words an administrator configures: the optional prompts"},
    {"$a/%s", "words an administrator configures: the optional prompts"},
    {"$t/", "words an administrator configures: the optional prompts"},
    {"$m/", "music sources of the configuration: the default music"},
    {"audio_%s/%s", "the optional prompts of a language"},
    {"audio_moh/", "music an administrator uploads"},
};

void add_words(str const& sequence, std::set<std::string>& out) {
  std::string const text(sequence.view());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string const word = text.substr(at, end - at);
    if (!word.empty() && word.rfind("space", 0) != 0) out.insert(word);
    at = end + 1;
  }
}

// The words of the builders over everything they say, in both word orders.
std::set<std::string> built_names() {
  std::set<std::string> out;
  set_setting_defaults();
  read_timezones();
  for (char const* order : {"", "de"}) {
    ctrl_write_setting(setting::language_audio, str(order));
    for (int n = -30; n <= 2200; n++) add_words(say_number(n), out);
    for (int n : {9999, 10000, 21000, 99999, 100000, 123456, 999999, -999999})
      add_words(say_number(n), out);
    for (int h = 0; h < 24; h++) {
      for (int m = 0; m < 60; m++) {
        std::string const t = std::to_string(h) + ":" + std::to_string(m);
        for (char const* language : {"en", "de"})
          add_words(say_time(str(t.c_str()), str(language)), out);
      }
    }
    add_words(say_digits(str("0123456789*#+-.")), out);
    add_words(say_phone_number(str("+4930123456")), out);
    for (char const* amount : {"3.05", "12.50", ".5", "7.0000001"})
      add_words(say_decimal(str(amount)), out);
    // Every day of a year seen from its last day, the day before, the day
    // itself and one of the year before.
    str const zone("GMT");
    int64_t const now = get_time(zone, 2024, 12, 31, 12, 0, 0);
    for (int64_t when = get_time(zone, 2024, 1, 1, 9, 30, 0); when < now; when += 86400) {
      add_words(
          say_date_time(atimestamp(uint32_t(when)), atimestamp(uint32_t(now)), str("en"), zone),
          out);
    }
    add_words(
        say_date_time(atimestamp(uint32_t(now - 3600)), atimestamp(uint32_t(now)), str("en"), zone),
        out);
    add_words(say_date_time(atimestamp(uint32_t(now - 400 * 86400)), atimestamp(uint32_t(now)),
                            str("en"), zone),
              out);
  }
  ctrl_write_setting(setting::language_audio, str());
  for (int digit = 0; digit <= 9; digit++) add_words(press_digit_prompt(digit), out);
  for (char const* key : {"*", "#", "0", "5", "9"})
    add_words(press_key_prompt(str(key), str()), out);
  return out;
}

// Every file the code can ask for, as "audio_<language>/x.wav" for each
// language of the rendered set and "audio_moh/x.wav"; `problems` names the
// families the check does not know.
std::vector<std::string> gathered_files(std::vector<std::string> const& languages,
                                        std::string& problems) {
  scanned_names const found = scan_sources();
  for (auto const& [family, file] : found.built) {
    if (!name_families.count(family))
      problems += "a name built from \"" + family + "\" in " + file + "\n";
  }
  if (found.whole.size() < 200) problems += "the scan of the sources found too few names\n";
  std::set<std::string> words;
  for (auto const& [name, file] : found.whole) words.insert(name);
  std::set<std::string> const built = built_names();
  words.insert(built.begin(), built.end());
  for (char const* name : optional_prompt_names) words.insert("$a/" + std::string(name) + ".wav");
  words.insert("$m/" + std::string(get_moh_file(0).view()));
  std::set<std::string> files;
  for (std::string const& word : words) {
    size_t const slash = word.find('/');
    std::string const folder = word.substr(0, slash);
    std::string const file = word.substr(slash + 1);
    if (folder == "$m" || folder == "audio_moh") {
      files.insert("audio_moh/" + file);
    } else {
      // "$a", "$t", "audio_%s" and a named language: every language.
      for (std::string const& language : languages) files.insert("audio_" + language + "/" + file);
    }
  }
  return {files.begin(), files.end()};
}

// The languages of the rendered set: its "audio_<code>" folders but music.
std::vector<std::string> rendered_languages() {
  std::vector<std::string> out;
  for (auto const& entry : std::filesystem::directory_iterator(prompts_dir)) {
    std::string const name = entry.path().filename().string();
    if (entry.is_directory() && name.rfind("audio_", 0) == 0 && name != "audio_moh")
      out.push_back(name.substr(6));
  }
  std::sort(out.begin(), out.end());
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

std::vector<std::string> const& every_file() {
  static std::string problems;
  static std::vector<std::string> const files = gathered_files(rendered_languages(), problems);
  EXPECT_EQ(problems, "");
  return files;
}
TEST(prompt_files_program, the_script_renders_once_then_does_nothing) {
  if (!tools_present()) GTEST_SKIP() << "needs espeak-ng, sox and python3";
  testing_config::temp_workdir dir;
  // The scripts with two small tables of their own, as in the tree.
  ASSERT_EQ(
      system(("mkdir -p scripts/prompts && cp " + script + " " + renderer + " scripts/").c_str()),
      0);
  std::ofstream("scripts/prompts/en.txt") << "# test\nbi_1 one\nmb_and and\n";
  std::ofstream("scripts/prompts/de.txt") << "bi_1 eins\nmb_and und\n";
  std::string const out = dir.path + "/out";
  ASSERT_EQ(system(("scripts/make-prompts.sh " + out + " >/dev/null 2>&1").c_str()), 0);
  for (char const* file :
       {"audio_en/bi_1.wav", "audio_de/mb_and.wav", "audio_en/ringback.wav", "audio_de/busy.wav",
        "audio_moh/noise.wav", "audio_moh/mb_beep.wav", "audio_moh/bi_ced.wav", "audio_moh/moh.wav",
        "audio_moh/page_begin.wav", ".prompts-stamp"}) {
    EXPECT_TRUE(exists(out + "/" + file)) << file;
  }
  std::string const stamp = read_file(out + "/.prompts-stamp");
  int64_t const made = mtime_ns(out + "/audio_en/bi_1.wav");
  int64_t const made_de = mtime_ns(out + "/audio_de/bi_1.wav");
  ASSERT_EQ(system(("scripts/make-prompts.sh " + out).c_str()), 0);
  EXPECT_EQ(mtime_ns(out + "/audio_en/bi_1.wav"), made);
  EXPECT_EQ(read_file(out + "/.prompts-stamp"), stamp);

  // A changed table renders only what changed: a new name appears, a
  // changed sentence is spoken anew, a name that left the table goes, and
  // the rest stays as it was.
  std::ofstream("scripts/prompts/de.txt") << "bi_1 eins\nbi_2 zwei\n";
  std::ofstream("scripts/prompts/en.txt") << "# test\nbi_1 one!\nmb_and and\n";
  ASSERT_EQ(system(("scripts/make-prompts.sh " + out + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_TRUE(exists(out + "/audio_de/bi_2.wav"));
  EXPECT_FALSE(exists(out + "/audio_de/mb_and.wav"));
  EXPECT_EQ(mtime_ns(out + "/audio_de/bi_1.wav"), made_de);
  EXPECT_NE(mtime_ns(out + "/audio_en/bi_1.wav"), made);
  EXPECT_NE(read_file(out + "/.prompts-stamp"), stamp);
  // A name that leaves the folder stops the script before anything is
  // written, and no stamp is left.
  std::ofstream("scripts/prompts/de.txt") << "../evil eins\n";
  EXPECT_NE(system(("scripts/make-prompts.sh " + out + " 2>/dev/null").c_str()), 0);
  EXPECT_FALSE(exists(out + "/.prompts-stamp"));
  EXPECT_FALSE(exists(dir.path + "/evil.wav"));
  EXPECT_NE(system(("scripts/make-prompts.sh 2>/dev/null")), 0);
}

TEST(prompt_files_program, every_prompt_in_both_languages) {
  if (!tools_present()) GTEST_SKIP() << "needs espeak-ng, sox and python3";
  ASSERT_TRUE(exists(prompts_dir + "/.prompts-stamp")) << "the build renders " << prompts_dir;
  std::vector<std::string> const& files = every_file();
  ASSERT_GT(files.size(), 400u);
  // A name in the code without its sentence or tone fails here, all of
  // them in one list.
  std::string missing;
  for (std::string const& f : files) {
    if (!exists(prompts_dir + "/" + f)) missing += f + "\n";
  }
  ASSERT_EQ(missing, "") << "add a sentence to scripts/prompts/<language>.txt or a tone to "
                            "scripts/make-prompts.sh";
  std::string all;
  for (std::string const& f : files) all += " " + prompts_dir + "/" + f;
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
      {"audio_moh/bi_charge1.wav", "950", "on=0.15 off=0.00 950=1.00 other=0.00"},
      {"audio_moh/bi_charge3.wav", "950", "on=0.15 off=0.10 950=1.00 other=0.00"},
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
