// A fax through the whole program, in a private network namespace with only
// lo up: SIPp as the calling fax machine calls 100's mailbox, offers T.38 by
// re-INVITE once answered, and spandsp's sending fax machine
// (vantrel_t38_sender, on the offered UDPTL port) faxes a two-page TIFF made
// with ImageMagick to the exchange. The exchange writes fax-N.pdf: pdfinfo counts the
// pages, qpdf accepts it, pdftoppm renders it, pdfimages gives back each
// sent page bit for bit, and the audio-file thread reports it written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string const prompts_dir = std::string(VANTREL_BINARY_DIR) + "/prompts";
std::string const sender = std::string(VANTREL_BINARY_DIR) + "/tests/media/fax/vantrel_t38_sender";

bool peers_usable() {
  return usable() && have_tool("sipp") && have_tool("convert") && have_tool("pdfimages") && have_tool("qpdf") &&
         have_tool("pdfinfo") && access(sender.c_str(), X_OK) == 0 &&
         access((prompts_dir + "/audio_en/mb_leave_msg_after_tone.wav").c_str(), R_OK) == 0;
}

TEST(fax_program, peer_reinvite_fax_becomes_a_pdf) {
  if (!peers_usable()) GTEST_SKIP() << "needs root, ip, sipp, ImageMagick, poppler, qpdf, the sender and prompts";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  seed_extensions(f.dir, {"100", "101"}, "<log_event_media>9</log_event_media><log_event_app>5</log_event_app>");
  write_row(f.dir, "domains", 1, "<name>localhost</name><mb_prefix>8</mb_prefix>", 2);
  ASSERT_EQ(system(("cp -r " + prompts_dir + "/audio_en " + prompts_dir + "/audio_moh " + f.dir + "/").c_str()), 0);

  // Two 1728-pixel pages at standard resolution, G3 MH.
  std::string const tiff = f.base.path + "/send.tif";
  ASSERT_EQ(system(("convert -size 1728x400 xc:white -fill black -draw 'rectangle 100,40 900,90' "
                    "-draw 'circle 1300,200 1300,330' -draw 'line 0,399 1727,0' " +
                    f.base.path + "/p1.png && convert -size 1728x300 xc:white -fill black "
                    "-draw 'rectangle 0,0 1727,20' -draw 'ellipse 864,150 600,80 0,360' " +
                    f.base.path + "/p2.png && convert " + f.base.path + "/p1.png " + f.base.path +
                    "/p2.png -monochrome -density 204x98 -units PixelsPerInch -compress Fax " + tiff)
                       .c_str()),
            0);

  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  // The sending fax machine waits on 7000 and answers whoever sends to it.
  std::string const sender_out = f.base.path + "/sender.txt";
  child_process fax_machine(f.ns, sender + " 7000 0 " + tiff + " 25", sender_out);
  std::string fragment = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/t38_fax_sender.xml");
  replace_all(fragment, "FAX_PORT", "7000");
  replace_all(fragment, "SECONDS_MS", "22000");
  sipp_run const caller =
      sipp(f, "fax", "call_uac.xml",
           {{"<!-- HANGUP -->", fragment}, {"sip:40@", "sip:8101@"}, {"sip:41@", "sip:100@"},
            {"username=41 password=secret41", "username=100 password=secret100"}},
           5072, "127.0.0.1:5060 -timeout 29 -timeout_error -recv_timeout 8000");
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_TRUE(fax_machine.wait(5));
  std::string const sent = read_file(sender_out);
  EXPECT_NE(sent.find("completion 0 "), std::string::npos) << sent;
  EXPECT_NE(sent.find("pages 2"), std::string::npos) << sent;

  std::string pdf;
  for (int i = 0; i < 50 && pdf.empty(); i++) {
    pdf = run("ls " + f.dir + "/fax-*.pdf 2>/dev/null | head -1");
    if (pdf.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(pdf.empty()) << f.output() << "\nsender:\n" << sent << "\nsipp:\n" << caller.messages;
  pdf = pdf.substr(0, pdf.find('\n'));
  std::string const info = run("pdfinfo " + pdf);
  size_t const pages_at = info.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + pages_at + 6), 2) << info;
  EXPECT_EQ(run("qpdf --check " + pdf + " >/dev/null && echo ok"), "ok\n");
  run("pdfimages " + pdf + " " + f.base.path + "/got");
  for (int page = 0; page < 2; page++) {
    std::string const n = std::to_string(page);
    // The pixels alone, one byte each, as ImageMagick reads both files.
    std::string const want = run("convert '" + tiff + "[" + n + "]' -depth 8 gray:- | md5sum");
    std::string const got = run("convert " + f.base.path + "/got-00" + n + ".pbm -depth 8 gray:- | md5sum");
    EXPECT_EQ(got, want) << "page " << n;
    EXPECT_EQ(run("pdftoppm -r 20 -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) + " " + pdf +
                  " >/dev/null && echo rendered"),
              "rendered\n");
  }
  std::string const out = f.output();
  EXPECT_NE(out.find("Successfully received 2 FAX pages from +1 555 0100"), std::string::npos);
  // The audio-file thread wrote it and reported FileWritten (page count 2).
  std::string const name = pdf.substr(pdf.rfind('/') + 1);
  EXPECT_NE(out.find("Media: File " + name + " has been written"), std::string::npos) << out;
}

}  // namespace
}  // namespace vantrel
