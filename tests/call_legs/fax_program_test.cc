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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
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

// One fax call, started at once and ended by `finish`: SIPp (100) calls
// 101's mailbox and the call turns to T.38 (`how`); the sending fax machine
// (MODE, "" for a good one) waits for the exchange on the UDPTL port SIPp
// names and faxes TIFF. Several run side by side, each on the ports of its
// `slot`.
class fax_call {
 public:
  fax_call(fixture const& f, std::string const& name, std::string const& tiff, std::string const& mode,
           start_by how = start_by::peer_offer, int slot = 0)
      : f_(f),
        name_(name),
        sipp_port_(5072 + 2 * slot),
        sender_out_(f.base.path + "/sender-" + name + ".txt"),
        fax_machine_(f.ns, sender + " " + std::to_string(7000 + 2 * slot) + " 0 " + tiff + " 45 " + mode,
                     sender_out_) {
    bool const by_tone = how == start_by::calling_tone;
    std::string fragment = read_file(std::string(VANTREL_TEST_DATA) +
                                     (by_tone ? "/sipp/t38_fax_start.xml" : "/sipp/t38_fax_sender.xml"));
    replace_all(fragment, "FAX_PORT", std::to_string(7000 + 2 * slot));
    if (by_tone) {
      // CNG: 1100 Hz for half a second, twice.
      std::string const pcap = f.base.path + "/cng-" + name + ".pcap";
      std::vector<pcap_rtp> tone = pcmu_packets(tone_samples(8000, {1100}, -12, 0.5), 0, 100, 8000);
      std::vector<pcap_rtp> const again = pcmu_packets(tone_samples(8000, {1100}, -12, 0.5), 2, 200, 24000);
      tone.insert(tone.end(), again.begin(), again.end());
      write_rtp_pcap(pcap, tone);
      replace_all(fragment, "CNG_PCAP", pcap);
    }
    // The bounds (the sender's 45 s, SIPp's 55 s) only end a run that went
    // wrong: a fax takes 15 to 25 s here, in real time.
    std::string const options = "127.0.0.1:5060 -mp " + std::to_string(6100 + 100 * slot) + " -cid_str fax-" +
                                name + "-%u@%s -timeout 55 -timeout_error -recv_timeout 8000";
    calling_ = std::thread([this, fragment, options] {
      caller_ = sipp(f_, name_, "call_uac.xml",
                     {{"<!-- HANGUP -->", fragment},
                      {"sip:40@", "sip:8101@"},
                      {"sip:41@", "sip:100@"},
                      {"username=41 password=secret41", "username=100 password=secret100"}},
                     sipp_port_, options, 1, 58);
    });
  }
  ~fax_call() {
    if (calling_.joinable()) finish();
  }
  fax_call(fax_call const&) = delete;
  fax_call& operator=(fax_call const&) = delete;

  // When the sending fax machine has ended by itself, SIPp is told to hang
  // up: the call is as long as the fax, however slow the machine runs.
  fax_run finish() {
    EXPECT_TRUE(fax_machine_.wait(50)) << name_ << ": the sending fax machine did not end";
    tell_to_hang_up();
    calling_.join();
    return {caller_.status, caller_.messages, read_file(sender_out_)};
  }

 private:
  // An INFO in SIPp's call (Call-ID fax-NAME-1), which its scenario waits
  // for before its BYE.
  void tell_to_hang_up() {
    std::string const file = f_.base.path + "/hang-up-" + name_ + ".txt";
    std::ofstream(file) << "INFO sip:100@127.0.0.1:" << sipp_port_ << " SIP/2.0\r\n"
                        << "Via: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-hang-up-" << name_ << "\r\n"
                        << "From: <sip:test@127.0.0.1>;tag=test\r\nTo: <sip:100@127.0.0.1>\r\n"
                        << "Call-ID: fax-" << name_ << "-1@127.0.0.1\r\nCSeq: 1 INFO\r\nContent-Length: 0\r\n\r\n";
    run(f_.ns.exec() + "bash -c 'cat " + file + " >/dev/udp/127.0.0.1/" + std::to_string(sipp_port_) + "'");
  }

