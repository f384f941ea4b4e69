#pragma once
// The asynchronous DNS resolver: one global `dns_resolver` with its cache of
// A, AAAA, SRV, NAPTR and CNAME answers (negative answers included), the
// queries in flight with their retransmissions, and the hand-over of results
// to waiting SIP packets and to threads blocked in `gethostbyname`.
// Thread-safety: every field of the resolver is guarded by the leaf
// `dns_mutex`; callbacks and wake-ups run with it released.

#include <list>
#include <map>

#include "foundation/mutex.h"
#include "foundation/str.h"
#include "foundation/timeout.h"
#include "net/dns_message.h"
#include "net/ip_port.h"

namespace vantrel {

class dns_resolver {
 public:
  struct dns_cache_entry {
    str data;        // value text; empty for a negative entry
    timeout expiry;  // on the resolver's timer queue; calls unregister_entry
  };

  struct dns_request {
    int id = 0;
    std::list<int> semaphores;  // handles of waiting threads
    std::list<int> packets;     // numbers of waiting SIP packets
    str name;                   // completed with the search domain, case kept
    int type = 0;               // dns_type
    str query;                  // the datagram, sent unchanged every time
    int retries = 0;
    timeout retry_timer;        // calls resend_request with the id
    std::list<str> sent_to;     // servers the query went to; only they may answer
  };

  dns_resolver() = default;
  dns_resolver(dns_resolver const&) = delete;
  dns_resolver& operator=(dns_resolver const&) = delete;

  std::map<int, dns_request> requests;   // guarded by dns_mutex
  std::map<str, int> pending;            // cache key -> id; guarded by dns_mutex
  str current_server;                    // guarded by dns_mutex
  std::list<str> servers;                // guarded by dns_mutex
  std::map<str, dns_cache_entry> cache;  // guarded by dns_mutex
};

extern dns_resolver dns;
extern mutex dns_mutex;

// ---- wiring ---------------------------------------------------------------
// Sends a query datagram to a server (binary address) on the DNS port.
using dns_send_function = void (*)(str const& server, str const& datagram);
// Routes a waiting SIP packet again once its answer is in.
using dns_route_function = void (*)(int packet);
void set_dns_send_function(dns_send_function f);
void set_dns_route_function(dns_route_function f);
// The queue that runs retransmissions and cache expiry (the SIP timer
// queue unless changed).
void set_dns_timer_queue(timeout_queue* queue);
timeout_queue& dns_timer_queue();
// The servers' port, 53 unless changed; answers from any other port are
// dropped.
void set_dns_server_port(int port);
int get_dns_server_port();
// Waiting time per round of gethostbyname, in milliseconds; a round ends
// earlier when its query is answered or given up.
void set_dns_wait_limit_ms(int ms);

// ---- cache and lookups -----------------------------------------------------
// The cache key: type name, a blank, the name.
str dns_cache_key(int type, str const& name);
// 1 with the value (empty for a negative entry) when the name and type are
// cached, directly or through cached CNAMEs; 0 with an empty value.
int cache_lookup(dns_resolver& r, str const& name, int type, str& out);
// The end of the chain of cached CNAMEs that starts at the name.
str follow_cname(dns_resolver& r, str const& name);
// Stores or refreshes an entry; lifetimes below 60 seconds become 60, above
// one day one day.
void add_cache(dns_resolver& r, str const& name, str const& value, int ttl, int type);
// Timer callback: removes the entry of the key.
void unregister_entry(str const& key);
// Blocking lookup for threads that hold no run mutex: an IPv4 text, a
// bracketed IPv6 text, the text itself when it is an address, or empty.
str gethostbyname(str const& name);
// The HTML rows of the cache table; every cell is escaped.
str dns_cache_page();
int dns_cache_size();

// ---- queries and answers ---------------------------------------------------
// Asks for a record; the waiter is the semaphore handle when `use_semaphore`
// is set, else the packet number. 0 when refused (an empty name).
int request_dns(dns_resolver& r, str const& name, int type, int use_semaphore, int semaphore_handle,
                int packet);
int dns_query(dns_resolver& r, str const& name, int type, int packet);
int dns_query_wait(dns_resolver& r, str const& name, int type, int semaphore_handle);
// Every datagram received on a DNS socket, with its sender.
void process_dns_packet(dns_resolver& r, str const& datagram, ip_port const& sender);
// 1 when the datagram was a usable answer to a query in flight (matching
// id, sender and question) and went into the cache; 0 when dropped.
int process_answer(dns_resolver& r, str const& datagram, ip_port const& sender);
// Forgets a request and releases its waiters.
void call_and_delete(dns_resolver& r, int id);
// Retransmission timer callback.
void resend_request(int id);

// Empties the cache, forgets every request and server (tests and restart).
void dns_resolver_reset();

}  // namespace vantrel
