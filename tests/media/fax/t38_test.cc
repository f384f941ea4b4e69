#include "media/fax/t38.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "foundation/mutex.h"
#include "media/fax/udptl.h"
#include "media/files/audio_thread.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/fax/fax_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

std::string const frame_end("\xC0\x01\x20", 3);           // FCS OK, no data
std::string const t4_signal_end("\xC8\x01\x70", 3);       // T.4 non-ECM signal end, no data
using fax_test::bytes;
using fax_test::eol;
using fax_test::pack_bits;
using fax_test::reverse_bits;
using fax_test::text;
using fax_test::white_line;

// A UDPTL packet built by hand: single-byte lengths, secondaries newest first.
std::string packet(int seq, std::string const& primary,
                   std::vector<std::string> const& secondaries = {}) {
  std::string p{static_cast<char>(seq >> 8), static_cast<char>(seq & 0xFF),
                static_cast<char>(primary.size())};
  p += primary;
  p += '\0';
  p += static_cast<char>(secondaries.size());
  for (auto const& s : secondaries) p += static_cast<char>(s.size()) + s;
  return p;
}

// A data IFP with one field carrying `data` (16-bit length - 1).
std::string data_ifp(int first_byte, int field_type, std::string const& data) {
  int const n = static_cast<int>(data.size()) - 1;
  std::string ifp{static_cast<char>(first_byte), 1, static_cast<char>(0x80 | (field_type << 4)),
                  static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
  return ifp + data;
}
std::string hdlc(std::string const& data) { return data_ifp(0xC0, 0, data); }
std::string t4_data(std::string const& data) { return data_ifp(0xC8, 6, data); }

// Frames as a sender writes them (first transmitted bit high).
std::string tsi(std::string const& id) {
  std::string padded = id + std::string(20 - id.size(), ' ');
  std::string f("\xFF\xC0\xC2", 3);
  for (int i = 19; i >= 0; i--) f += static_cast<char>(reverse_bits(static_cast<unsigned char>(padded[i])));
  return f;
}
std::string dcs(bool two_d) { return std::string("\xFF\xC8\xC1\x00", 4) + (two_d ? "\x01" : std::string(1, '\0')) + std::string(1, '\0'); }
std::string const mps("\xFF\xC8\xF2", 3);
std::string const eop("\xFF\xC8\xF4", 3);

std::list<audio_request> take_audio_requests() {
  mutex_guard guard(audio_request_mutex, "t38_test", __LINE__);
  std::list<audio_request> out;
  out.swap(audio_requests);
  return out;
}

// A receiver on a fake 20 ms clock with a sender that numbers its packets.
struct fax_call {
  t38 r;
  int seq = 0;
  int64_t now_ns = 1'000'000'000;
  std::vector<std::string> sent_hdlc;  // HDLC bytes of our data IFPs, in order

  fax_call() {
    take_audio_requests();
    r.set_callerid("Front desk", "fax-test.pdf");
  }
  bool send(std::string const& ifp) { return r.receive(bytes(packet(seq++, ifp))); }
  void send_frame(std::string const& frame) {
    send(hdlc(frame));
    send(frame_end);
  }
  str tick() {
    now_ns += 20'000'000;
    str const p = r.tick(rtimestamp(now_ns));
    udptl_packet u;
    str error;
    if (!p.empty() && parse_udptl_packet(p, u, error) && u.seq != last_seq_) {
      last_seq_ = u.seq;
      if (u.primary.length() == 6 && u.primary[0] == 0xC0) sent_hdlc.push_back(std::string(1, static_cast<char>(u.primary[5])));
    }
    return p;
  }
  // Ticks until the state is `state`; false after `max` ticks.
  bool ticks_until(int state, int max = 400) {
    for (int i = 0; i < max && r.state() != state; i++) tick();
    return r.state() == state;
  }
  std::string sent_frames() {
    std::string all;
    for (auto const& b : sent_hdlc) all += b;
    sent_hdlc.clear();
    return all;
  }

 private:
  int last_seq_ = -1;
};

// Packets 0, 1, 3 where 3 carries 2 and 1: 2 comes from the redundancy, 1 is
// not handled twice, and only 3 logs a sequence-number line.
TEST(t38_receive, redundancy_fills_a_loss) {
  log_capture log;
  fax_call c;
  EXPECT_TRUE(c.r.receive(bytes(packet(0, hdlc("\xFF")))));
  EXPECT_TRUE(c.r.receive(bytes(packet(1, hdlc("\xC8")))));
  EXPECT_TRUE(c.r.receive(bytes(packet(3, hdlc("\x55"), {hdlc("\x21"), hdlc("\xC8")}))));
  EXPECT_TRUE(c.r.receive(bytes(packet(3, hdlc("\x55"), {hdlc("\x21"), hdlc("\xC8")}))));  // repeat
  EXPECT_TRUE(c.r.receive(bytes(packet(4, frame_end, {hdlc("\x55")}))));
  EXPECT_EQ(c.r.expected_seq(), 5);
  EXPECT_EQ(log.count("HDLC ffc82155"), 1);
  EXPECT_EQ(log.count_prefix("Received packet with wrong sequence number"), 1);
  EXPECT_EQ(log.count("Received packet with wrong sequence number (3 != 2)"), 1);
}

// After a loss that no redundancy covers, reception goes on from the
// oldest IFP a later packet carries, with one line for the gap.
TEST(t38_receive, resynchronises_after_uncovered_loss) {
  log_capture log;
  fax_call c;
  c.r.receive(bytes(packet(0, hdlc("\xFF"))));
  c.r.receive(bytes(packet(1, hdlc("\xC8"))));
  c.r.receive(bytes(packet(5, hdlc("\x31"), {hdlc("\x30")})));
  c.r.receive(bytes(packet(6, frame_end, {hdlc("\x31"), hdlc("\x30")})));
  EXPECT_EQ(c.r.expected_seq(), 7);
  EXPECT_EQ(log.count("T.38: Lost IFPs 2 to 3"), 1);
  EXPECT_EQ(log.count("HDLC ffc83031"), 1);
}

// Datagrams that are not taken or not handled: RTP early in the call, more
// than 7 secondaries (primary included; a count byte of 128 or more too), a
// cut packet; later in a long
// call a first byte of 0x80 is a sequence number like any other.
TEST(t38_receive, ignored_datagrams) {
  log_capture log;
  fax_call c;
  std::string const rtp = std::string("\x80\x00\x00\x01", 4) + std::string(168, '\xD5');
  EXPECT_FALSE(c.r.receive(bytes(rtp)));
  std::vector<std::string> eight(8, hdlc("\xFF"));
  EXPECT_TRUE(c.r.receive(bytes(packet(8, hdlc("\xFF"), eight))));
  EXPECT_EQ(c.r.expected_seq(), 0);
  // A count byte of 128 or more (once read as a two-byte length and the
  // packet refused) is just as ignored, and taken.
  for (char const count : {'\x80', '\xC8', '\xFF'}) {
    std::string many = packet(8, hdlc("\xFF"));
    many.back() = count;
    EXPECT_TRUE(c.r.receive(bytes(many))) << static_cast<int>(static_cast<unsigned char>(count));
  }
  EXPECT_EQ(c.r.expected_seq(), 0);
  EXPECT_EQ(log.count_prefix("Dropping UDPTL packet"), 0);
  std::vector<std::string> seven(7, std::string(1, '\x02'));
  EXPECT_TRUE(c.r.receive(bytes(packet(7, std::string(1, '\x02'), seven))));
  EXPECT_EQ(c.r.expected_seq(), 8);
  EXPECT_FALSE(c.r.receive(bytes(std::string("\x00\x08\x09\x01", 4))));
  EXPECT_EQ(log.count_prefix("Dropping UDPTL packet of 4 bytes"), 1);
  EXPECT_EQ(c.r.expected_seq(), 8);

  // An IFP of an unexpected kind is logged and skipped.
  EXPECT_TRUE(c.r.receive(bytes(packet(8, std::string(1, '\x45')))));
  EXPECT_EQ(log.count("Received ITP type 69"), 1);
}

// Bytes in front of the address are dropped one by one with a line each; a
// bad FCS is used like a good one.
TEST(t38_receive, bytes_before_address_dropped) {
  log_capture log;
  fax_call c;
  c.send(hdlc(std::string("\x01\x02\x03", 3) + mps));
  c.send(std::string("\xC0\x01\x30", 3));  // FCS bad
  EXPECT_EQ(c.r.state(), t38_sending_mcf);
  c.send(std::string(1, '\x45'));  // another line closes the repeat count
  auto const lines = log.messages();
  int dropped = 0;
  for (auto const& m : lines) dropped += m == "Dropping HDLC byte";
  bool repeated = false;
  for (auto const& m : lines) repeated |= m == "Last message repeated 3 times";
  EXPECT_EQ(dropped, 1);
  EXPECT_TRUE(repeated);
}

// What we send and when: no-signal at tick 21, CSI and DIS scheduled at tick
// 30, the V.21 preamble 11 ticks later, a second of flags, then one byte per
// 26,666 us, frame ends, and every packet repeating the 3 IFPs before it.
TEST(t38_send, csi_dis_timing_and_redundancy) {
  fax_call c;
  std::vector<std::pair<int, std::string>> primaries;  // tick, primary IFP of each new packet
  std::vector<std::string> packets;
  int last = -1;
  for (int t = 1; t <= 150; t++) {
    str const p = c.tick();
    if (t == 30) {
      EXPECT_EQ(c.r.state(), t38_sending_dis);
    }
    udptl_packet u;
    str error;
    if (p.empty() || !parse_udptl_packet(p, u, error) || u.seq == last) continue;
    last = u.seq;
    primaries.emplace_back(t, text(u.primary));
    packets.push_back(text(p));
  }
  ASSERT_EQ(primaries.size(), 34u);
  EXPECT_EQ(primaries[0], std::make_pair(21, std::string(1, '\0')));
  EXPECT_EQ(primaries[1], std::make_pair(41, std::string(1, '\x06')));
  EXPECT_EQ(packets[1], std::string("\x00\x01\x01\x06\x00\x01\x01\x00", 8));
  // CSI: address, control, FCF, 20 characters; then FCS OK and DIS.
  EXPECT_EQ(primaries[2].first, 93);  // the preamble ended at tick 92
  EXPECT_EQ(primaries[24].first, 122);
  EXPECT_EQ(primaries[25], std::make_pair(123, frame_end));
  EXPECT_EQ(primaries[26].first, 136);
  EXPECT_EQ(primaries[32], std::make_pair(144, std::string("\xC0\x01\x40", 3)));
  EXPECT_EQ(primaries[33], std::make_pair(145, std::string(1, '\0')));
  std::string frames;
  for (int i = 2; i <= 31; i++) {
    if (i != 25) frames += primaries[i].second.substr(5);
  }
  std::string csi_text;
  for (int i = 22; i >= 3; i--) csi_text += static_cast<char>(reverse_bits(static_cast<unsigned char>(frames[i])));
  EXPECT_EQ(frames.substr(0, 3), std::string("\xFF\xC0\x02", 3));
  EXPECT_EQ(csi_text, "Front desk          ");
  EXPECT_EQ(frames.substr(23), std::string("\xFF\xC8\x01\x00\x76\x1E", 6));
  // Redundancy 3: a later packet carries the three IFPs sent before it.
  udptl_packet u;
  str error;
  ASSERT_TRUE(parse_udptl_packet(bytes(packets[10]), u, error));
  ASSERT_EQ(u.secondaries.size(), 3u);
  EXPECT_EQ(text(u.secondaries[0]), primaries[9].second);
  EXPECT_EQ(text(u.secondaries[2]), primaries[7].second);
  EXPECT_EQ(c.r.state(), t38_waiting_dcs);
  EXPECT_TRUE(c.tick().empty());
}

// A sender that never answers: four transmissions of CSI and DIS, each
// followed by 5 s of waiting, then "Receiving FAX failed" at every tick and
// nothing more sent.
TEST(t38_send, unanswered_dis_fails_after_four_tries) {
  log_capture log;
  fax_call c;
  std::vector<int64_t> preamble_ms;
  int last = -1;
  int64_t last_send_ms = 0;
  for (int t = 0; t < 2000; t++) {
    str const p = c.tick();
    udptl_packet u;
    str error;
    if (p.empty() || !parse_udptl_packet(p, u, error) || u.seq == last) continue;
    last = u.seq;
    last_send_ms = c.now_ns / 1'000'000;
    if (u.primary == str("\x06")) preamble_ms.push_back(c.now_ns / 1'000'000);
  }
  ASSERT_EQ(preamble_ms.size(), 4u);
  EXPECT_EQ(c.r.attempts(), 4);
  EXPECT_GE(log.count("Receiving FAX failed"), 1);
  for (size_t i = 1; i < preamble_ms.size(); i++) {
    // A transmission lasts about 2.3 s; the next starts 5 s after its end.
    int64_t const gap = preamble_ms[i] - preamble_ms[i - 1];
    EXPECT_GE(gap, 7000) << i;
    EXPECT_LE(gap, 7700) << i;
  }
  int64_t const failed_after = c.now_ns / 1'000'000;
  for (int t = 0; t < 100; t++) EXPECT_TRUE(c.tick().empty());
  EXPECT_LT(last_send_ms, failed_after - 5000);
  EXPECT_EQ(c.r.state(), t38_waiting_dcs);
}

// A whole reception: TSI and DCS, training, CFR, a page in a 200-byte IFP
// (two-byte length), MPS and MCF, a second page, EOP: one PDF handed to the
// audio-file thread. A repeated EOP is confirmed again but writes nothing.
TEST(t38_session, two_pages_then_repeated_eop) {
  log_capture log;
  fax_call c;
  ASSERT_TRUE(c.ticks_until(t38_waiting_dcs));
  c.sent_frames();
  c.send_frame(tsi("+49 30 1234"));
  EXPECT_EQ(text(c.r.remote_id()), "+49 30 1234");
  EXPECT_EQ(log.count("Receive FAX from +49 30 1234"), 1);
  c.send_frame(dcs(false));
  EXPECT_EQ(c.r.state(), t38_training);
  c.send(t4_data(std::string(100, '\0')));  // TCF: not checked
  c.send(t4_signal_end);
  EXPECT_EQ(c.r.state(), t38_sending_cfr);
  ASSERT_TRUE(c.ticks_until(t38_receiving_page));
  EXPECT_EQ(c.sent_frames(), std::string("\xFF\xC8\x21", 3));

  std::string lines;
  for (int i = 0; i < 10; i++) lines += eol + white_line;
  std::string page = pack_bits(lines + eol);
  page += std::string(195 - page.size(), '\0');  // fill
  std::string const ifp = t4_data(page);
  ASSERT_EQ(ifp.size(), 200u);
  std::string p{0, static_cast<char>(c.seq++), '\x80', '\xC8'};
  p += ifp + std::string(2, '\0');
  EXPECT_TRUE(c.r.receive(bytes(p)));
  c.send(t4_signal_end);
  EXPECT_EQ(c.r.state(), t38_page_received);
  EXPECT_EQ(c.r.pages().pages(), 1);
  c.send_frame(mps);
  EXPECT_EQ(c.r.state(), t38_sending_mcf);
  ASSERT_TRUE(c.ticks_until(t38_receiving_page));
  EXPECT_EQ(c.sent_frames(), std::string("\xFF\xC8\x31", 3));

  c.send(t4_data(pack_bits(eol + white_line + eol + white_line + eol)));
  c.send(t4_signal_end);
  c.send_frame(eop);
  EXPECT_EQ(c.r.state(), t38_sending_mcf);
  ASSERT_TRUE(c.ticks_until(t38_receiving_page));
  EXPECT_EQ(c.sent_frames(), std::string("\xFF\xC8\x31", 3));
  EXPECT_EQ(log.count("Successfully received 2 FAX pages from +49 30 1234"), 1);

  c.send_frame(eop);  // our MCF was lost
  EXPECT_EQ(c.r.state(), t38_sending_mcf);
  ASSERT_TRUE(c.ticks_until(t38_receiving_page));
  EXPECT_EQ(c.sent_frames(), std::string("\xFF\xC8\x31", 3));

  auto const requests = take_audio_requests();
  ASSERT_EQ(requests.size(), 1u);
  audio_request const& a = requests.front();
  EXPECT_EQ(a.type, audio_request::append);
  EXPECT_EQ(text(a.message), "2");
  EXPECT_EQ(text(a.name), "fax-test.pdf");
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.first_flag, 1);
  EXPECT_EQ(a.final, 1);
  std::string const pdf = text(a.second);
  EXPECT_EQ(pdf.compare(0, 9, "%PDF-1.3\n"), 0);
  EXPECT_NE(pdf.find("/Height 10\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Height 2\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Count 2\n"), std::string::npos);
}

// DCS with two-dimensional coding selects K 4; a call that ends after DCS
// leaves no file and an idle receiver.
TEST(t38_session, dcs_coding_and_reset_without_eop) {
  fax_call c;
  c.send_frame(dcs(true));
  EXPECT_EQ(c.r.pages().k(), 4);
  EXPECT_EQ(c.r.state(), t38_training);
  c.r.reset();
  EXPECT_TRUE(c.r.empty());
  EXPECT_TRUE(c.tick().empty());
  EXPECT_TRUE(take_audio_requests().empty());
  EXPECT_EQ(text(c.r.file_name()), "fax-test.pdf");
}

// Names of offered faxes skip files kept from an earlier run.
TEST(t38_files, fax_names_skip_existing_files) {
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  str const first = next_fax_file_name();
  int const n = first.midstr(4).to_int();
  for (int i = 1; i <= 2; i++) {
    FILE* f = fopen(str_format("fax-%d.pdf", n + i).c_str(), "w");
    if (f) fclose(f);
  }
  EXPECT_EQ(text(next_fax_file_name()), "fax-" + std::to_string(n + 3) + ".pdf");
  EXPECT_EQ(chdir(old), 0);
}

}  // namespace
}  // namespace vantrel