  fixture const& f_;
  std::string name_;
  int sipp_port_;
  std::string sender_out_;
  child_process fax_machine_;
  sipp_run caller_;
  std::thread calling_;
};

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
// ImageMagick gives the pixels one bit each (1 white); the TIFF writer
// reads them as a binary PBM (1 black).
void make_mr_page(fixture const& f, std::string const& tiff) {
  std::string const raw = f.base.path + "/mr.raw";
  std::string const pbm = f.base.path + "/mr.pbm";
  ASSERT_EQ(system(("convert -size 1728x120 xc:white -fill black -draw 'rectangle 60,10 700,40' "
                    "-draw 'circle 1200,60 1200,110' -draw 'line 0,119 1727,0' -threshold 50% -depth 1 gray:" +
                    raw)
                       .c_str()),
            0);
  std::string bits = read_file(raw);
  ASSERT_EQ(bits.size(), 1728u / 8 * 120);
  for (char& c : bits) c = static_cast<char>(~c);
  std::ofstream(pbm, std::ios::binary) << "P4\n1728 120\n" << bits;
  ASSERT_EQ(system((g3_tiff + " " + pbm + " " + tiff).c_str()), 0);
}

// The names the audio-file thread reported written that start with
// `prefix`, in the order of their lines.
std::vector<std::string> written_names(std::string const& out, std::string const& prefix) {
  std::string const line = "Media: File " + prefix;
  std::vector<std::string> names;
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
    size_t const from = at + line.size() - prefix.size();
    size_t const end = out.find(" has been written", from);
    if (end != std::string::npos) names.push_back(out.substr(from, end - from));
  }
  return names;
}

