// Fuzz target: session description reading, writing, lookups and media
// selection.
#include <cstddef>
#include <cstdint>

#include "sip/message/sdp.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  str text(data, static_cast<int>(size));
  sdp s(text);
  (void)s.serialize(0);
  str full = s.serialize(1);
  (void)s.get_audio_direction();
  (void)s.has_no_media();
  (void)s.get_attribute(str("group"));
  for (m_line& m : s.media_lines) {
    (void)m.get_rtpmap(0);
    (void)m.get_attributes(str("crypto"));
    (void)m.empty();
    m.remove_rtpmap(101);
  }
  sdp again(full);
  (void)(again == s);
  (void)select_sdp_media(text);
  return 0;
}
