// SRTP and SRTCP reception: index guessing (RFC 3711 Appendix A), the
// replay window (section 3.3.2), tag checks in constant time, decryption.
#include <cstring>

#include "foundation/format.h"
#include "foundation/log.h"
#include "media/srtp/srtp.h"

namespace vantrel {

namespace {

constexpr uint64_t max_roc = 0xFFFFFFFFull;

int read16(uint8_t const* p) { return p[0] << 8 | p[1]; }

uint32_t read32(uint8_t const* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool same_bytes(uint8_t const* a, uint8_t const* b, int n) {
  unsigned diff = 0;
  for (int i = 0; i < n; ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool srtp_ctx::window_allows(uint64_t v) const {
  if (!have_highest || v > highest_index) return true;
  uint64_t back = highest_index - v;
  if (back >= srtp_replay_window) return false;
  return !(window[back / 64] >> (back % 64) & 1);
}

void srtp_ctx::record_index(uint64_t v) {
  if (!have_highest) {
    have_highest = 1;
    highest_index = v;
    std::memset(window, 0, sizeof window);
    window[0] = 1;
  } else if (v > highest_index) {
    uint64_t shift = v - highest_index;
    static_assert(srtp_replay_window == 128, "the shift below handles two words");
    if (shift >= 128) {
      window[0] = window[1] = 0;
    } else if (shift >= 64) {
      window[1] = window[0] << (shift - 64);
      window[0] = 0;
    } else {
      window[1] = window[1] << shift | window[0] >> (64 - shift);
      window[0] <<= shift;
    }
    window[0] |= 1;
    highest_index = v;
  } else {
    // Older than the window (only an untagged stream gets here): nothing
    // to note.
    uint64_t back = highest_index - v;
    if (back < srtp_replay_window) window[back / 64] |= uint64_t{1} << (back % 64);
  }
  roc = static_cast<uint32_t>(highest_index >> 16);
}

bool srtp_ctx::tag_matches(uint8_t const* packet, int n, uint8_t const* tag, int tag_bytes,
                           uint32_t r) const {
  uint8_t rb[4] = {static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16),
                   static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r)};
  uint8_t mac[20];
  rtp_auth_.compute(packet, n, rb, 4, mac);
  return same_bytes(mac, tag, tag_bytes);
}

// One guess: the window first, so that a replayed or stale index costs no
// HMAC; the context changes only after the tag verified.
bool srtp_ctx::try_index(uint8_t const* packet, int n, uint8_t const* tag, uint64_t v) {
  if (!window_allows(v)) return false;
  if (!tag_matches(packet, n, tag, tag_length, static_cast<uint32_t>(v >> 16))) return false;
  record_index(v);
  rx_index = v;
  return true;
}

bool srtp_ctx::check_tag(str const& tag, str const& packet, int delta) {
  // The tag must be as long as the context's: a shorter one would compare
  // fewer bytes (an empty one none).
  if (packet.length() < 4 || tag_length <= 0 || tag.length() != tag_length) return false;
  uint64_t r = delta == 255 ? 0 : static_cast<uint64_t>(int64_t{roc} + delta);
  if (r > max_roc) return false;
  uint64_t v = r << 16 | static_cast<uint64_t>(read16(packet.get_bytes() + 2));
  return try_index(packet.get_bytes(), packet.length(), tag.get_bytes(), v);
}

void srtp_ctx::set_rtp_index(uint64_t index) { rx_index = index & 0xFFFFFFFFFFFFull; }

str srtp_ctx::decrypt(str const& payload, str const& packet_ssrc) {
  counter_for(rtp, packet_ssrc, rx_index);
  return aes_cm_crypt(rtp, payload);
}

bool srtp_ctx::unprotect_rtp(str const& datagram, int header_length, str& payload,
                             uint64_t& index) {
  return unprotect_copy(datagram, header_length, payload, index, false);
}

bool srtp_ctx::unprotect_rtp_new_source(str const& datagram, int header_length, str& payload,
                                        uint64_t& index) {
  return unprotect_copy(datagram, header_length, payload, index, true);
}

int srtp_ctx::unprotect_rtp(uint8_t* datagram, int length, int header_length, uint64_t& index) {
  return unprotect_checked(datagram, length, header_length, index, false);
}

bool srtp_ctx::unprotect_copy(str const& datagram, int header_length, str& payload, uint64_t& index,
                              bool new_source) {
  str work = datagram;
  int n = unprotect_checked(reinterpret_cast<uint8_t*>(work.get_buffer()), work.length(),
                            header_length, index, new_source);
  if (n < 0) return false;
  payload = work.midstr(header_length, n - header_length);
  return true;
}

int srtp_ctx::unprotect_checked(uint8_t* p, int n, int header_length, uint64_t& index,
                                bool new_source) {
  int mki = rx_mki_length > 0 ? rx_mki_length : 0;
  if (!keyed || header_length < 12 || n < header_length + mki + tag_length) return -1;
  int auth_length = n - mki - tag_length;
  uint8_t const* tag = p + n - tag_length;
  uint64_t seq = static_cast<uint64_t>(read16(p + 2));

  uint64_t found = 0;
  bool ok = false;
  if (new_source) {
    // A new stream starts at ROC 0 with nothing received; nothing of the
    // live stream changes unless this packet verifies.
    ok = tag_length == 0 || tag_matches(p, auth_length, tag, tag_length, 0);
    if (ok) {
      have_highest = 0;
      std::memset(window, 0, sizeof window);
      roc = 0;
      record_index(seq);
      found = seq;
    }
  } else {
    // RFC 3711 Appendix A: the ROC that puts the index nearest the highest.
    uint64_t guess = roc;
    if (have_highest) {
      uint64_t s_l = highest_index & 0xFFFF;
      uint64_t r = highest_index >> 16;
      guess = r;
      if (s_l < 32768) {
        if (seq > s_l + 32768 && r > 0) guess = r - 1;
      } else if (s_l - 32768 > seq && r < max_roc) {
        guess = r + 1;
      }
    }
    if (tag_length == 0) {
      // Nothing to verify: the guess is taken as it is, the window only
      // follows the stream.
      found = guess << 16 | seq;
      record_index(found);
      ok = true;
    } else {
      // The guess, then the ROC deltas 0, +1, -1, +2, +3, then a restart
      // at 0; each ROC is tried once.
      int64_t const base = roc;
      int64_t const tries[7] = {
          static_cast<int64_t>(guess), base, base + 1, base - 1, base + 2, base + 3, 0};
      for (int i = 0; i < 7 && !ok; ++i) {
        int64_t r = tries[i];
        if (r < 0 || static_cast<uint64_t>(r) > max_roc) continue;
        bool seen = false;
        for (int j = 0; j < i; ++j) seen |= tries[j] == r;
        if (seen) continue;
        uint64_t v = static_cast<uint64_t>(r) << 16 | seq;
        if (try_index(p, auth_length, tag, v)) {
          ok = true;
          found = v;
        }
      }
    }
  }
  if (!ok) return -1;
  index = rx_index = found;
  counter_for(rtp, p + 8, found);
  aes_cm_crypt(rtp, p + header_length, auth_length - header_length);
  return auth_length;
}

str srtp_ctx::rtcp_decrypt(str const& body, uint32_t index, str const& packet_ssrc) {
  counter_for(rtcp, packet_ssrc, index & 0x7FFFFFFF);
  return aes_cm_crypt(rtcp, body);
}

bool srtp_ctx::rtcp_check_tag(str const& packet) const {
  int t = rtcp_tag_length();
  if (t == 0) return true;
  int portion = packet.length() - t - (rx_mki_length > 0 ? rx_mki_length : 0);
  if (portion < 0) return false;
  uint8_t mac[20];
  rtcp_auth_.compute(packet.get_bytes(), portion, nullptr, 0, mac);
  uint8_t const* received = packet.get_bytes() + packet.length() - t;
  if (same_bytes(mac, received, t)) return true;
  // Tags only: key bytes are never logged.
  log_line(log_media, 8,
           str_format("SRTP MAC mismatch: %h != %h", str::arg_str(str(mac, t)),
                      str::arg_str(str(received, t))));
  return false;
}

bool srtp_ctx::unprotect_rtcp(str const& datagram, str& packet) {
  int mki = rx_mki_length > 0 ? rx_mki_length : 0;
  // Header, E flag and index, MKI, tag.
  int body = datagram.length() - rtcp_tag_length() - mki - 12;
  if (!keyed || body < 0) return false;
  if (!rtcp_check_tag(datagram)) return false;
  uint32_t word = read32(datagram.get_bytes() + 8 + body);
  if (word & 0x80000000u) {
    packet =
        datagram.leftstr(8) + rtcp_decrypt(datagram.midstr(8, body), word, datagram.midstr(4, 4));
  } else {
    packet = datagram.leftstr(8 + body);
  }
  return true;
}

}  // namespace vantrel