// Waits (at most `seconds`) until the program's output shows `text` `n`
// times.
bool output_counts(fixture const& f, std::string const& text, int n, int seconds = 15) {
  for (int i = 0; i < seconds * 10; i++) {
    if (count_of(f.output(), text) >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// How often the program logged `message` as a whole line, with the repeats
// the log folds into "Last message repeated N times" (written at the level
// of the repeated line, before the next line of its log): faxes at once
// log the same line one after another.
int times_logged(std::string const& out, std::string const& message) {
  std::map<std::string, bool> latest_is_message;  // by level tag
  int n = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    size_t const tag_end = line.find(']');
    size_t const colon = line.find(": ");
    if (line.empty() || line[0] != '[' || tag_end == std::string::npos || colon == std::string::npos) continue;
    std::string const level = line.substr(0, tag_end + 1);
    std::string const text = line.substr(colon + 2);
    int times = 0;
    if (std::sscanf(text.c_str(), "Last message repeated %d times", &times) == 1) {
      if (latest_is_message[level]) n += times - 1;
      continue;
    }
    latest_is_message[level] = text == message;
    if (text == message) n++;
  }
  return n;
}

// Four calling fax machines at once, on an exchange whose data folder holds
// a fax-1.pdf from before its start:
// - a two-page MH fax offered by the fax machine's re-INVITE becomes a new
//   fax-N.pdf, and fax-1.pdf is left as it was;
// - a one-page MR fax whose calling tone makes the mailbox start T.38 itself
//   (the exchange's re-INVITE) becomes the mailbox's fax message;
// - a sender that repeats its EOP after our MCF gets one document, written
//   once;
// - a sender that falls silent after its DCS leaves no file, and its call
//   still ends with a normal BYE.
TEST(fax_program, four_fax_machines_at_once) {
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
                    "/p2.png -alpha off -threshold 50% -density 204x98 -units PixelsPerInch -compress Fax " + tiff)
                       .c_str()),
            0);
  std::string const mr_tiff = f.base.path + "/mr.tif";
  make_mr_page(f, mr_tiff);
  // A fax received before this start of the exchange.
  std::string const earlier = f.dir + "/fax-1.pdf";
  std::ofstream(earlier) << "%PDF-1.3\n% received before the restart\n";
  std::string const earlier_sum = run("md5sum < " + earlier);

  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  fax_call mh(f, "mh", tiff, "", start_by::peer_offer, 0);
  // The calling tone: the mailbox plays its answer tone, then starts T.38
  // on the leg (StartT38) into a fax message of its own, and the exchange
  // offers T.38 by re-INVITE.
  fax_call tone(f, "tone", mr_tiff, "", start_by::calling_tone, 1);
  fax_call silent(f, "silent", mr_tiff, "stop-after-dcs", start_by::peer_offer, 2);
  fax_call repeat(f, "repeat", mr_tiff, "repeat-eop", start_by::peer_offer, 3);

  fax_run const stopped = silent.finish();
  EXPECT_NE(stopped.sender.find("stopped after dcs"), std::string::npos) << stopped.sender;
  // The BYE got its 200: the leg ended normally.
  EXPECT_EQ(stopped.sipp_status, 0) << stopped.sipp_messages;

  fax_run const repeated = repeat.finish();
  EXPECT_EQ(repeated.sipp_status, 0) << repeated.sipp_messages;
  EXPECT_NE(repeated.sender.find("eop repeated"), std::string::npos) << repeated.sender;

  fax_run const started = tone.finish();
  EXPECT_EQ(started.sipp_status, 0) << started.sipp_messages;
  EXPECT_NE(started.sender.find("completion 0 "), std::string::npos) << started.sender;

  fax_run const fax = mh.finish();
  EXPECT_EQ(fax.sipp_status, 0) << fax.sipp_messages;
  EXPECT_NE(fax.sender.find("completion 0 "), std::string::npos) << fax.sender;
  EXPECT_NE(fax.sender.find("pages 2"), std::string::npos) << fax.sender;

  // Three documents, each written once by the audio-file thread (its
  // FileWritten carries the page count).
  ASSERT_TRUE(output_counts(f, " has been written", 3))
      << f.output() << "\nmh:\n" << fax.sender << fax.sipp_messages << "\ntone:\n" << started.sender
      << started.sipp_messages << "\nrepeat:\n" << repeated.sender << repeated.sipp_messages;
  std::string const out = f.output();
  EXPECT_EQ(times_logged(out, "Successfully received 2 FAX pages from +1 555 0100"), 1) << out;
  EXPECT_EQ(times_logged(out, "Successfully received 1 FAX pages from +1 555 0100"), 2) << out;
  // The EOP frame: once from each good sender, twice from the repeating one
  // (the second time after our MCF), which still got one document.
  EXPECT_EQ(times_logged(out, "HDLC ffc8f4"), 4) << out;

  std::vector<std::string> const message = written_names(out, "recordings/");
  ASSERT_EQ(message.size(), 1u) << out;
  // The fax message is the mailbox's only document.
  EXPECT_EQ(run("cd " + f.dir + " && ls recordings/*.pdf 2>/dev/null"), message[0] + "\n");
  check_document(f, f.dir + "/" + message[0], mr_tiff, 1);

  // The MH fax and the repeating sender's page got new names; the silent
  // sender's name stayed unwritten and the earlier fax-1.pdf unchanged.
  std::vector<std::string> const faxes = written_names(out, "fax-");
  ASSERT_EQ(faxes.size(), 2u) << out;
  EXPECT_EQ(run("cd " + f.dir + " && ls fax-*.pdf | wc -l"), "3\n");
  EXPECT_EQ(run("md5sum < " + earlier), earlier_sum);
  int pages_seen = 0;
  for (std::string const& name : faxes) {
    EXPECT_NE(name, "fax-1.pdf");
    bool const two = run("pdfinfo " + f.dir + "/" + name).find("Pages:           2") != std::string::npos;
    check_document(f, f.dir + "/" + name, two ? tiff : mr_tiff, two ? 2 : 1);
    pages_seen += two ? 2 : 1;
  }
  EXPECT_EQ(pages_seen, 3);
}

}  // namespace
}  // namespace vantrel
