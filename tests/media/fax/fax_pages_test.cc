#include "media/fax/fax_pages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "media/fax/t4_decode.h"
#include "tests/foundation/temp_folder.h"
#include "tests/media/fax/fax_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using fax_test::bitmap;

str dcs_fif(bool two_d) { return str(two_d ? "\x00\x01\x00" : "\x00\x00\x00", 3); }

void feed_bits(fax_pages& p, std::string const& bits) {
  for (char c : bits) {
    if (c == '0' || c == '1') p.add_bit(c - '0');
  }
}

using fax_test::eol;

// No code of a colour is the prefix of another one, every run length has one
// code, and the T.4 code lengths hold (2 to 12 bits white, 2 to 13 black).
TEST(fax_code_tables, prefix_free_and_complete) {
  for (int colour = 0; colour < 2; colour++) {
    std::vector<t4_run_code> all = t4_terminating_codes(colour);
    for (auto const& c : t4_makeup_codes(colour)) all.push_back(c);
    ASSERT_EQ(all.size(), 64u + 27u + 13u);
    std::set<int> runs;
    for (size_t i = 0; i < all.size(); i++) {
      runs.insert(all[i].run);
      std::string const a = all[i].bits;
      EXPECT_GE(a.size(), colour == 0 ? 4u : 2u) << a;
      EXPECT_LE(a.size(), colour == 0 ? 12u : 13u) << a;
      for (size_t j = 0; j < all.size(); j++) {
        std::string const b = all[j].bits;
        if (i != j) {
          EXPECT_NE(b.compare(0, a.size(), a), 0) << a << " prefixes " << b;
        }
      }
      // No code starts like an EOL (eleven zeros).
      EXPECT_NE(a.compare(0, 11, "00000000000"), 0) << a;
    }
    EXPECT_EQ(runs.size(), all.size());
    for (int r = 0; r < 64; r++) EXPECT_TRUE(runs.count(r)) << r;
    for (int r = 64; r <= 2560; r += 64) EXPECT_TRUE(runs.count(r)) << r;
  }
}

// Pages coded by libtiff come back bit for bit: through our line cutter and
// decoder, into the PDF, and out again through poppler's decoder.
class fax_page_roundtrip : public testing::TestWithParam<bool> {};

