#pragma once
// The TFTP server (RFC 1350, 512-byte blocks, no options). The server loop
// hands it every datagram of a listening TFTP socket and, one per pass, a
// datagram of a transfer socket; each transfer has a UDP socket of its own
// on a port the system picks, which is also its key. A read request is
// answered with a file of the folder "tftp/" (read one block at a time) or
// with the phone's file generated from the plug-and-play catalogue; a write
// request is received and stored in "tftp/" when `tftp_write` is "true";
// while it is not, a write request gets ERROR 2 at once and opens nothing.
// Only the phone a transfer was started for may talk to its port; anyone
// else gets ERROR 5. Two timers on the control timer queue drive the
// retransmission (a block goes out at most four times, one second apart)
// and drop a transfer 60 seconds after its last block.
// Thread-safety: main thread and control timer thread, ctrl_run_mutex held.

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/str.h"
#include "foundation/timeout.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

inline constexpr int tftp_block_size = 512;
// Sends of one block before the transfer is given up.
inline constexpr int tftp_max_sends = 4;
inline constexpr int tftp_close_seconds = 60;
// The largest upload kept in memory; more ends the transfer with ERROR 3.
inline constexpr int tftp_upload_limit = 4 * 1024 * 1024;
// Transfers open at once for one address and in all; a request beyond
// either gets ERROR 0 "Too many transfers, try again later" from the
// listening socket and opens nothing (a phone asks again).
inline constexpr int tftp_transfers_per_address = 16;
inline constexpr int tftp_transfers_in_all = 256;

enum tftp_opcode : int { tftp_rrq = 1, tftp_wrq = 2, tftp_data = 3, tftp_ack = 4, tftp_error = 5 };

// One running transfer; owned by its entry in tftp_transfers().
struct tftp_transfer {
  tftp_transfer() = default;
  tftp_transfer(tftp_transfer const&) = delete;
  tftp_transfer& operator=(tftp_transfer const&) = delete;
  ~tftp_transfer();

  udp socket;         // the transfer's own socket
  ip_port peer;       // the phone; nobody else is served on this port
  int writing = 0;    // 1 for an upload
  int fd = -1;        // an open file of "tftp/" being sent, else -1
  str content;        // a generated text still to send
  timeout close_timer;
  timeout retransmit_timer;
  str last_packet;    // the DATA packet last sent
  int retries = 0;    // sends of the current block
  uint16_t block = 1; // read: the block being sent; write: the last block stored
  int last_block = 0; // the current block is shorter than 512 bytes
  str file_name;
  str received;       // an upload's data so far
  int received_complete = 0;
};

// The running transfers by the local port of their socket.
std::map<int, tftp_transfer>& tftp_transfers();

// A datagram from `source` on the listening socket (the caller has checked
// the source against the access list): RRQ and WRQ start transfers, any
// other datagram is ignored.
void tftp_handle_request(udp& listening, str const& data, ip_port const& source);
// A datagram from `source` on the socket of the transfer keyed `port`.
void tftp_handle_transfer_packet(int port, str const& data, ip_port const& source);
// The sockets of the running transfers in port order (for the server loop's
// poll); also notes the port of the first listening socket for tftp_port.
void tftp_transfer_sockets(std::vector<udp>& sockets);
// The local port of the first listening TFTP socket as last noted; 0 when
// there is none. Any thread.
int tftp_listening_port();

// The timer routines: the next send of the current block (or the time-out
// after the fourth), and the 60-second close.
void tftp_retransmit(int port);
void tftp_close_port(int port);

// The bytes up to the first zero byte; empty when there is none.
str text_before_nul(str const& bytes);
// Packets as sent.
str tftp_error_packet(int code, str const& message);
str tftp_ack_packet(int block);

}  // namespace vantrel
