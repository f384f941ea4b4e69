#pragma once
// TCP listeners (`tcp`) and connections (`tcp::connection`): handles on
// shared, reference-counted socket records whose last handle closes the
// socket. Sockets are non-blocking (an outgoing connection may be opened
// blocking); callers wait with poll and call receive/send when ready.
// Thread-safety: none inside; plain reference counts. Callers serialise all
// use of one listener or connection and its copies.

#include <list>

#include "foundation/str.h"
#include "net/ip_port.h"

namespace vantrel {

class tcp {
 public:
  struct socket_reference {
    int sock = -1;
    int references = 1;
    int backlog = 0;
    int port = 0;
    str binding;
    int sip = 0;
  };

  class connection {
   public:
    struct con_ref {
      int sock = -1;
      int references = 1;
      std::list<str> output;  // queued PDUs not yet taken for sending
      str pending;            // taken from the queue, not yet sent
      socket_reference* listener = nullptr;
      ip_port peer;
      ip_port local;
      int sip = 0;
    };

    connection() = default;
    connection(connection const& other);
    connection& operator=(connection const& other);
    ~connection();
    connection(ip_port const& to, int sip);
    explicit connection(tcp const& listener);

    // Opens a connection; the caller looks at get_socket afterwards (-1 when
    // it failed). A non-blocking connect under way counts as success.
    void connect(ip_port const& to, int sip, int nonblocking);
    // Takes one pending connection of the listener; the descriptor stays -1
    // when there was none or the peer was refused by the address list
    // (`bw_valid_source` with the listener's SIP flag as the family).
    void accept(tcp const& listener);

    int get_socket() const { return ref ? ref->sock : -1; }
    ip_port get_peer() const;
    ip_port get_local();
    bool output_pending() const;
    // One read of up to 32,768 bytes; empty at the end of the stream, on
    // error, and when nothing was there.
    str receive();
    // 1 when the last receive found no data yet (EAGAIN) rather than the
    // end of the stream or an error.
    int would_block() const { return last_would_block; }
    // Queues a PDU without sending.
    void append(str const& pdu);
    // Queues data and makes at most one send of what is queued; 1 unless a
    // hard error (or no usable socket) dropped the pending bytes.
    [[nodiscard]] int send(str const& data);
    // Ends both directions at once: the peer sees the end (after what the
    // system still has to send) even while another thread waits on the
    // socket, which a close would not end. The descriptor stays until the
    // last handle goes.
    void shutdown();
    // Closing then resets the connection instead of draining it.
    void set_linger();
    void set_tos(str const& name);
    // Releases this handle's reference now.
    void release();

   private:
    con_ref* ref = nullptr;
    int last_would_block = 0;
  };

  tcp();
  tcp(tcp const& other);
  tcp& operator=(tcp const& other);
  ~tcp();

  // Opens and binds a listener (with address reuse, so that a restart can
  // bind while old connections linger) and listens with a backlog of 10.
  // 1 when it listens; 0 when the socket, bind or listen failed.
  [[nodiscard]] int open(int port, int sip, str const& binding);
  // Listens with the backlog clamped to 0..SOMAXCONN (the system caps it
  // further at its own limit); once per backlog value. 1 when the socket
  // listens afterwards.
  int listen(int backlog);
  // Returns the system's close result; 0 when nothing was open.
  int close();
  int get_socket() const { return ref ? ref->sock : -1; }
  int get_port() const { return ref ? ref->port : 0; }
  str get_binding() const { return ref ? ref->binding : str(); }

 private:
  friend class connection;
  socket_reference* ref;
};

}  // namespace vantrel
