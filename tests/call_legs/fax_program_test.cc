// Faxes through the whole program, in a private network namespace with only
// lo up: SIPp as the calling fax machine calls 101's mailbox and the call
// turns to T.38, either by the fax machine's own re-INVITE or by its calling
// tone, after which the mailbox starts the receiver and the exchange offers
// T.38 itself. spandsp's sending fax machine (vantrel_t38_sender, on the
// UDPTL port SIPp names) faxes a TIFF made in the test (ImageMagick;
// vantrel_g3_tiff for MR) to the exchange. The exchange writes a PDF:
// pdfinfo counts the pages, qpdf accepts it, pdftoppm renders it, pdfimages
// gives back each sent page bit for bit, and the audio-file thread reports
// it written. The sender also plays the faulty machines: one that repeats
// EOP after our MCF, one that stops after DCS.
//
// Nothing here waits for a fixed time: SIPp hangs up when the sending fax
// machine has ended, and the checks wait for the program's own lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
         have_tool("pdfinfo") && have_tool("bash") && access(sender.c_str(), X_OK) == 0 &&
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

// How the call turns to T.38: the calling fax machine offers it by
// re-INVITE once answered, or it plays its calling tone, the mailbox starts
// the receiver and the exchange offers T.38 by re-INVITE of its own.
enum class start_by { peer_offer, calling_tone };

int const sipp_port = 5072;

// Tells the calling fax machine (SIPp, Call-ID fax-NAME-1) to hang up: an
// INFO in its call, which its scenario waits for.
void tell_to_hang_up(fixture const& f, std::string const& name) {
  std::string const file = f.base.path + "/hang-up-" + name + ".txt";
  std::ofstream(file) << "INFO sip:100@127.0.0.1:" << sipp_port << " SIP/2.0\r\n"
                      << "Via: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-hang-up-" << name << "\r\n"
                      << "From: <sip:test@127.0.0.1>;tag=test\r\nTo: <sip:100@127.0.0.1>\r\n"
                      << "Call-ID: fax-" << name << "-1@127.0.0.1\r\nCSeq: 1 INFO\r\nContent-Length: 0\r\n\r\n";
  run(f.ns.exec() + "bash -c 'cat " + file + " >/dev/udp/127.0.0.1/" + std::to_string(sipp_port) + "'");
}

// SIPp (100) calls 101's mailbox and the call turns to T.38 (`how`); the
// sending fax machine (MODE, "" for a good one) waits on 7000 for the
// exchange and faxes TIFF. When it has ended by itself SIPp is told to hang
// up: the call is as long as the fax, however slow the machine runs.
fax_run send_fax(fixture const& f, std::string const& name, std::string const& tiff, std::string const& mode,
                 start_by how = start_by::peer_offer) {
  std::string const sender_out = f.base.path + "/sender-" + name + ".txt";
  child_process fax_machine(f.ns, sender + " 7000 0 " + tiff + " 28 " + mode, sender_out);
  bool const by_tone = how == start_by::calling_tone;
  std::string fragment = read_file(std::string(VANTREL_TEST_DATA) +
                                   (by_tone ? "/sipp/t38_fax_start.xml" : "/sipp/t38_fax_sender.xml"));
  replace_all(fragment, "FAX_PORT", "7000");
  if (by_tone) {
    // CNG: 1100 Hz for half a second, twice.
    std::string const pcap = f.base.path + "/cng.pcap";
    std::vector<pcap_rtp> tone = pcmu_packets(tone_samples(8000, {1100}, -12, 0.5), 0, 100, 8000);
    std::vector<pcap_rtp> const again = pcmu_packets(tone_samples(8000, {1100}, -12, 0.5), 2, 200, 24000);
    tone.insert(tone.end(), again.begin(), again.end());
    write_rtp_pcap(pcap, tone);
    replace_all(fragment, "CNG_PCAP", pcap);
  }
  sipp_run caller;
  std::thread calling([&] {
    caller = sipp(f, name, "call_uac.xml",
                  {{"<!-- HANGUP -->", fragment},
                   {"sip:40@", "sip:8101@"},
                   {"sip:41@", "sip:100@"},
                   {"username=41 password=secret41", "username=100 password=secret100"}},
                  sipp_port,
                  "127.0.0.1:5060 -cid_str fax-" + name + "-%u@%s -timeout 29 -timeout_error -recv_timeout 8000");
  });
  EXPECT_TRUE(fax_machine.wait(30)) << name << ": the sending fax machine did not end";
  tell_to_hang_up(f, name);
  calling.join();
  fax_run r;
  r.sipp_status = caller.status;
  r.sipp_messages = caller.messages;
  r.sender = read_file(sender_out);
  return r;
}

