// Faxes through the whole program, in a private network namespace with only
// lo up: SIPp as the calling fax machine calls 101's mailbox, offers T.38 by
// re-INVITE once answered, and spandsp's sending fax machine
// (vantrel_t38_sender, on the offered UDPTL port) faxes a TIFF made in the
// test (ImageMagick; vantrel_g3_tiff for MR) to the exchange. The exchange
// writes fax-N.pdf: pdfinfo counts the pages, qpdf accepts it, pdftoppm
// renders it, pdfimages gives back each sent page bit for bit, and the
// audio-file thread reports it written. The sender also plays the faulty
// machines: one that repeats EOP after our MCF, one that stops after DCS.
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
std::string const g3_tiff = std::string(VANTREL_BINARY_DIR) + "/tests/media/fax/vantrel_g3_tiff";

bool peers_usable() {
  return usable() && have_tool("sipp") && have_tool("convert") && have_tool("pdfimages") && have_tool("qpdf") &&
         have_tool("pdfinfo") && access(sender.c_str(), X_OK) == 0 &&
         access((prompts_dir + "/audio_en/mb_leave_msg_after_tone.wav").c_str(), R_OK) == 0;
}

// Extensions 100 and 101, the mailbox prefix 8 and the prompts.
void prepare(fixture& f) {
  seed_extensions(f.dir, {"100", "101"}, "<log_event_media>9</log_event_media><log_event_app>5</log_event_app>");
  write_row(f.dir, "domains", 1, "<name>localhost</name><mb_prefix>8</mb_prefix>", 2);
  ASSERT_EQ(system(("cp -r " + prompts_dir + "/audio_en " + prompts_dir + "/audio_moh " + f.dir + "/").c_str()), 0);
}

struct fax_run {
  int sipp_status = -1;
  std::string sipp_messages;
  std::string sender;  // what the sending fax machine printed
};

// SIPp (100) calls 101's mailbox and offers T.38 by re-INVITE once answered;
// the sending fax machine (MODE, "" for a good one) waits on 7000 for the
// exchange and faxes TIFF. SIPp hangs up `hang_up_ms` after its re-INVITE.
fax_run send_fax(fixture const& f, std::string const& tiff, std::string const& mode, int hang_up_ms) {
  std::string const sender_out = f.base.path + "/sender.txt";
  child_process fax_machine(f.ns, sender + " 7000 0 " + tiff + " " + std::to_string(hang_up_ms / 1000 + 3) + " " + mode,
                            sender_out);
  std::string fragment = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/t38_fax_sender.xml");
  replace_all(fragment, "FAX_PORT", "7000");
  replace_all(fragment, "SECONDS_MS", std::to_string(hang_up_ms));
  sipp_run const caller =
      sipp(f, "fax", "call_uac.xml",
           {{"<!-- HANGUP -->", fragment}, {"sip:40@", "sip:8101@"}, {"sip:41@", "sip:100@"},
            {"username=41 password=secret41", "username=100 password=secret100"}},
           5072, "127.0.0.1:5060 -timeout 29 -timeout_error -recv_timeout 8000");
  fax_run r;
  r.sipp_status = caller.status;
  r.sipp_messages = caller.messages;
  EXPECT_TRUE(fax_machine.wait(5));
  r.sender = read_file(sender_out);
  return r;
}

// The fax-N.pdf files of the data folder, by name.
std::string fax_files(fixture const& f) { return run("cd " + f.dir + " && ls fax-*.pdf 2>/dev/null"); }

