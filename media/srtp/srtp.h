#pragma once
// SRTP and SRTCP (RFC 3711) with AES-128 counter mode and HMAC-SHA1 tags:
// `srtp_ctx` is one direction of one call leg (the receiving context keeps
// the roll-over counter, the highest authenticated index and a replay
// window), `srtp_session_ctx` the pair a leg owns. No lock: a context
// belongs to its call leg and is used under srv_run_mutex.

#include <cstdint>

#include "crypto/aes_cm.h"
#include "crypto/hmac.h"
#include "foundation/str.h"

namespace vantrel {

// Authentication tag length of an a=crypto suite name in bytes: 10 for
// "AES_CM_128_HMAC_SHA1_80", 4 for "AES_CM_128_HMAC_SHA1_32", 0 for
// "AES_CM_128_HMAC_SHA1_0"; -1 for any other name.
int srtp_suite_tag_length(str const& suite);

// Packets the replay window remembers behind the highest index.
constexpr int srtp_replay_window = 128;

class srtp_ctx {
 public:
  srtp_ctx() { clear(); }
  // No keys, no SSRC, every number 0, empty replay window.
  void clear();

  // Derives the SRTP and SRTCP session keys from a 16-byte master key and
  // 14-byte master salt; stores the SSRC (the sender's own; a receiving
  // context is keyed with four zero bytes and takes the SSRC from each
  // packet); sets the ROC to 0 and empties the replay window.
  void set_key(str const& master_key, str const& master_salt, str const& ssrc);
  // The RTP tag length of a suite (see srtp_suite_tag_length); SRTCP tags
  // are 10 bytes whenever RTP has a tag (RFC 4568 section 6.2: the 32-bit
  // tag is for SRTP only) and absent without one. False for an unknown
  // suite, which changes nothing.
  [[nodiscard]] bool set_suite(str const& suite);
  void set_tag_length(int bytes);
  int rtcp_tag_length() const { return tag_length > 0 ? 10 : 0; }

  // ---- sending -------------------------------------------------------------
  // The payload encrypted for the packet index (ROC = index / 65536, the
  // sequence number its low 16 bits); the ROC is kept for auth_tag.
  str crypt(str const& payload, uint64_t index);
  // The tag of an outgoing packet (header and encrypted payload) under the
  // ROC of the last crypt; empty when the tag length is 0.
  str auth_tag(str const& packet) const;
  // A whole RTP packet (header of `header_length` bytes, then payload)
  // turned into SRTP: payload encrypted, tag appended. Empty when the
  // header length does not fit.
  str protect_rtp(str const& packet, int header_length, uint64_t index);
  // The same in place; the buffer has room for tag_length more bytes.
  // Returns the SRTP length, -1 when the header length does not fit.
  int protect_rtp(uint8_t* packet, int length, int header_length, uint64_t index);
  // The bytes after the first 8 of an RTCP packet, encrypted for the SRTCP
  // index with the context's own SSRC.
  str rtcp_encrypt(str const& body, uint32_t index);
  // Appends the SRTCP tag to `packet` (header, body, E flag and index, and
  // the MKI when one is sent); the MKI is not authenticated.
  void rtcp_tag(str& packet) const;
  // A whole RTCP compound packet turned into SRTCP: body encrypted, E flag
  // and index, MKI (tx_mki_length bytes of tx_mki) and tag appended.
  str protect_rtcp(str const& packet, uint32_t index);