TEST_P(fax_page_roundtrip, libtiff_page_through_pdf) {
  bool const two_d = GetParam();
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  bitmap const page = fax_test::test_page(1100, two_d ? 7 : 3);
  std::string const coded = fax_test::libtiff_g3(page, two_d, dir.path + "/page.tif");
  ASSERT_FALSE(coded.empty());

  log_capture log;
  fax_pages p;
  p.on_dcs(dcs_fif(two_d));
  EXPECT_EQ(p.k(), two_d ? 4 : 0);
  EXPECT_EQ(p.width(), 1728);
  p.feed(str(coded.data(), static_cast<int>(coded.size())));
  // The last line ends at the EOL that starts the return-to-control.
  p.feed(str("\x00\x10\x01\x00", 4));
  EXPECT_EQ(p.page_lines(), 1100);
  if (two_d) {
    EXPECT_EQ(p.page_data()[0] & 0x80, 0x80);  // the tag bit of the first (MH) line
  }
  EXPECT_EQ(log.count_prefix("FAX: Received "), 11);
  EXPECT_EQ(log.count("FAX: Received 1100 lines so far (" + std::to_string(p.page_data().length()) +
                      " bytes)"),
            1);
  p.end_page();
  str const doc = p.end_document("sender");
  std::string const text(doc.view());
  std::string const k = two_d ? "4" : "0";
  EXPECT_NE(text.find("/Height 1100\n"), std::string::npos);
  EXPECT_NE(text.find("<< /K " + k + " /Rows 1100 /Columns 1728 /BlackIs1 false >>"),
            std::string::npos);

  std::string const pdf = dir.path + "/fax.pdf";
  fax_test::write_file_bytes(pdf, text);
  EXPECT_EQ(fax_test::run_command("qpdf --check " + pdf + " >/dev/null && echo ok"), "ok\n");
  fax_test::run_command("pdfimages " + pdf + " " + dir.path + "/img");
  bitmap const back = fax_test::read_pbm(fax_test::read_file_bytes(dir.path + "/img-000.pbm"));
  ASSERT_EQ(back.size(), page.size());
  for (size_t r = 0; r < page.size(); r++) ASSERT_EQ(back[r], page[r]) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(mh_and_mr, fax_page_roundtrip, testing::Values(false, true));

// Hand-coded lines: only those of exactly 1728 pixels stay; fill before an
// EOL is dropped; a line before any DCS never counts.
TEST(fax_page_lines, width_and_fill_table) {
  std::string const white_1728 = "010011011" "00110101";   // makeup 1728, run 0
  std::string const white_1727 = "011000" "00110100";      // 1664 + 63
  std::string const white_1729 = "010011011" "000111";     // 1728 + 1
  struct row {
    char const* name;
    std::string bits;
    int lines;
  } const rows[] = {
      {"one good line", eol + white_1728 + eol, 1},
      {"1727 pixels", eol + white_1727 + eol, 0},
      {"1729 pixels", eol + white_1729 + eol, 0},
      {"good, short, good", eol + white_1728 + eol + white_1727 + eol + white_1728 + eol, 2},
      {"fill zeros before an EOL", eol + white_1728 + std::string(37, '0') + eol + white_1728 + eol, 2},
      {"fill only", std::string(100, '0') + "1" + std::string(60, '0'), 0},
      {"garbage line", eol + "1111111111111111" + eol, 0},
  };
  for (auto const& r : rows) {
    fax_pages p;
    p.on_dcs(dcs_fif(false));
    feed_bits(p, r.bits);
    EXPECT_EQ(p.page_lines(), r.lines) << r.name;
  }
  fax_pages before_dcs;
  feed_bits(before_dcs, eol + white_1728 + eol);
  EXPECT_EQ(before_dcs.page_lines(), 0);
}

// The kept bits are the line's code bits without the EOL, packed high bit
// first and filled with zeros at the page end.
TEST(fax_page_lines, kept_bits_without_eol) {
  fax_pages p;
  p.on_dcs(dcs_fif(false));
  feed_bits(p, eol + "010011011" "00110101" + std::string(30, '0') + "1");
  ASSERT_EQ(p.page_lines(), 1);
  // 17 bits: 01001101 10011010 1(0000000)
  EXPECT_EQ(p.page_data().length(), 2);
  EXPECT_EQ(p.page_data()[0], 0x4D);
  EXPECT_EQ(p.page_data()[1], 0x9A);
  p.end_page();
  std::string const doc(p.document().view());
  EXPECT_NE(doc.find("/Length 3\n"), std::string::npos);
}

// A line longer than any 1728-pixel line is dropped, and the next one is
// still taken.
TEST(fax_page_lines, overlong_line_dropped) {
  log_capture log;
  fax_pages p;
  p.on_dcs(dcs_fif(false));
  std::string junk;
  for (int i = 0; i < fax_max_line_bits + 100; i++) junk += (i % 3) ? '1' : '0';
  feed_bits(p, eol + junk + eol + "010011011" "00110101" + eol);
  EXPECT_EQ(p.page_lines(), 1);
  EXPECT_EQ(log.count("FAX: Dropping a line longer than 16384 bits"), 1);
}

// Two pages: objects 3 to 10, the page tree naming 6 and 10, and a
// cross-reference table whose offsets point at each object.
TEST(fax_document, two_pages_structure) {
  temp_folder dir;
  fax_pages p;
  p.on_dcs(dcs_fif(false));
  for (int page = 0; page < 2; page++) {
    for (int i = 0; i < 10; i++) feed_bits(p, eol + "010011011" "00110101");
    feed_bits(p, eol);
    p.end_page();
  }
  EXPECT_EQ(p.pages(), 2);
  str const doc = p.end_document("sender");
  std::string const text(doc.view());
  EXPECT_EQ(text.compare(0, 9, "%PDF-1.3\n"), 0);
  EXPECT_EQ(text.substr(9, 7), "% \xE2\xE3\xCF\xD3\n");
  EXPECT_NE(text.find("% Generated by Pelkora/5.1.1 (PowerMac)\n"), std::string::npos);
  EXPECT_NE(text.find("/Kids [ 6 0 R 10 0 R ]\n/Count 2\n"), std::string::npos);
  EXPECT_NE(text.find("/Size 11\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
  for (int obj = 1; obj <= 10; obj++) {
    size_t const at = static_cast<size_t>(p.object_offsets().at(obj));
    std::string const head = std::to_string(obj) + " 0 obj\n";
    EXPECT_EQ(text.compare(at, head.size(), head), 0) << obj;
  }
  size_t const xref = text.find("xref\n0 11 \n0000000000 65535 f \n");
  ASSERT_NE(xref, std::string::npos);
  EXPECT_NE(text.find("startxref\n" + std::to_string(xref) + "\n"), std::string::npos);
  EXPECT_EQ(p.object_offsets().size(), 10u);

  std::string const pdf = dir.path + "/two.pdf";
  fax_test::write_file_bytes(pdf, text);
  EXPECT_EQ(fax_test::run_command("qpdf --check " + pdf + " >/dev/null && echo ok"), "ok\n");
  EXPECT_EQ(fax_test::pdfinfo_pages(pdf), 2) << fax_test::run_command("pdfinfo " + pdf);
}

}  // namespace
}  // namespace vantrel
