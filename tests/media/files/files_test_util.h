#pragma once
// Helpers of the audio-file tests: little-endian fields, WAV contents built
// by hand, a FileWritten recorder and the reference tools.

#include <string>
#include <utility>
#include <vector>

#include "foundation/str.h"
#include "media/files/audio_thread.h"
#include "tests/media/audio_test_util.h"

namespace vantrel::test {

inline std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string le32(uint32_t v) {
  return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16));
}
inline uint32_t get_le32(std::string const& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(s.at(at + i));
  return v;
}
inline std::string chunk(std::string const& id, std::string const& body) {
  return id + le32(static_cast<uint32_t>(body.size())) + body;
}
inline std::string fmt_body(int code, int channels, int rate) {
  return le16(code) + le16(channels) + le32(static_cast<uint32_t>(rate)) +
         le32(static_cast<uint32_t>(rate * 2)) + le16(2) + le16(16);
}
// RIFF WAVE around the chunks, with the RIFF size they give.
inline std::string riff(std::string const& chunks) {
  return "RIFF" + le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}
inline str text(std::string const& s) { return str(s.data(), static_cast<int>(s.size())); }

// Records the FileWritten events of the audio-file thread.
struct file_written_recorder {
  static std::vector<std::pair<std::string, std::string>>& events() {
    static std::vector<std::pair<std::string, std::string>> e;
    return e;
  }
  static void record(str const& message, str const& name) {
    events().emplace_back(message.view(), name.view());
  }
  file_written_recorder() {
    events().clear();
    file_written_hook.install({.file_written = record});
  }
  ~file_written_recorder() { file_written_hook.reset(); }
};

// soxi's duration in seconds (-D) and its encoding line of a file.
inline double soxi_seconds(std::string const& path) {
  return std::strtod(run("soxi -D '" + path + "' 2>/dev/null").c_str(), nullptr);
}

}  // namespace vantrel::test