// The file appears (the audio-file thread writes it) within five seconds.
bool appears(std::string const& path) {
  for (int i = 0; i < 50; i++) {
    if (access(path.c_str(), R_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// pdfinfo's page count, qpdf's check, and every page rendered by pdftoppm
// and given back by pdfimages bit for bit as the TIFF's page.
void check_document(fixture const& f, std::string const& pdf, std::string const& tiff, int pages) {
  std::string const info = run("pdfinfo " + pdf);
  size_t const pages_at = info.find("Pages:");
  ASSERT_NE(pages_at, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + pages_at + 6), pages) << info;
  EXPECT_EQ(run("qpdf --check " + pdf + " >/dev/null && echo ok"), "ok\n");
  run("rm -f " + f.base.path + "/got-*; pdfimages " + pdf + " " + f.base.path + "/got");
  for (int page = 0; page < pages; page++) {
    std::string const n = std::to_string(page);
    // The pixels alone, one byte each, as ImageMagick reads both files.
    std::string const want = run("convert '" + tiff + "[" + n + "]' -depth 8 gray:- | md5sum");
    std::string const got = run("convert " + f.base.path + "/got-00" + n + ".pbm -depth 8 gray:- | md5sum");
    EXPECT_EQ(got, want) << "page " << n;
    EXPECT_EQ(run("pdftoppm -r 20 -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) + " " + pdf +
                  " >/dev/null && echo rendered"),
              "rendered\n");
  }
}

size_t count(std::string const& text, std::string const& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(fax_program, peer_reinvite_fax_becomes_a_pdf) {
  if (!peers_usable()) GTEST_SKIP() << "needs root, ip, sipp, ImageMagick, poppler, qpdf, the sender and prompts";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  prepare(f);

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
  fax_run const fax = send_fax(f, tiff, "", 22000);
  EXPECT_EQ(fax.sipp_status, 0) << fax.sipp_messages;
  EXPECT_NE(fax.sender.find("completion 0 "), std::string::npos) << fax.sender;
  EXPECT_NE(fax.sender.find("pages 2"), std::string::npos) << fax.sender;

  std::string const pdf = f.dir + "/fax-1.pdf";
  ASSERT_TRUE(appears(pdf)) << f.output() << "\nsender:\n" << fax.sender << "\nsipp:\n" << fax.sipp_messages;
  check_document(f, pdf, tiff, 2);
  std::string const out = f.output();
  EXPECT_NE(out.find("Successfully received 2 FAX pages from +1 555 0100"), std::string::npos);
  // The audio-file thread wrote it and reported FileWritten (page count 2).
  EXPECT_NE(out.find("Media: File fax-1.pdf has been written"), std::string::npos) << out;
}

// Three faxes of one small MR page, the exchange restarted after the first:
// a sender that repeats its EOP after our MCF gets one document written
// once; the fax after the restart gets a new name and leaves the first
// untouched; a sender that falls silent after its DCS leaves no file and
// its call still ends with a normal BYE.
TEST(fax_program, mr_page_repeated_eop_restart_and_stop_after_dcs) {
  if (!peers_usable() || access(g3_tiff.c_str(), X_OK) != 0)
    GTEST_SKIP() << "needs root, ip, sipp, ImageMagick, poppler, qpdf, the sender, the TIFF writer and prompts";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  prepare(f);

  // One 1728-pixel page, G3 two-dimensional (MR).
  std::string const tiff = f.base.path + "/mr.tif";
  ASSERT_EQ(system(("convert -size 1728x120 xc:white -fill black -draw 'rectangle 60,10 700,40' "
                    "-draw 'circle 1200,60 1200,110' -draw 'line 0,119 1727,0' -monochrome " +
                    f.base.path + "/mr.pbm && " + g3_tiff + " " + f.base.path + "/mr.pbm " + tiff)
                       .c_str()),
            0);

  std::string const first = f.dir + "/fax-1.pdf";
  std::string first_sum;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    fax_run const fax = send_fax(f, tiff, "repeat-eop", 19000);
    EXPECT_EQ(fax.sipp_status, 0) << fax.sipp_messages;
    EXPECT_NE(fax.sender.find("eop repeated"), std::string::npos) << fax.sender;
    ASSERT_TRUE(appears(first)) << f.output() << "\nsender:\n" << fax.sender << "\nsipp:\n" << fax.sipp_messages;
    check_document(f, first, tiff, 1);
    std::string const out = f.output();
    EXPECT_EQ(count(out, "Successfully received 1 FAX pages from +1 555 0100"), 1u) << out;
    EXPECT_EQ(count(out, "Media: File fax-"), 1u) << out;
    // The EOP frame came twice, the second time after our MCF.
    EXPECT_EQ(count(out, "HDLC ffc8f4\n"), 2u) << out;
    EXPECT_EQ(fax_files(f), "fax-1.pdf\n");
    first_sum = run("md5sum < " + first);
  }

  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  fax_run const second = send_fax(f, tiff, "", 17000);
  EXPECT_EQ(second.sipp_status, 0) << second.sipp_messages;
  EXPECT_NE(second.sender.find("completion 0 "), std::string::npos) << second.sender;
  ASSERT_TRUE(appears(f.dir + "/fax-2.pdf")) << f.output() << "\nsender:\n" << second.sender;
  check_document(f, f.dir + "/fax-2.pdf", tiff, 1);
  EXPECT_EQ(run("md5sum < " + first), first_sum);
  EXPECT_NE(f.output().find("Media: File fax-2.pdf has been written"), std::string::npos);

  fax_run const third = send_fax(f, tiff, "stop-after-dcs", 7000);
  EXPECT_NE(third.sender.find("stopped after dcs"), std::string::npos) << third.sender;
  // The BYE got its 200: the leg ended normally.
  EXPECT_EQ(third.sipp_status, 0) << third.sipp_messages;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fax_files(f), "fax-1.pdf\nfax-2.pdf\n") << f.output();
  EXPECT_EQ(count(f.output(), "Media: File fax-"), 2u);
}

}  // namespace
}  // namespace vantrel
