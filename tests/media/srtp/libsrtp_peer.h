#pragma once
// A libsrtp2 session as the far end of SRTP tests and benchmarks: protects
// what our receiver must accept and checks what our sender produces. Test
// code only; no library of the tree links it.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel::srtp_test {

// False when the tree was configured without libsrtp2 (tests skip then).
bool libsrtp_available();

class libsrtp_peer {
 public:
  // key30: 16-byte master key and 14-byte salt. rtp_tag: 10 or 4 bytes for
  // RTP; SRTCP always uses the 80-bit tag. outbound: protects packets of
  // `ssrc`, otherwise accepts any inbound SSRC. mki_length > 0 adds that
  // MKI (value `mki`, big-endian) to every packet protected, and expects it
  // in every packet unprotected.
  libsrtp_peer(str const& key30, int rtp_tag, bool outbound, uint32_t ssrc, int mki_length = 0,
               uint32_t mki = 0);
  ~libsrtp_peer();
  libsrtp_peer(libsrtp_peer const&) = delete;
  libsrtp_peer& operator=(libsrtp_peer const&) = delete;

  bool ok() const { return session_ != nullptr; }
  // Empty on failure.
  str protect(str const& rtp);
  str unprotect(str const& srtp);
  str protect_rtcp(str const& rtcp);
  str unprotect_rtcp(str const& srtcp);
  // In place over a buffer with room for the trailer (benchmarks); the
  // result is the new length or -1.
  int protect_in_place(uint8_t* packet, int length);
  int unprotect_in_place(uint8_t* packet, int length);

 private:
  void* session_ = nullptr;
  int mki_length_ = 0;
};

}  // namespace vantrel::srtp_test
