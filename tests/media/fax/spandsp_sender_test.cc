// A real sending fax machine against the receiver: spandsp's T.38 terminal
// and T.30 engine in sending mode (ECM off) on a stepped clock, its IFPs
// carried in UDPTL packets framed by this test, our packets read back the
// same way. The PDF that reaches the audio-file thread must show the sent
// pages bit for bit.
#include <gtest/gtest.h>
#include <spandsp.h>
#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include "foundation/mutex.h"
#include "media/fax/t38.h"
#include "media/files/audio_thread.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/fax/fax_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using fax_test::bitmap;

struct sender_link {
  t38* receiver = nullptr;
  int seq = 0;
  std::vector<std::string> sent;  // the sender's last IFPs, for redundancy
};

// The sender's IFPs: one UDPTL packet each, with up to 2 earlier IFPs as
// redundancy (single-byte lengths, all its IFPs here are short).
int sender_tx(t38_core_state_t*, void* user, uint8_t const* buf, int len, int) {
  auto* link = static_cast<sender_link*>(user);
  std::string ifp(reinterpret_cast<char const*>(buf), static_cast<size_t>(len));
  std::string p{static_cast<char>(link->seq >> 8), static_cast<char>(link->seq & 0xFF)};
  if (len < 128) {
    p += static_cast<char>(len);
  } else {
    p += static_cast<char>(0x80 | (len >> 8));
    p += static_cast<char>(len & 0xFF);
  }
  p += ifp;
  p += '\0';
  size_t const n = std::min<size_t>(2, link->sent.size());
  p += static_cast<char>(n);
  for (size_t i = 0; i < n; i++) {
    std::string const& old = link->sent[link->sent.size() - 1 - i];
    p += static_cast<char>(old.size());
    p += old;
  }
  link->sent.push_back(ifp);
  link->seq++;
  link->receiver->receive(str(p.data(), static_cast<int>(p.size())));
  return 0;
}

int phase_e_code = -1;
void phase_e(t30_state_t*, void*, int code) { phase_e_code = code; }

std::list<audio_request> take_requests() {
  mutex_guard guard(audio_request_mutex, "spandsp_sender_test", __LINE__);
  std::list<audio_request> out;
  out.swap(audio_requests);
  return out;
}

struct fax_run {
  int completion = -1;
  std::list<audio_request> requests;
};

// Sends `pages` from a TIFF to a fresh receiver; at most 3 simulated minutes.
fax_run send_fax(std::vector<bitmap> const& pages, bool two_d, std::string const& dir) {
  std::string const tiff = dir + "/send.tif";
  EXPECT_TRUE(fax_test::write_fax_tiff(pages, two_d, tiff));
  take_requests();
  t38 receiver;
  receiver.set_callerid("Vantrel fax", "received.pdf");
  sender_link link;
  link.receiver = &receiver;
  t38_terminal_state_t* s = t38_terminal_init(nullptr, 1, sender_tx, &link);
  t38_core_state_t* core = t38_terminal_get_t38_core_state(s);
  t38_set_t38_version(core, 0);
  t30_state_t* t30 = t38_terminal_get_t30_state(s);
  t30_set_tx_ident(t30, "+1 555 0100");
  t30_set_tx_file(t30, tiff.c_str(), -1, -1);
  t30_set_ecm_capability(t30, 0);
  t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION);
  phase_e_code = -1;
  t30_set_phase_e_handler(t30, phase_e, nullptr);

  int64_t now = 1'000'000'000;
  int last_seq = -1;
  for (int step = 0; step < 9000 && phase_e_code < 0; step++) {
    now += 20'000'000;
    str const p = receiver.tick(rtimestamp(now));
    // Our packets: seq, primary length (one byte), primary; repeats dropped.
    if (p.length() >= 4 && ((p[0] << 8) | p[1]) != last_seq) {
      last_seq = (p[0] << 8) | p[1];
      int const n = p[2];
      t38_core_rx_ifp_packet(core, p.get_bytes() + 3, n, static_cast<uint16_t>(last_seq));
    }
    t38_terminal_send_timeout(s, 160);
  }
  t38_terminal_free(s);
  fax_run run;
  run.completion = phase_e_code;
  run.requests = take_requests();
  return run;
}

// Every page of the PDF as pdfimages extracts it.
std::vector<bitmap> pdf_pages(std::string const& pdf_bytes, std::string const& dir) {
  std::string const pdf = dir + "/received.pdf";
  fax_test::write_file_bytes(pdf, pdf_bytes);
  EXPECT_EQ(fax_test::run_command("qpdf --check " + pdf + " >/dev/null && echo ok"), "ok\n");
  fax_test::run_command("pdfimages " + pdf + " " + dir + "/page");
  std::vector<bitmap> out;
  for (int i = 0;; i++) {
    char name[32];
    snprintf(name, sizeof name, "/page-%03d.pbm", i);
    bitmap b = fax_test::read_pbm(fax_test::read_file_bytes(dir + name));
    if (b.empty()) break;
    out.push_back(b);
  }
  return out;
}

class spandsp_sender : public testing::TestWithParam<bool> {};

// Two MH pages, or one page from an MR file: the sender negotiates what our
// DIS offers and the PDF holds exactly the sent pixels.
TEST_P(spandsp_sender, pages_arrive_bit_for_bit) {
  bool const two_d = GetParam();
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  log_capture log;
  std::vector<bitmap> pages;
  pages.push_back(fax_test::test_page(1100, 11));
  if (!two_d) pages.push_back(fax_test::test_page(300, 12));
  fax_run const run = send_fax(pages, two_d, dir.path);
  EXPECT_EQ(run.completion, T30_ERR_OK) << t30_completion_code_to_str(run.completion);
  ASSERT_EQ(run.requests.size(), 1u);
  audio_request const& a = run.requests.front();
  EXPECT_EQ(std::string(a.message.view()), std::to_string(pages.size()));
  EXPECT_EQ(std::string(a.name.view()), "received.pdf");
  EXPECT_EQ(log.count("Receive FAX from +1 555 0100"), 1);
  EXPECT_EQ(log.count("Successfully received " + std::to_string(pages.size()) + " FAX pages from +1 555 0100"), 1);
  std::string const pdf(a.second.view());
  EXPECT_EQ(fax_test::pdfinfo_pages([&] {
              std::string const path = dir.path + "/info.pdf";
              fax_test::write_file_bytes(path, pdf);
              return path;
            }()),
            static_cast<int>(pages.size()));
  std::vector<bitmap> const back = pdf_pages(pdf, dir.path);
  ASSERT_EQ(back.size(), pages.size());
  for (size_t n = 0; n < pages.size(); n++) {
    ASSERT_EQ(back[n].size(), pages[n].size()) << "page " << n;
    for (size_t r = 0; r < pages[n].size(); r++) ASSERT_EQ(back[n][r], pages[n][r]) << "page " << n << " row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(mh_and_mr_files, spandsp_sender, testing::Values(false, true));

}  // namespace
}  // namespace vantrel
