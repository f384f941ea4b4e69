// libsrtp2 behind a small interface of our own (see libsrtp_peer.h).
#include "tests/media/srtp/libsrtp_peer.h"

#include <cstring>
#include <vector>

#if VANTREL_HAVE_LIBSRTP2
#include <srtp2/srtp.h>
#endif

namespace vantrel::srtp_test {

#if VANTREL_HAVE_LIBSRTP2

bool libsrtp_available() { return true; }

namespace {

void init_once() {
  static bool done = [] {
    srtp_init();
    return true;
  }();
  (void)done;
}

// Room for the largest trailer libsrtp2 adds.
constexpr int slack = SRTP_MAX_TRAILER_LEN + 16;

str run(srtp_t session, str const& in, int mki,
        srtp_err_status_t (*f)(srtp_t, void*, int*, unsigned)) {
  std::vector<uint8_t> buffer(in.length() + slack);
  std::memcpy(buffer.data(), in.get_bytes(), in.length());
  int length = in.length();
  if (f(session, buffer.data(), &length, mki > 0) != srtp_err_status_ok) return str();
  return str(buffer.data(), length);
}

srtp_err_status_t protect_rtp(srtp_t s, void* p, int* n, unsigned mki) {
  return srtp_protect_mki(s, p, n, mki, 0);
}
srtp_err_status_t unprotect_rtp(srtp_t s, void* p, int* n, unsigned mki) {
  return srtp_unprotect_mki(s, p, n, mki);
}
srtp_err_status_t protect_rtcp_mki(srtp_t s, void* p, int* n, unsigned mki) {
  return srtp_protect_rtcp_mki(s, p, n, mki, 0);
}
srtp_err_status_t unprotect_rtcp_mki(srtp_t s, void* p, int* n, unsigned mki) {
  return srtp_unprotect_rtcp_mki(s, p, n, mki);
}

}  // namespace

libsrtp_peer::libsrtp_peer(str const& key30, int rtp_tag, bool outbound, uint32_t ssrc,
                           int mki_length, uint32_t mki)
    : mki_length_(mki_length) {
  init_once();
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof policy);
  if (rtp_tag == 4) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
  } else {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  }
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  unsigned char key[30];
  std::memcpy(key, key30.get_bytes(), 30);
  unsigned char mki_id[4] = {static_cast<unsigned char>(mki >> 24),
                             static_cast<unsigned char>(mki >> 16),
                             static_cast<unsigned char>(mki >> 8), static_cast<unsigned char>(mki)};
  srtp_master_key_t master{key, mki_id + 4 - mki_length, static_cast<unsigned>(mki_length)};
  srtp_master_key_t* keys[1] = {&master};
  if (mki_length > 0) {
    policy.keys = keys;
    policy.num_master_keys = 1;
  } else {
    policy.key = key;
  }
  if (outbound) {
    policy.ssrc.type = ssrc_specific;
    policy.ssrc.value = ssrc;
  } else {
    policy.ssrc.type = ssrc_any_inbound;
  }
  policy.window_size = 128;
  srtp_t session = nullptr;
  if (srtp_create(&session, &policy) == srtp_err_status_ok) session_ = session;
}

libsrtp_peer::~libsrtp_peer() {
  if (session_) srtp_dealloc(static_cast<srtp_t>(session_));
}

str libsrtp_peer::protect(str const& rtp) {
  return run(static_cast<srtp_t>(session_), rtp, mki_length_, protect_rtp);
}
str libsrtp_peer::unprotect(str const& srtp) {
  return run(static_cast<srtp_t>(session_), srtp, mki_length_, unprotect_rtp);
}
str libsrtp_peer::protect_rtcp(str const& rtcp) {
  return run(static_cast<srtp_t>(session_), rtcp, mki_length_, protect_rtcp_mki);
}
str libsrtp_peer::unprotect_rtcp(str const& srtcp) {
  return run(static_cast<srtp_t>(session_), srtcp, mki_length_, unprotect_rtcp_mki);
}

int libsrtp_peer::protect_in_place(uint8_t* packet, int length) {
  return srtp_protect(static_cast<srtp_t>(session_), packet, &length) == srtp_err_status_ok ? length
                                                                                            : -1;
}

int libsrtp_peer::unprotect_in_place(uint8_t* packet, int length) {
  return srtp_unprotect(static_cast<srtp_t>(session_), packet, &length) == srtp_err_status_ok
             ? length
             : -1;
}

#else

bool libsrtp_available() { return false; }
libsrtp_peer::libsrtp_peer(str const&, int, bool, uint32_t, int, uint32_t) {}
libsrtp_peer::~libsrtp_peer() {}
str libsrtp_peer::protect(str const&) { return str(); }
str libsrtp_peer::unprotect(str const&) { return str(); }
str libsrtp_peer::protect_rtcp(str const&) { return str(); }
str libsrtp_peer::unprotect_rtcp(str const&) { return str(); }
int libsrtp_peer::protect_in_place(uint8_t*, int) { return -1; }
int libsrtp_peer::unprotect_in_place(uint8_t*, int) { return -1; }

#endif

}  // namespace vantrel::srtp_test
