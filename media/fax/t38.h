#pragma once
// The T.38 fax receiver of one call leg: it plays the called fax machine.
// It takes UDPTL packets (T.38 version 0 with redundancy), answers the
// sender's T.30 procedure (CSI and DIS, CFR, MCF) with HDLC frames sent as
// V.21 data IFPs on a 20 ms tick, and hands the page data to fax_pages; at
// EOP the PDF document goes to the audio-file thread, which reports
// FileWritten. One direction, non-ECM only.
// No lock of its own: the leg drives it on the media thread under
// srv_run_mutex (datagrams, ticks, SDP processing, StartT38).

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "media/fax/fax_pages.h"

namespace vantrel {

// The states of a reception.
enum t38_state : int {
  t38_started = 0,        // silent, CSI and DIS at the 30th tick
  t38_sending_dis = 1,    // transmitting CSI and DIS
  t38_waiting_dcs = 2,    // 5 s for the sender's DCS
  t38_training = 3,       // TCF, not checked
  t38_sending_cfr = 4,    // transmitting CFR
  t38_receiving_page = 5,
  t38_page_received = 6,  // waiting for MPS or EOP
  t38_sending_mcf = 7,    // transmitting MCF
};

// A name "fax-%d.pdf" for a reception the peer's offer started: a
// process-wide number from 1 that skips names of files that already exist
// (faxes kept from before a restart).
str next_fax_file_name();

class t38 {
 public:
  t38();
  ~t38();
  t38(t38 const&) = delete;
  t38& operator=(t38 const&) = delete;

  // All fields back to idle (port, domain and file name kept).
  void reset();
  // True while idle (no caller text).
  bool empty() const { return caller_text_.empty(); }
  void set_port(int port) { port_ = port; }
  // The leg's domain: log lines go to its log too.
  void set_domain(int domain);
  // Makes the receiver active: the caller text for CSI, the PDF file name.
  void set_callerid(str const& caller, str const& file_name);
  // After every T.38 description the leg applies: back to state 0.
  void restart();

  // One 20 ms tick at `now`; the packet to send (empty: nothing).
  str tick(rtimestamp now);
  // One datagram from the leg's T.38 socket; true when taken as UDPTL.
  bool receive(str const& data);

  int state() const { return state_; }
  int expected_seq() const { return expected_seq_; }
  str const& remote_id() const { return remote_id_; }
  str const& file_name() const { return file_name_; }
  // Once the document was handed over (EOP seen).
  bool document_done() const { return document_done_ != 0; }
  str const& caller_text() const { return caller_text_; }
  int attempts() const { return attempts_; }
  fax_pages const& pages() const { return pages_; }

 private:
  void set_state(int state);
  void handle_ifp(str const& ifp);
  void add_hdlc(str const& data);
  void process_hdlc();
  void finish_document();
  void send_ifp(str const& ifp);
  void schedule_frames(std::initializer_list<str> frames);
  // One tick of a transmission; true once it is over.
  bool transmit();

  int state_ = 0;
  int ticks_ = 0;
  int port_ = 512;
  int domain_ = 0;
  int send_seq_ = 0;
  int expected_seq_ = 0;
  str hdlc_buffer_;
  int hdlc_full_ = 0;  // the buffer passed its cap since the last frame end
  str remote_id_;
  str caller_text_;
  str file_name_;
  int document_done_ = 0;  // the document was handed over (EOP seen)
  fax_pages pages_;
  std::deque<str> sent_ifps_;  // oldest first
  str packet_;
  int redundancy_ = 3;
  std::map<int64_t, str> schedule_;  // transmit time (us) -> IFP
  int preamble_ = 0;
  int preamble_ticks_ = 0;
  int64_t clock_ = 0;
  rtimestamp deadline_;
  int attempts_ = 0;
};

}  // namespace vantrel
