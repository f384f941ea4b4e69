#include "media/fax/fax_pages.h"

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

void fax_pages::reset() {
  k_ = 0;
  width_ = 0;
  std::vector<uint8_t>().swap(line_bits_);
  line_length_ = 0;
  line_too_long_ = 0;
  zero_run_ = 0;
  decoder_.free();
  page_lines_ = 0;
  page_data_.clear();
  bit_byte_ = 0;
  bit_mask_ = 0x80;
  page_full_ = 0;
  document_.clear();
  object_offsets_.clear();
  pages_ = 0;
}

void fax_pages::on_dcs(str const& fif) {
  if (fif.length() < 3) return;
  // T.30 bit 16 (two-dimensional coding) is the lowest bit of FIF byte 2
  // in the first-transmitted-bit-high order of our frames.
  k_ = (fif[1] & 0x01) ? 4 : 0;
  width_ = fax_line_width;
  decoder_.start(width_);
  line_bits_.assign(fax_max_line_bits, 0);
  line_length_ = 0;
}

str fax_pages::page_data() const {
  return str(page_data_.data(), static_cast<int>(page_data_.size()));
}

void fax_pages::feed(str const& bytes) {
  unsigned char const* p = bytes.get_bytes();
  for (int i = 0; i < bytes.length(); i++) {
    for (int mask = 0x80; mask; mask >>= 1) add_bit((p[i] & mask) ? 1 : 0);
  }
}

void fax_pages::add_bit(int bit) {
  if (bit == 0) {
    // More than 11 zeros in a row are fill in front of an EOL: dropped.
    if (zero_run_ >= 11) return;
    zero_run_++;
  } else if (zero_run_ >= 11) {
    // 000000000001: EOL. The line keeps its code bits and the 11 zeros.
    zero_run_ = 0;
    end_line();
    return;
  } else {
    zero_run_ = 0;
  }
  if (line_length_ >= static_cast<int>(line_bits_.size())) {
    // Before any DCS nothing is kept; after it, past the cap.
    if (width_ != 0 && !line_too_long_) {
      log_line_domain(log_media, 5, domain_,
                      str_format("FAX: Dropping a line longer than %d bits", fax_max_line_bits));
    }
    line_too_long_ = 1;
    return;
  }
  line_bits_[line_length_++] = static_cast<uint8_t>(bit);
}

void fax_pages::put_bit(int bit) {
  if (bit) bit_byte_ |= bit_mask_;
  bit_mask_ >>= 1;
  if (bit_mask_ == 0) {
    page_data_.push_back(static_cast<uint8_t>(bit_byte_));
    bit_byte_ = 0;
    bit_mask_ = 0x80;
  }
}

void fax_pages::end_line() {
  int const n = line_length_;
  int const too_long = line_too_long_;
  line_too_long_ = 0;
  line_length_ = 0;
  if (n <= 1 || too_long || width_ == 0) return;
  int covered = 0;
  int const used = decoder_.decode(line_bits_.data(), n, k_, covered);
  if (covered == width_) {
    if (static_cast<int>(page_data_.size()) + (used + 7) / 8 > fax_max_page_bytes) {
      if (!page_full_) {
        log_line_domain(log_media, 5, domain_,
                        str_format("FAX: Page passed %d bytes, dropping its further lines",
                                   fax_max_page_bytes));
      }
      page_full_ = 1;
    } else {
      for (int i = 0; i < used; i++) put_bit(line_bits_[i]);
      page_lines_++;
      if (page_lines_ % 100 == 0) {
        log_line_domain(log_media, 9, domain_,
                        str_format("FAX: Received %d lines so far (%d bytes)", page_lines_,
                                   static_cast<int>(page_data_.size())));
      }
    }
  }
}