  // ---- receiving -----------------------------------------------------------
  // One step of the roll-over guess: ROC r = 0 when delta is 255, else
  // roc + delta. `tag` must be tag_length bytes (never empty). The index r * 65536 + the packet's
  // sequence number must pass the replay window before the tag is computed over `packet` (header
  // and encrypted payload, no MKI, no tag) and r; on a match the packet is recorded (ROC, highest
  // index, window) and its index kept for set_rtp_index. Otherwise false and nothing changes.
  [[nodiscard]] bool check_tag(str const& tag, str const& packet, int delta);
  // The index the next decrypt uses (ROC from the high bits).
  void set_rtp_index(uint64_t index);
  // A received payload decrypted with the index of set_rtp_index and the
  // packet's SSRC.
  str decrypt(str const& payload, str const& ssrc);
  // Checks and decrypts a received SRTP packet: `datagram` is the header
  // (`header_length` bytes), the encrypted payload, the MKI when the peer
  // announced one, and the tag. The index is guessed from the sequence
  // number first (RFC 3711 Appendix A), then from the ROC deltas 0, +1, -1,
  // +2, +3 and the restart at 0; each guess passes the replay window before
  // any tag is computed. On success `payload` holds the plain payload,
  // `index` the packet's index, and the context has recorded it.
  [[nodiscard]] bool unprotect_rtp(str const& datagram, int header_length, str& payload,
                                   uint64_t& index);
  // The same in place: returns the length of the plain RTP packet (header
  // and payload), -1 when the packet is dropped (the buffer is unchanged
  // then).
  [[nodiscard]] int unprotect_rtp(uint8_t* datagram, int length, int header_length,
                                  uint64_t& index);
  // The same for a packet from a new SSRC: checked under ROC 0 on a scratch
  // copy with an empty window; the context switches to it (ROC, index and
  // window reset) only when its tag verifies.
  [[nodiscard]] bool unprotect_rtp_new_source(str const& datagram, int header_length, str& payload,
                                              uint64_t& index);
  // The decrypted part after the first 8 bytes of an SRTCP packet.
  str rtcp_decrypt(str const& body, uint32_t index, str const& ssrc);
  // Whether the last rtcp_tag_length bytes of `packet` are the tag of the
  // bytes before the MKI and the tag; a mismatch logs both tags.
  [[nodiscard]] bool rtcp_check_tag(str const& packet) const;
  // Checks a received SRTCP datagram and gives the plain RTCP compound
  // packet (decrypted when the E flag is set).
  [[nodiscard]] bool unprotect_rtcp(str const& datagram, str& packet);

  // ---- state ---------------------------------------------------------------
  str ssrc;               // 4 bytes: the sender's SSRC (sending context)
  int keyed = 0;          // 1 after set_key
  int tag_length = 0;     // RTP tag length in bytes: 10, 4 or 0
  int rx_mki_length = 0;  // bytes of MKI in received packets
  int rx_mki = 0;         // the MKI the peer announced (stored, not compared)
  int tx_mki_length = 0;  // bytes of MKI appended to sent SRTCP packets
  int tx_mki = 0;         // the MKI value appended
  uint32_t roc = 0;       // ROC of the highest index (receiving) or of the last packet
  aes_cm_context rtp;     // SRTP keys and key stream
  aes_cm_context rtcp;    // SRTCP keys and key stream

  // Receiving: the highest authenticated index and the window behind it
  // (bit i of window[i / 64] % 64: index highest - i was received).
  uint64_t highest_index = 0;
  int have_highest = 0;
  uint64_t window[srtp_replay_window / 64] = {};
  // The index of the last packet that verified (what decrypt uses).
  uint64_t rx_index = 0;

 private:
  // Whether index v may still be received: above the highest, or inside
  // the window and not yet seen.
  bool window_allows(uint64_t v) const;
  void record_index(uint64_t v);
  // The leading tag bytes of HMAC-SHA1 over the packet and the ROC equal `tag`.
  bool tag_matches(uint8_t const* packet, int n, uint8_t const* tag, int tag_bytes,
                   uint32_t r) const;
  bool try_index(uint8_t const* packet, int n, uint8_t const* tag, uint64_t v);
  int unprotect_checked(uint8_t* datagram, int length, int header_length, uint64_t& index,
                        bool new_source);
  bool unprotect_copy(str const& datagram, int header_length, str& payload, uint64_t& index,
                      bool new_source);
  static void counter_for(aes_cm_context& c, uint8_t const ssrc4[4], uint64_t value);
  static void counter_for(aes_cm_context& c, str const& packet_ssrc, uint64_t value);

  hmac_sha1_key rtp_auth_;
  hmac_sha1_key rtcp_auth_;
};

// The receiving context of a call leg followed by its sending context.
struct srtp_session_ctx {
  srtp_ctx receive;
  srtp_ctx send;
  void clear() {
    receive.clear();
    send.clear();
  }
};

}  // namespace vantrel
