// Frames arbitrary bytes as a message stream, whole and cut in two at a
// position taken from the first byte; both must give the same messages.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/framing.h"

using vantrel::frame_result;
using vantrel::message_frame;
using vantrel::str;

namespace {

std::vector<str> read_all(str const& first, str const& second, bool& invalid) {
  std::vector<str> out;
  str buffer;
  invalid = false;
  for (str const* piece : {&first, &second}) {
    buffer += *piece;
    for (int guard = 0; guard < 100000; ++guard) {
      message_frame f = vantrel::frame_message(buffer, 1);
      if (f.result == frame_result::invalid) invalid = true;
      if (f.result != frame_result::complete || invalid) break;
      if (f.consumed <= 0 || f.consumed > buffer.length()) std::abort();
      out.push_back(f.message);
      buffer = buffer.midstr(f.consumed);
    }
    if (invalid) break;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  str text(data + 1, static_cast<int>(size - 1));
  int cut = text.length() ? data[0] % (text.length() + 1) : 0;
  (void)vantrel::message_header(text);
  (void)vantrel::message_body(text);
  (void)vantrel::complete_message(text, 0);
  bool whole_invalid, cut_invalid;
  std::vector<str> whole = read_all(text, str(), whole_invalid);
  std::vector<str> pieces = read_all(text.leftstr(cut), text.midstr(cut), cut_invalid);
  // A stream that turns invalid may have yielded fewer messages before.
  if (!whole_invalid && !cut_invalid && whole != pieces) std::abort();
  return 0;
}
