#include "sip/registrar/ntlm.h"

#include <gtest/gtest.h>

#include "foundation/encoding.h"

// Reference values: the published NTLM worked examples (user "User",
// domain "Domain", password "Password", server challenge 0123456789abcdef,
// client challenge aa x 8, random session key 55 x 16, time stamp 0); the
// same figures come out of python3-impacket, see
// tests/data/sip/registrar/ntlm_vectors.py.

namespace vantrel {
namespace {

str hex(char const* text) { return hex_to_bytes(str(text)); }
str to_hex(str const& bytes) { return bytes_to_hex(bytes, 0); }
str u16(str const& text) {
  str out;
  for (int i = 0; i < text.length(); ++i) {
    out += static_cast<char>(text[i]);
    out += '\0';
  }
  return out;
}
str le16(unsigned v) { return NtlmSecurityBuffer::FromUint16(v); }
str le32(uint32_t v) { return NtlmSecurityBuffer::FromUint32(v); }

str const server_challenge = hex("0123456789abcdef");
str const client_challenge = hex("aaaaaaaaaaaaaaaa");
str const session_key = hex("55555555555555555555555555555555");
// NetBIOS domain "Domain", NetBIOS computer "Server", end of list.
str const target_info = hex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
int64_t const file_time_zero = -11644473600LL;

// A challenge message. `context` puts the 8-byte context and the
// target-information buffer at 32 and 40 (target name after them at 48);
// without it the target name's offset is 32 and the target-information
// buffer sits at 32 itself.
str challenge_message(uint32_t flags, str const& name, str const& info, bool context = true) {
  str m = str("NTLMSSP", 8) + le32(2);
  unsigned name_at = context ? 48 : 32;
  unsigned info_at = context ? 48 + name.length() : 40;
  m += le16(name.length()) + le16(name.length()) + le32(name_at);
  m += le32(flags) + server_challenge;
  if (context) m += str(static_cast<unsigned char>(0), 8);
  m += le16(info.length()) + le16(info.length()) + le32(info_at);
  if (context) return m + name + info;
  return m + info;
}

struct type3 {
  str raw;
  str field(int header_at) const {
    unsigned n = NtlmSecurityBuffer::ToUint16(raw, header_at);
    unsigned at = NtlmSecurityBuffer::ToUint32(raw, header_at + 4);
    return raw.midstr(static_cast<int>(at), static_cast<int>(n));
  }
  unsigned offset(int header_at) const { return NtlmSecurityBuffer::ToUint32(raw, header_at + 4); }
  str lm() const { return field(12); }
  str nt() const { return field(20); }
  str domain() const { return field(28); }
  str user() const { return field(36); }
  str workstation() const { return field(44); }
  str key() const { return field(52); }
  uint32_t flags() const { return NtlmSecurityBuffer::ToUint32(raw, 60); }
};

type3 decode(str const& base64) { return type3{base64_decode(base64)}; }

uint32_t const full_flags = NEGOTIATE_UNICODE | NEGOTIATE_NTLM | NEGOTIATE_KEY_EXCHANGE |
                            NEGOTIATE_TARGET_INFO | NEGOTIATE_SIGN | NEGOTIATE_128 |
                            NEGOTIATE_NTLM2_KEY | NEGOTIATE_SEAL | NEGOTIATE_56 |
                            NEGOTIATE_ALWAYS_SIGN;

TEST(sip_registrar_ntlm, ntlmv1_answer_matches_reference) {
  NtlmType2Msg c(base64_encode(challenge_message(full_flags, u16("Domain"), target_info), 0), 0, 0);
  ASSERT_EQ(c.IsOk(), 1);
  type3 t = decode(c.build_type3_with("User", "Password", session_key, client_challenge));
  EXPECT_EQ(to_hex(t.lm()), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
  EXPECT_EQ(to_hex(t.nt()), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
  EXPECT_EQ(to_hex(c.session_base_key), "d87262b0cde4b1cb7499becccdf10784");
  EXPECT_EQ(to_hex(t.key()), "518822b1b3f350c8958682ecbb3e3cb7");
  EXPECT_EQ(c.GetSessionKey(), session_key);
  EXPECT_EQ(t.domain(), u16("Domain"));
  EXPECT_EQ(t.user(), u16("User"));
  // The answer never carries sealing or 56-bit keys; NTLM only in mode 0.
  EXPECT_EQ(t.flags(), NEGOTIATE_UNICODE | REQUEST_TARGET | NEGOTIATE_DATAGRAM_STYLE |
                           NEGOTIATE_NTLM | NEGOTIATE_SIGN | NEGOTIATE_ALWAYS_SIGN |
                           NEGOTIATE_TARGET_INFO | NEGOTIATE_KEY_EXCHANGE |
                           NEGOTIATE_NTLM2_KEY | NEGOTIATE_128);
  EXPECT_EQ(c.flags, t.flags());
}

TEST(sip_registrar_ntlm, ntlmv2_answer_matches_reference) {
  // The target name "Server" is replaced by the domain before the backslash.
  NtlmType2Msg c(base64_encode(challenge_message(full_flags, u16("Server"), target_info), 0), 1,
                 file_time_zero);
  ASSERT_EQ(c.IsOk(), 1);
  EXPECT_EQ(c.netbios_domain_name, "Domain");
  EXPECT_EQ(c.netbios_computer_name, "Server");
  type3 t = decode(c.build_type3_with("Domain\\User", "Password", session_key, client_challenge));
  EXPECT_EQ(to_hex(t.nt()),
            "68cd0ab851e51c96aabc927bebef6a1c01010000000000000000000000000000aaaaaaaaaaaaaaaa"
            "0000000002000c0044006f006d00610069006e0001000c005300650072007600650072000000000000"
            "000000");
  EXPECT_EQ(to_hex(c.session_base_key), "8de40ccadbc14a82f15cb0ad0de95ca3");
  EXPECT_EQ(to_hex(t.key()), "c5dad2544fc9799094ce1ce90bc9d03e");
  EXPECT_EQ(t.lm().length(), 0);
  EXPECT_EQ(t.flags() & NEGOTIATE_NTLM, 0u);
  EXPECT_EQ(c.target_name, "Domain");
  EXPECT_EQ(t.domain(), u16("Domain"));
  EXPECT_EQ(t.user(), u16("User"));
}

TEST(sip_registrar_ntlm, ntlmv2_time_stamp_from_server_or_client_clock) {
  // Without pair 7 the blob carries (t + 11644473600) x 10^7; with it, the
  // server's 8 bytes.
  NtlmType2Msg a(base64_encode(challenge_message(full_flags, u16("D"), target_info), 0), 1,
                 1700000000);
  str blob = decode(a.build_type3_with("u", "p", session_key, client_challenge)).nt().midstr(16);
  uint64_t want = (1700000000ULL + 11644473600ULL) * 10000000ULL;
  EXPECT_EQ(blob.midstr(8, 8), le32(static_cast<uint32_t>(want)) + le32(static_cast<uint32_t>(want >> 32)));
  EXPECT_EQ(blob.midstr(16, 8), client_challenge);

  str info = hex("07000800") + hex("0102030405060708") + hex("00000000");
  NtlmType2Msg b(base64_encode(challenge_message(full_flags, u16("D"), info), 0), 1, 1700000000);
  blob = decode(b.build_type3_with("u", "p", session_key, client_challenge)).nt().midstr(16);
  EXPECT_EQ(blob.midstr(8, 8), hex("0102030405060708"));
  EXPECT_EQ(blob.midstr(28, info.length()), info);
}

TEST(sip_registrar_ntlm, type1_message_bytes) {
  EXPECT_EQ(to_hex(ntlm_type1_msg()),
            "4e544c4d53535000" "01000000" "02020000" "0000000020000000" "0000000020000000");
  EXPECT_EQ(ntlm_type1_msg().length(), 32);
}

TEST(sip_registrar_ntlm, type3_layout_and_empty_buffers) {
  // OEM challenge without key exchange: eight-bit names, the encrypted
  // session key empty at the offset where it would start.
  uint32_t flags = NEGOTIATE_OEM | NEGOTIATE_NTLM;
  NtlmType2Msg c(base64_encode(challenge_message(flags, "DOM", str()), 0), 0, 0);
  ASSERT_EQ(c.IsOk(), 1);
  type3 t = decode(c.BuildType3Msg("bob", "secret"));
  ASSERT_EQ(t.raw.leftstr(12), str("NTLMSSP", 8) + le32(3));
  EXPECT_EQ(t.flags(), NEGOTIATE_OEM | REQUEST_TARGET | NEGOTIATE_DATAGRAM_STYLE | NEGOTIATE_NTLM);
  EXPECT_EQ(t.offset(28), 64u);  // domain
  EXPECT_EQ(t.offset(36), 67u);  // user
  EXPECT_EQ(t.offset(44), 70u);  // workstation, empty
  EXPECT_EQ(t.workstation().length(), 0);
  EXPECT_EQ(t.offset(12), 70u);  // LM
  EXPECT_EQ(t.offset(20), 94u);  // NT
  EXPECT_EQ(t.offset(52), 118u);  // session key, empty
  EXPECT_EQ(t.key().length(), 0);
  EXPECT_EQ(t.raw.length(), 118);
  EXPECT_EQ(t.domain(), "DOM");
  EXPECT_EQ(t.user(), "bob");
  EXPECT_EQ(c.GetSessionKey(), str());
  // Allocated lengths equal the lengths.
  for (int at = 12; at <= 52; at += 8)
    EXPECT_EQ(NtlmSecurityBuffer::ToUint16(t.raw, at), NtlmSecurityBuffer::ToUint16(t.raw, at + 2));
}

TEST(sip_registrar_ntlm, random_values_come_from_the_generator) {
  NtlmType2Msg c(base64_encode(challenge_message(full_flags, u16("D"), target_info), 0), 1, 0);
  (void)c.BuildType3Msg("u", "p");
  str first = c.GetSessionKey();
  ASSERT_EQ(first.length(), 16);
  ASSERT_EQ(c.client_challenge.length(), 8);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(str("0123456789abcdefghijklmnopqrstuvwxyz").contains(first[i]));
  (void)c.BuildType3Msg("u", "p");
  EXPECT_NE(c.GetSessionKey(), first);
}

TEST(sip_registrar_ntlm, target_info_position_depends_on_name_offset) {
  // Target-name offset 32: the information buffer is read at 32; above 32
  // it is read at 40.
  str info = hex("02000600") + u16("ABC") + hex("00000000");
  uint32_t flags = NEGOTIATE_UNICODE | NEGOTIATE_TARGET_INFO;
  NtlmType2Msg at32(base64_encode(challenge_message(flags, str(), info, false), 0), 0, 0);
  ASSERT_EQ(at32.IsOk(), 1);
  EXPECT_EQ(at32.offset, 32u);
  EXPECT_EQ(at32.netbios_domain_name, "ABC");
  NtlmType2Msg at40(base64_encode(challenge_message(flags, str(), info, true), 0), 0, 0);
  EXPECT_EQ(at40.offset, 48u);
  EXPECT_EQ(at40.netbios_domain_name, "ABC");
  EXPECT_EQ(at40.target_info, info);
}

TEST(sip_registrar_ntlm, unicode_names_are_narrowed_pair7_kept_whole) {
  str info = hex("01000400") + u16("SV") + hex("03000400") + u16("dc") + hex("04000400") +
             u16("ex") + hex("07000800") + hex("00ff10ee20dd30cc") + hex("00000000");
  NtlmType2Msg c(base64_encode(challenge_message(NEGOTIATE_UNICODE | NEGOTIATE_TARGET_INFO,
                                                 u16("DOM"), info), 0), 0, 0);
  EXPECT_EQ(c.target_name, "DOM");
  EXPECT_EQ(c.netbios_computer_name, "SV");
  EXPECT_EQ(c.dns_computer_name, "dc");
  EXPECT_EQ(c.dns_domain_name, "ex");
  EXPECT_EQ(c.time_stamp, hex("00ff10ee20dd30cc"));
  // Without NEGOTIATE_UNICODE every byte is taken.
  NtlmType2Msg oem(base64_encode(challenge_message(NEGOTIATE_OEM, u16("DOM"), str()), 0), 0, 0);
  EXPECT_EQ(oem.target_name, u16("DOM"));
}

TEST(sip_registrar_ntlm, pair_id_low_byte_zero_ends_the_walk) {
  // Id 0x0100 (low byte 0) stops the walk: pair 2 after it is not read.
  str info = hex("00010200") + hex("4142") + hex("02000200") + hex("4344") + hex("00000000");
  NtlmType2Msg c(base64_encode(challenge_message(NEGOTIATE_TARGET_INFO, str(), info), 0), 0, 0);
  EXPECT_EQ(c.netbios_domain_name, str());
  // A pair whose length runs past the block reads zeros and ends the walk.
  str runaway = hex("0200ff00") + hex("4142");
  NtlmType2Msg d(base64_encode(challenge_message(NEGOTIATE_TARGET_INFO, str(), runaway), 0), 0, 0);
  EXPECT_EQ(d.IsOk(), 1);
  EXPECT_EQ(d.netbios_domain_name.length(), 255);
}

TEST(sip_registrar_ntlm, user_name_with_domain) {
  struct row {
    char const* user_name;
    char const* challenge_domain;  // target name of the challenge
    char const* domain;
    char const* user;
  } const rows[] = {
      {"CORP\\alice", "Server", "CORP", "alice"},
      {"CORP\\alice\\extra", "Server", "CORP", "alice"},
      {"\\alice", "Server", "Server", "\\alice"},
      {"alice", "Server", "Server", "alice"},
      {"alice", "", "Domain", "alice"},  // falls back to the NetBIOS domain
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.user_name);
    NtlmType2Msg c(base64_encode(challenge_message(NEGOTIATE_OEM | NEGOTIATE_TARGET_INFO,
                                                   r.challenge_domain, hex("02000600444f4d00000000")),
                                 0),
                   0, 0);
    if (str(r.challenge_domain).empty()) {
      c = NtlmType2Msg(base64_encode(challenge_message(NEGOTIATE_OEM | NEGOTIATE_TARGET_INFO, str(),
                                                       hex("020006") + hex("00") + str("Domain") +
                                                           hex("00000000")),
                                     0),
                       0, 0);
    }
    type3 t = decode(c.BuildType3Msg(r.user_name, "pw"));
    EXPECT_EQ(t.domain(), r.domain);
    EXPECT_EQ(t.user(), r.user);
    EXPECT_EQ(c.target_name, r.domain);
  }
}

TEST(sip_registrar_ntlm, lm_response_of_short_and_long_passwords) {
  // "abc" pads to 14 bytes, so the second half of its LM hash is the
  // encryption under the zero key; a long password is cut to 14 for LM
  // while the NT response uses all of it.
  struct row {
    char const* password;
    char const* lm;
    char const* nt;
  } const rows[] = {
      {"abc", "c4a1dd770a784a4a976320a3bde046cb5f3231384d879388",
       "5e4b89584b9c38be83a1bf63b236fdac4c8ba115b4c8a476"},
      {"LongerThanFourteen", "4b54d406719738bdd8990620f4c648c309b00453ae8a1a7a",
       "19fbcb075246de9e67227cedb98909d2c45807cd6bd0adad"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.password);
    NtlmType2Msg c(base64_encode(challenge_message(NEGOTIATE_OEM | NEGOTIATE_NTLM, "D", str()), 0),
                   0, 0);
    type3 t = decode(c.BuildType3Msg("u", r.password));
    EXPECT_EQ(to_hex(t.lm()), r.lm);
    EXPECT_EQ(to_hex(t.nt()), r.nt);
  }
  // Cut to 14: "LongerThanFour" and the long password share the LM answer.
  NtlmType2Msg c(base64_encode(challenge_message(NEGOTIATE_OEM, "D", str()), 0), 0, 0);
  EXPECT_EQ(to_hex(decode(c.BuildType3Msg("u", "LongerThanFour")).lm()),
            "4b54d406719738bdd8990620f4c648c309b00453ae8a1a7a");
}

TEST(sip_registrar_ntlm, bad_and_short_challenges) {
  struct row {
    char const* what;
    str token;
    int ok;
  } const rows[] = {
      {"empty", str(), 0},
      {"not base64", str("!!!!"), 0},
      {"negotiate message", base64_encode(ntlm_type1_msg(), 0), 0},
      {"wrong signature", base64_encode(str("NTLMSSX", 8) + le32(2), 0), 0},
      {"type 2 only", base64_encode(str("NTLMSSP", 8) + str('\x02', 1), 0), 1},
      {"type word 0x102", base64_encode(str("NTLMSSP", 8) + le32(0x102), 0), 1},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    NtlmType2Msg c(r.token, 1, 0);
    EXPECT_EQ(c.IsOk(), r.ok);
    EXPECT_EQ(c.challenge.length(), r.ok ? 8 : 0);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.target_name, str());
  }
  // Buffers that point past the end read zeros.
  str m = str("NTLMSSP", 8) + le32(2) + le16(20) + le16(20) + le32(1000) +
          le32(NEGOTIATE_TARGET_INFO | NEGOTIATE_OEM) + str("\x01\x02", 2);
  NtlmType2Msg c(base64_encode(m, 0), 1, 0);
  EXPECT_EQ(c.IsOk(), 1);
  EXPECT_EQ(c.challenge, str("\x01\x02", 2) + str(static_cast<unsigned char>(0), 6));
  EXPECT_EQ(c.target_name, str(static_cast<unsigned char>(0), 20));
  EXPECT_EQ(c.target_info, str());
  EXPECT_EQ(NtlmSecurityBuffer::ToUint32(str("\x01", 1), 0), 1u);
  EXPECT_EQ(NtlmSecurityBuffer::ToUint16(str("\x01\x02", 2), 1), 2u);
  EXPECT_EQ(NtlmSecurityBuffer::ToUint16(str("\x01\x02", 2), -1), 0u);
}

TEST(sip_registrar_ntlm, signatures) {
  str data("<sip:alice@example.com>,<sip:example.com>,1,REGISTER");
  // Reference pad of zero bytes; the random pad only changes bytes 4..7.
  EXPECT_EQ(ntlm_signature_with_pad(data, session_key, str(static_cast<unsigned char>(0), 4)),
            "0100000000000000ff56bd49fad7578a");
  str random_one = ntlm_signature(data, session_key);
  ASSERT_EQ(random_one.length(), 32);
  EXPECT_EQ(random_one.leftstr(8), "01000000");
  EXPECT_EQ(random_one.midstr(16), "ff56bd49fad7578a");

  str sign = ntlm2_derive_key(session_key, ntlm_client_signing_magic);
  str seal = ntlm2_derive_key(session_key, ntlm_client_sealing_magic);
  EXPECT_EQ(to_hex(sign), "4788dc861b4782f35d43fd98fe1a2d39");
  EXPECT_EQ(to_hex(seal), "59f600973cc4960a25480a7c196e4c58");
  EXPECT_EQ(to_hex(ntlm2_derive_key(session_key, ntlm_server_signing_magic)),
            "d04d6f10741041d1d246d64188d7a8ad");
  EXPECT_EQ(to_hex(ntlm2_derive_key(session_key, ntlm_server_sealing_magic)),
            "9355f3a957c1583d25c4c2f11e40390e");
  EXPECT_EQ(ntlm2_signature(data, sign, seal), "0100000049d690f08a7e2ac464000000");
}

TEST(sip_registrar_ntlm, flags_text) {
  EXPECT_EQ(ntlm_flags_text(0), "");
  EXPECT_EQ(ntlm_flags_text(0x202), "NEGOTIATE_OEM NEGOTIATE_NTLM");
  EXPECT_EQ(ntlm_flags_text(NEGOTIATE_56 | NEGOTIATE_UNICODE | NEGOTIATE_TARGET_INFO | 0x400),
            "NEGOTIATE_UNICODE NEGOTIATE_TARGET_INFO NEGOTIATE_56");
}

}  // namespace
}  // namespace vantrel
