#pragma once
// The media thread's set of watched sockets: the RTP, RTCP, pass-through
// and T.38 sockets of the legs in use and the other media sockets, kept in
// one epoll set that is brought up to date only when a UDP socket of the
// process was opened or closed (and every 500 ms besides), so that a pass
// costs what is ready, not what is watched. One datagram is read per ready
// socket and pass. Media thread only; srv_run_mutex held except inside
// `wait`.

#include <sys/epoll.h>

#include <cstdint>
#include <vector>

#include "foundation/timestamp.h"
#include "sip/transport/hooks.h"

namespace vantrel {

class media_watch {
 public:
  // What a watched descriptor is to its leg.
  enum role : int { none, rtp4, rtcp4, rtp6, rtcp6, transparent, t38_4, t38_6, other };

  media_watch();
  ~media_watch();
  media_watch(media_watch const&) = delete;
  media_watch& operator=(media_watch const&) = delete;

  // Brings the set up to date with the legs' sockets when sockets were
  // opened or closed since the last look, or 500 ms have passed.
  void collect(rtimestamp now);
  bool empty() const { return watched_ == 0; }
  int size() const { return watched_; }
  // Waits at most `ms` (0: only look): the number of ready sockets, 0 on
  // time-out, -1 on error (errno set).
  int wait(int ms);
  // Serves every ready socket; `arrival` is the time of every datagram.
  void serve(rtimestamp arrival);

 private:
  struct entry {
    int leg = -1;  // -1 for the other media sockets
    role kind = none;
    int key = 0;   // transparent port key, or the index into others_
    bool operator==(entry const& o) const { return leg == o.leg && kind == o.kind && key == o.key; }
  };
  void scan();
  void want(int fd, int leg, role kind, int key);
  void forget(int fd);
  // false when the descriptor no longer is the entry's socket.
  bool serve_entry(entry const& e, int fd, rtimestamp arrival);

  int epoll_ = -1;
  std::vector<entry> by_fd_;      // what each registered descriptor is (kind none: not registered)
  std::vector<uint32_t> stamps_;  // udp_socket_opened_at of each registered descriptor
  std::vector<entry> wanted_;     // this scan's wish, by descriptor
  std::vector<int> registered_;   // the registered descriptors
  std::vector<int> wanted_fds_;
  std::vector<epoll_event> events_;
  int ready_ = 0;
  int watched_ = 0;
  uint32_t seen_changes_ = 0;
  bool scanned_ = false;
  rtimestamp last_scan_;
  std::vector<int> legs_;
  std::vector<other_media_socket> others_;
};

}  // namespace vantrel