// Waits (at most `seconds`) until the program's output shows `text`.
bool output_shows(fixture const& f, std::string const& text, int seconds = 15) {
  for (int i = 0; i < seconds * 10; i++) {
    if (f.output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The fax-N.pdf files of the data folder, by name.
std::string fax_files(fixture const& f) { return run("cd " + f.dir + " && ls fax-*.pdf 2>/dev/null"); }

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

// One 1728-pixel page 120 lines long, G3 two-dimensional (MR), as `tiff`.
void make_mr_page(fixture const& f, std::string const& tiff) {
  ASSERT_EQ(system(("convert -size 1728x120 xc:white -fill black -draw 'rectangle 60,10 700,40' "
                    "-draw 'circle 1200,60 1200,110' -draw 'line 0,119 1727,0' -monochrome " +
                    f.base.path + "/mr.pbm && " + g3_tiff + " " + f.base.path + "/mr.pbm " + tiff)
                       .c_str()),
            0);
}

// A two-page MH fax offered by the fax machine's re-INVITE becomes
// fax-1.pdf; a one-page MR fax whose calling tone makes the mailbox start
// T.38 itself becomes the mailbox's fax message.
TEST(fax_program, peer_offer_and_calling_tone_faxes_become_pdfs) {
  if (!peers_usable() || access(g3_tiff.c_str(), X_OK) != 0)
    GTEST_SKIP() << "needs root, ip, sipp, ImageMagick, poppler, qpdf, the sender, the TIFF writer and prompts";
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
  std::string const mr_tiff = f.base.path + "/mr.tif";
  make_mr_page(f, mr_tiff);

  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  fax_run const fax = send_fax(f, "mh", tiff, "");
  EXPECT_EQ(fax.sipp_status, 0) << fax.sipp_messages;
  EXPECT_NE(fax.sender.find("completion 0 "), std::string::npos) << fax.sender;
  EXPECT_NE(fax.sender.find("pages 2"), std::string::npos) << fax.sender;
  // The audio-file thread wrote it and reported FileWritten (page count 2).
  ASSERT_TRUE(output_shows(f, "Media: File fax-1.pdf has been written"))
      << f.output() << "\nsender:\n" << fax.sender << "\nsipp:\n" << fax.sipp_messages;
  check_document(f, f.dir + "/fax-1.pdf", tiff, 2);
  EXPECT_NE(f.output().find("Successfully received 2 FAX pages from +1 555 0100"), std::string::npos);

  // The calling tone: the mailbox plays its answer tone, then starts T.38
  // on the leg (StartT38) into a fax message of its own, and the exchange
  // offers T.38 by re-INVITE.
  fax_run const started = send_fax(f, "tone", mr_tiff, "", start_by::calling_tone);
  EXPECT_EQ(started.sipp_status, 0) << started.sipp_messages;
  EXPECT_NE(started.sender.find("completion 0 "), std::string::npos) << started.sender;
  ASSERT_TRUE(output_shows(f, "Successfully received 1 FAX pages from +1 555 0100"))
      << f.output() << "\nsender:\n" << started.sender << "\nsipp:\n" << started.sipp_messages;
  std::string message = run("cd " + f.dir + " && ls recordings/*.pdf 2>/dev/null");
  ASSERT_EQ(count_of(message, "\n"), 1) << message << f.output();
  message.pop_back();
  ASSERT_TRUE(output_shows(f, "Media: File " + message + " has been written")) << f.output();
  check_document(f, f.dir + "/" + message, mr_tiff, 1);
  EXPECT_EQ(fax_files(f), "fax-1.pdf\n");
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
  std::string const tiff = f.base.path + "/mr.tif";
  make_mr_page(f, tiff);

  std::string const first = f.dir + "/fax-1.pdf";
  std::string first_sum;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    fax_run const fax = send_fax(f, "repeat", tiff, "repeat-eop");
    EXPECT_EQ(fax.sipp_status, 0) << fax.sipp_messages;
    EXPECT_NE(fax.sender.find("eop repeated"), std::string::npos) << fax.sender;
    ASSERT_TRUE(output_shows(f, "Media: File fax-1.pdf has been written"))
        << f.output() << "\nsender:\n" << fax.sender << "\nsipp:\n" << fax.sipp_messages;
    check_document(f, first, tiff, 1);
    std::string const out = f.output();
    EXPECT_EQ(count_of(out, "Successfully received 1 FAX pages from +1 555 0100"), 1) << out;
    EXPECT_EQ(count_of(out, "Media: File fax-"), 1) << out;
    // The EOP frame came twice, the second time after our MCF.
    EXPECT_EQ(count_of(out, "HDLC ffc8f4\n"), 2) << out;
    EXPECT_EQ(fax_files(f), "fax-1.pdf\n");
    first_sum = run("md5sum < " + first);
  }

  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  fax_run const second = send_fax(f, "second", tiff, "");
  EXPECT_EQ(second.sipp_status, 0) << second.sipp_messages;
  EXPECT_NE(second.sender.find("completion 0 "), std::string::npos) << second.sender;
  ASSERT_TRUE(output_shows(f, "Media: File fax-2.pdf has been written")) << f.output() << "\nsender:\n"
                                                                          << second.sender;
  check_document(f, f.dir + "/fax-2.pdf", tiff, 1);
  EXPECT_EQ(run("md5sum < " + first), first_sum);

  fax_run const third = send_fax(f, "silent", tiff, "stop-after-dcs");
  EXPECT_NE(third.sender.find("stopped after dcs"), std::string::npos) << third.sender;
  // The BYE got its 200: the leg ended normally, and no document came of it.
  EXPECT_EQ(third.sipp_status, 0) << third.sipp_messages;
  EXPECT_EQ(fax_files(f), "fax-1.pdf\nfax-2.pdf\n") << f.output();
  EXPECT_EQ(count_of(f.output(), "Media: File fax-"), 2);
}

}  // namespace
}  // namespace vantrel