void fax_pages::end_page() {
  line_length_ = 0;
  line_too_long_ = 0;
  zero_run_ = 0;
  if (pages_ >= fax_max_pages) {
    log_line_domain(log_media, 4, domain_,
                    str_format("FAX: More than %d pages, dropping page %d", fax_max_pages,
                               pages_ + 1));
  } else {
    int const n = pages_;
    if (n == 0) start_document();
    object_offsets_[4 * n + 3] = document_.length();
    if (bit_mask_ != 0x80) page_data_.push_back(static_cast<uint8_t>(bit_byte_));
    int const length = static_cast<int>(page_data_.size());
    document_ += str_format(
        "%d 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Width %d\n/Height %d\n"
        "/BitsPerComponent 1\n/Length %d\n/ColorSpace /DeviceGray\n/Filter /CCITTFaxDecode\n"
        "/DecodeParms\n<< /K %d /Rows %d /Columns %d /BlackIs1 false >>\n>>\nstream\n",
        4 * n + 3, width_, page_lines_, length, k_, page_lines_, width_);
    document_.append(page_data_.data(), length);
    document_ += "\nendstream\nendobj\n";

    object_offsets_[4 * n + 4] = document_.length();
    str const content = str_format("q\n610.56 0.00 0.00 794.88 0.00 -2.88 cm /I%d Do Q", 4 * n + 3);
    document_ += str_format("%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n",
                            4 * n + 4, content.length(), str::arg_str(content));

    object_offsets_[4 * n + 5] = document_.length();
    document_ += str_format("%d 0 obj\n<< /I%d %d 0 R \n>> endobj\n", 4 * n + 5, 4 * n + 3,
                            4 * n + 3);

    object_offsets_[4 * n + 6] = document_.length();
    document_ += str_format(
        "%d 0 obj\n<< /Type /Page\n/Parent 2 0 R\n/MediaBox [ 0 0 612 792 ]\n/Resources <<\n"
        "/ProcSet [ /PDF /ImageC /ImageB /ImageI ]\n/XObject %d 0 R >>\n/Contents [ %d 0 R ]\n"
        "\n>> endobj\n",
        4 * n + 6, 4 * n + 5, 4 * n + 4);
    pages_++;
  }
  page_lines_ = 0;
  page_data_.clear();
  bit_byte_ = 0;
  bit_mask_ = 0x80;
  page_full_ = 0;
}

void fax_pages::start_document() {
  document_ = str_format("%%PDF-1.3\n%% %c%c%c%c\n%% Generated by %s/5.1.1 (PowerMac)\n", 0xE2,
                         0xE3, 0xCF, 0xD3,
                         str::arg_str(ctrl_read_registry(setting::app_user_agent)));
}

str fax_pages::end_document(str const& remote_id) {
  int const n = pages_;
  // A document without a page still starts with its header.
  if (document_.empty()) start_document();
  str kids;
  for (int i = 0; i < n; i++) kids += str_format("%d 0 R ", 4 * i + 6);
  object_offsets_[1] = document_.length();
  document_ += "1 0 obj\n<< /Type /Catalog\n/Pages 2 0 R\n\n>> endobj\n";
  object_offsets_[2] = document_.length();
  document_ += str_format("2 0 obj\n<< /Type /Pages\n/Kids [ %s]\n/Count %d\n\n>> endobj\n",
                          str::arg_str(kids), n);
  int const xref = document_.length();
  document_ += str_format("xref\n0 %d \n0000000000 65535 f \n", 4 * n + 3);
  for (int j = 1; j <= 4 * n + 2; j++) {
    document_ += str_format("00%08d 00000 n \n", object_offsets_[j]);
  }
  document_ += str_format("trailer\n<<\n/Size %d\n/Root 1 0 R\n>>\nstartxref\n%d\n%%%%EOF\n",
                          4 * n + 3, xref);
  log_line_domain(log_media, 4, domain_,
                  str_format("Successfully received %d FAX pages from %s", n,
                             str::arg_str(remote_id)));
  return document_;
}

}  // namespace vantrel
