#include "media/fax/t38.h"

#include <atomic>
#include <vector>

#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/files/audio_thread.h"
#include "media/fax/udptl.h"

namespace vantrel {

namespace {

// A data IFP's HDLC buffer never holds more than this (a T.30 frame of the
// receive side is at most a few dozen bytes).
constexpr int hdlc_buffer_cap = 4096;
constexpr int64_t answer_wait_ns = 5'000'000'000;
constexpr int max_answer_attempts = 4;

// IFPs we send: indicators (T.38 type-of-msg t30-indicator) and V.21 data.
str const no_signal_ifp("\x00", 1);
str const v21_preamble_ifp("\x06", 1);
str const fcs_ok_ifp("\xC0\x01\x20", 3);
str const fcs_ok_signal_end_ifp("\xC0\x01\x40", 3);

str hdlc_data_ifp(int byte) {
  str ifp("\xC0\x01\x80\x00\x00", 5);
  ifp += static_cast<char>(byte);
  return ifp;
}

int reverse_bits(int byte) {
  int r = 0;
  for (int i = 0; i < 8; i++) r |= ((byte >> i) & 1) << (7 - i);
  return r;
}

// CSI and TSI carry 20 characters, last character first, each with its bits
// in transmission order (T.30 5.3.6.2.4).
str identity_field(str const& text) {
  str padded = text.leftstr(20);
  while (padded.length() < 20) padded += ' ';
  str out;
  for (int i = 19; i >= 0; i--) out += static_cast<char>(reverse_bits(padded[i]));
  return out;
}

str identity_text(str const& field) {
  str text;
  for (int i = field.length() - 1; i >= 0; i--) text += static_cast<char>(reverse_bits(field[i]));
  return text.trim(" \t\r\n");
}

str const dis_frame("\xFF\xC8\x01\x00\x76\x1E", 6);
str const cfr_frame("\xFF\xC8\x21", 3);
str const mcf_frame("\xFF\xC8\x31", 3);

std::atomic<int> fax_file_counter{0};

}  // namespace

str next_fax_file_name() {
  for (;;) {
    str const name = str_format("fax-%d.pdf", ++fax_file_counter);
    if (file_type(name).empty()) return name;
  }
}

t38::t38() { reset(); }

t38::~t38() = default;

void t38::reset() {
  state_ = 0;
  ticks_ = 0;
  send_seq_ = 0;
  expected_seq_ = 0;
  hdlc_buffer_.clear();
  hdlc_full_ = 0;
  remote_id_.clear();
  caller_text_.clear();
  document_done_ = 0;
  pages_.reset();
  sent_ifps_.clear();
  packet_.clear();
  redundancy_ = 3;
  schedule_.clear();
  preamble_ = 0;
  preamble_ticks_ = 0;
  clock_ = 0;
  deadline_.clear();
  attempts_ = 0;
}

void t38::set_domain(int domain) {
  domain_ = domain;
  pages_.set_domain(domain);
}

void t38::set_callerid(str const& caller, str const& file_name) {
  caller_text_ = caller;
  file_name_ = file_name;
}

void t38::restart() {
  if (state_ != 0) set_state(0);
}

void t38::set_state(int state) {
  state_ = state;
  ticks_ = 0;
  str const csi = str("\xFF\xC0\x02", 3) + identity_field(caller_text_);
  if (state == t38_sending_dis) schedule_frames({csi, dis_frame});
  if (state == t38_sending_cfr) schedule_frames({cfr_frame});
  if (state == t38_sending_mcf) schedule_frames({mcf_frame});
}

// ---- sending ---------------------------------------------------------------

void t38::send_ifp(str const& ifp) {
  while (static_cast<int>(sent_ifps_.size()) > redundancy_) sent_ifps_.pop_front();
  std::vector<str> const newest_first(sent_ifps_.rbegin(), sent_ifps_.rend());
  packet_ = build_udptl_packet(send_seq_, ifp, newest_first);
  send_seq_ = (send_seq_ + 1) & 0xFFFF;
  sent_ifps_.push_back(ifp);
}

void t38::schedule_frames(std::initializer_list<str> frames) {
  clock_ = 0;
  preamble_ = 1;
  preamble_ticks_ = 0;
  schedule_.clear();
  int64_t t = 0;
  bool first = true;
  for (str const& frame : frames) {
    if (!first) {
      schedule_[t] = fcs_ok_ifp;
      t += 250000;
    }
    first = false;
    for (int i = 0; i < frame.length(); i++) {
      schedule_[t] = hdlc_data_ifp(frame[i]);
      t += 26666;  // one byte at 300 bit/s
    }
  }
  schedule_[t] = fcs_ok_signal_end_ifp;
  t += 1000;
  schedule_[t] = no_signal_ifp;
}

bool t38::transmit() {
  if (preamble_) {
    preamble_ticks_++;
    if (preamble_ticks_ == 11) send_ifp(v21_preamble_ifp);
    if (preamble_ticks_ == 12) packet_.clear();
    if (preamble_ticks_ == 62) preamble_ = 0;  // about a second of flags
    return false;
  }
  if (schedule_.empty()) {
    packet_.clear();
    return true;
  }
  clock_ += 20000;
  auto first = schedule_.begin();
  if (first->first <= clock_) {
    send_ifp(first->second);
    schedule_.erase(first);
  }
  return false;
}

str t38::tick(rtimestamp now) {
  if (empty()) return str();
  ticks_++;
  switch (state_) {
    case t38_started:
      if (ticks_ == 21) send_ifp(no_signal_ifp);
      if (ticks_ == 22) packet_.clear();
      if (ticks_ == 30) set_state(t38_sending_dis);
      break;
    case t38_sending_dis:
      if (transmit()) {
        set_state(t38_waiting_dcs);
        deadline_ = now + answer_wait_ns;
      }
      break;
    case t38_waiting_dcs:
      if (attempts_ < max_answer_attempts && !deadline_.empty() && now > deadline_) {
        attempts_++;
        if (attempts_ < max_answer_attempts) set_state(t38_sending_dis);
      }
      if (attempts_ >= max_answer_attempts) log_line_domain(log_media, 4, domain_, "Receiving FAX failed");
      break;
    case t38_sending_cfr:
      if (transmit()) set_state(t38_receiving_page);
      break;
    case t38_sending_mcf:
      if (transmit()) set_state(t38_receiving_page);
      break;
    default:
      break;
  }
  return packet_;
}

// ---- receiving -------------------------------------------------------------

bool t38::receive(str const& data) {
  // Early in the call the peer may still send RTP to this port.
  if (expected_seq_ <= 32511 && data.length() >= 13 && (data[0] & 0xC0) == 0x80) return false;
  udptl_packet p;
  str error;
  if (!parse_udptl_packet(data, p, error)) {
    log_line_domain(log_media, 6, domain_,
                    str_format("Dropping UDPTL packet of %d bytes: %s", data.length(),
                               str::arg_str(error)));
    return false;
  }
  int const seq = p.seq;
  int const ahead = (seq - expected_seq_) & 0xFFFF;
  if (ahead != 0 && ahead < 0x8000) {
    log_line_domain(log_media, 7, domain_,
                    str_format("Received packet with wrong sequence number (%d != %d)", seq,
                               expected_seq_));
  }
  if (p.secondary_count > udptl_max_secondaries) return true;
  int const n = static_cast<int>(p.secondaries.size());
  // A loss that no redundancy covers: go on from the oldest IFP carried.
  int const oldest = (seq - n) & 0xFFFF;
  int const gap = (oldest - expected_seq_) & 0xFFFF;
  if (gap != 0 && gap < 0x8000) {
    log_line_domain(log_media, 5, domain_,
                    str_format("T.38: Lost IFPs %d to %d", expected_seq_, (oldest - 1) & 0xFFFF));
    expected_seq_ = oldest;
  }
  for (int i = n; i >= 1; i--) {
    if (((seq - i) & 0xFFFF) != expected_seq_) continue;
    expected_seq_ = (expected_seq_ + 1) & 0xFFFF;
    handle_ifp(p.secondaries[i - 1]);
  }
  if (seq == expected_seq_) {
    expected_seq_ = (expected_seq_ + 1) & 0xFFFF;
    handle_ifp(p.primary);
  }
  return true;
}

void t38::handle_ifp(str const& ifp) {
  int const b = ifp[0];
  if (b <= 63) return;  // a T.30 indicator
  if (b <= 191) {
    log_line_domain(log_media, 6, domain_, str_format("Received ITP type %d", b));
    return;
  }
  std::vector<ifp_field> fields;
  str error;
  if (!parse_ifp_fields(ifp, fields, error)) {
    log_line_domain(log_media, 6, domain_,
                    str_format("Dropping IFP of %d bytes: %s", ifp.length(), str::arg_str(error)));
    return;
  }
  for (ifp_field const& f : fields) {
    switch (f.type) {
      case 0:
        add_hdlc(f.data);
        break;
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        // Signal end and frame ends; a bad FCS is used like a good one.
        add_hdlc(f.data);
        process_hdlc();
        break;
      case 6:
        if (state_ == t38_receiving_page) pages_.feed(f.data);
        break;
      case 7:
        if (state_ == t38_receiving_page) {
          pages_.feed(f.data);
          pages_.end_page();
          set_state(t38_page_received);
        } else if (state_ == t38_training) {
          set_state(t38_sending_cfr);
        }
        break;
    }
  }
}

void t38::add_hdlc(str const& data) {
  if (hdlc_buffer_.length() + data.length() > hdlc_buffer_cap) {
    if (!hdlc_full_) {
      log_line_domain(log_media, 4, domain_,
                      str_format("T.38: HDLC data past %d bytes dropped", hdlc_buffer_cap));
    }
    hdlc_full_ = 1;
    return;
  }
  hdlc_buffer_ += data;
}

void t38::process_hdlc() {
  hdlc_full_ = 0;
  log_line_domain(log_media, 6, domain_, str_format("HDLC %h", str::arg_str(hdlc_buffer_)));
  int pos = 0;
  int const n = hdlc_buffer_.length();
  while (pos < n && hdlc_buffer_[pos] != 0xFF) {
    log_line_domain(log_media, 4, domain_, "Dropping HDLC byte");
    pos++;
  }
  while (n - pos >= 3 && hdlc_buffer_[pos] == 0xFF) {
    int const fcf = hdlc_buffer_[pos + 2] & 0x7F;
    if (fcf == 0x41) {  // DCS
      pages_.on_dcs(hdlc_buffer_.midstr(pos + 3, 3));
      deadline_.clear();
      set_state(t38_training);
      pos += 6;
    } else if (fcf == 0x42) {  // TSI
      remote_id_ = identity_text(hdlc_buffer_.midstr(pos + 3, 20));
      log_line_domain(log_media, 5, domain_,
                      str_format("Receive FAX from %s", str::arg_str(remote_id_)));
      pos += 23;
    } else if (fcf == 0x72) {  // MPS
      set_state(t38_sending_mcf);
      pos += 3;
    } else if (fcf == 0x74) {  // EOP
      if (state_ != t38_sending_mcf) {
        finish_document();
        set_state(t38_sending_mcf);
      }
      pos += 3;
    } else {
      pos += 3;
    }
  }
  hdlc_buffer_ = pos >= n ? str() : hdlc_buffer_.midstr(pos);
}

void t38::finish_document() {
  // A sender that missed our MCF repeats EOP: the document is written once.
  if (document_done_) return;
  document_done_ = 1;
  str const document = pages_.end_document(remote_id_);
  append_something(str(pages_.pages(), 0), file_name_, document, 0, 1, 1, 0);
}

}  // namespace vantrel
