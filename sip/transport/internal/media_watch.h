#pragma once
// The media thread's set of watched sockets for one pass: built from the
// legs in use (in Call-ID map order) and the other media sockets, waited
// on, then served in the same order, one datagram per readable socket.
// Media thread only; srv_run_mutex held except inside `wait`.

#include <poll.h>

#include <vector>

#include "foundation/timestamp.h"
#include "sip/transport/hooks.h"
#include "sip/transport/internal/invalid_descriptors.h"

namespace vantrel {

class media_watch {
 public:
  // What a watched descriptor is to its leg.
  enum role : int { rtp4, rtcp4, rtp6, rtcp6, transparent, t38_4, t38_6, other };

  void collect();
  bool empty() const { return fds_.empty(); }
  int size() const { return static_cast<int>(fds_.size()); }
  // poll for at most `ms` (0: only look): the number of ready sockets, 0
  // on time-out, -1 on error (errno set).
  int wait(int ms);
  // Serves every ready socket; `arrival` is the time of every datagram.
  void serve(rtimestamp arrival);

 private:
  struct entry {
    int leg;  // -1 for the other media sockets
    role kind;
    int key;  // transparent port key, or the index into others_
  };
  void add(int fd, int leg, role kind, int key);
  void serve_entry(entry const& e, int fd, rtimestamp arrival);

  std::vector<int> legs_;
  std::vector<pollfd> fds_;
  std::vector<entry> entries_;
  std::vector<other_media_socket> others_;
  invalid_descriptors invalid_;
};

}  // namespace vantrel
