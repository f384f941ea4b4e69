#pragma once
// The pages of one received fax: the T.4 bit stream is cut into coded lines
// at the EOL codes, each line is checked by decoding it, the code bits of
// the good lines are kept unchanged, and each page becomes a CCITT-fax image
// object of a PDF 1.3 document. No lock: it belongs to one fax receiver on
// the media thread.

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/str.h"
#include "media/fax/t4_decode.h"

namespace vantrel {

// Caps on what a sender can make us hold. A 1728-pixel line never needs
// more bits than this; a page and a document stop growing at these sizes.
constexpr int fax_max_line_bits = 16384;
constexpr int fax_max_page_bytes = 4 * 1024 * 1024;
constexpr int fax_max_pages = 200;
constexpr int fax_line_width = 1728;

class fax_pages {
 public:
  fax_pages() = default;
  fax_pages(fax_pages const&) = delete;
  fax_pages& operator=(fax_pages const&) = delete;

  // Everything back to the state before the first DCS; the pixel lines freed.
  void reset();
  // The leg's domain, for the copies of the log lines in its domain log.
  void set_domain(int domain) { domain_ = domain; }

  // A DCS with its FIF bytes: the coding (two-dimensional when T.30 bit 16,
  // the lowest bit of the second byte, is set) and a width of 1728 pixels.
  // Fewer than 3 bytes change nothing.
  void on_dcs(str const& fif);
  // T.4 page data, every byte most significant bit first.
  void feed(str const& bytes);
  void add_bit(int bit);
  // The page's image, content, resource and page objects; the line state
  // starts again. Beyond fax_max_pages the page is dropped with a log line.
  void end_page();
  // The catalogue, the page tree, the cross-reference table and the
  // trailer: the whole file. `remote_id` is only logged.
  str end_document(str const& remote_id);

  int k() const { return k_; }
  int width() const { return width_; }
  int pages() const { return pages_; }
  int page_lines() const { return page_lines_; }
  // The kept code bits of the current page (whole bytes so far).
  str page_data() const;
  str const& document() const { return document_; }
  std::map<int, int> const& object_offsets() const { return object_offsets_; }

 private:
  void end_line();
  void start_document();
  void put_bit(int bit);

  int domain_ = 0;
  int k_ = 0;
  int width_ = 0;
  std::vector<uint8_t> line_bits_;  // fax_max_line_bits entries, one a bit
  int line_length_ = 0;
  int line_too_long_ = 0;  // the current line passed fax_max_line_bits
  int zero_run_ = 0;
  t4_line_decoder decoder_;
  int page_lines_ = 0;
  std::vector<uint8_t> page_data_;
  int bit_byte_ = 0;
  int bit_mask_ = 0x80;
  int page_full_ = 0;  // the page passed fax_max_page_bytes
  str document_;
  std::map<int, int> object_offsets_;
  int pages_ = 0;
};

}  // namespace vantrel
