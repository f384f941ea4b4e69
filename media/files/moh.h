#pragma once
// Music on hold. A call leg's `moh_file` plays either a WAV file, placed on a
// timeline that starts with the process so that every leg hears the same
// point, or a live stream sent by RTP to a local port ("rtp:PORT", or
// "rtp:PORT:ADDRESS" to take it only from that sender). All legs on one port
// share one `moh_rtp`: one ring of decoded samples, one position per leg.
// Thread-safety: `moh_rtps` and every `moh_file` belong to the media thread
// (srv_run_mutex); the rings are guarded by `moh_mutex`.

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/mutex.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "media/codecs/codec.h"
#include "media/files/audio_file.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

// One live music stream on a local UDP port; never removed once created.
class moh_rtp {
 public:
  static constexpr int get_size() { return 1024; }
  static constexpr int get_mask() { return 1023; }
  int16_t get_position() const { return write_position; }

  // Opens the sockets of the port: IPv6 when in use, IPv4 when in use, each
  // on the family's any-address. Failures are logged by the socket.
  void open(int local_port);
  bool is_open() const { return socket4.open() || socket6.open(); }

  udp socket4;
  udp socket6;
  int16_t ring[1024] = {};     // guarded by moh_mutex
  int16_t write_position = 0;  // samples written, wrapping; guarded by moh_mutex
  int port = 0;
  str ssrc;                // SSRC of the sender accepted; empty before the first packet
  rtimestamp last_packet;  // arrival of the last accepted packet
  codec decoder;
  str sender;  // the only address accepted (4 or 16 bytes); empty: any
};

// Port -> stream. Guarded by srv_run_mutex (the media thread).
extern std::map<int, moh_rtp> moh_rtps;
// Guards the rings and write positions of every stream.
extern mutex moh_mutex;
// The clock of the music (the monotonic clock; tests may replace it).
extern rtimestamp (*moh_clock)();
// Number of streams, for the memory report ("moh_rtps: %d").
int moh_rtp_count();

// One received datagram of a stream into its ring.
void on_rtp(moh_rtp& stream, str const& packet, ip_port const& from);
// `count` samples for a listener at `position` (16-bit counter); with
// `restart` the listener is first placed 512 + count / 2 samples behind.
str get_samples(moh_rtp& stream, int16_t& position, bool restart, int count);

// For the media thread's wait set: every open socket of every stream with
// its stream. The pointers stay valid (streams are never removed).
struct moh_socket {
  int fd = -1;
  moh_rtp* stream = nullptr;
  udp* socket = nullptr;
};
std::vector<moh_socket> moh_sockets();
// Reads one datagram from a socket that the wait reported readable and
// hands it to `on_rtp`.
void moh_socket_readable(moh_socket const& s);

class moh_file {
 public:
  // Sets the music source of a leg; restarts its place.
  void open(str const& source_text);
  // Unsets the source and closes the file.
  void close();
  // The next n bytes (160: 10 ms) of music in host order.
  str read(int n);
  bool is_set() const { return !source.empty(); }

  int mode = 0;          // 0 file, 2 RTP
  str source;            // empty when no music is set
  int16_t position = 0;  // RTP: this leg's place in the ring
  read_file reader;      // file: the music file
  int restart = 0;       // the next read places the leg first
  int port = 0;          // RTP: the local port
};

}  // namespace vantrel
