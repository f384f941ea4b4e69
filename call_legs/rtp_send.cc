// The media ports of a call port, its RTP destination, the 10 ms send clock
// and the RTP packets it writes.
#include "call_legs/rtp_send.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "call_legs/call_port.h"
#include "call_legs/fax.h"
#include "call_legs/media_pull.h"
#include "call_legs/port_table.h"
#include "call_legs/rtcp.h"
#include "config/run_mutex.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/timeout.h"
#include "media/codecs/codec_numbers.h"
#include "media/files/moh.h"
#include "net/deferred_datagrams.h"
#include "net/interfaces.h"
#include "net/udp.h"
#include "sip/transport/engine_graveyard.h"
#include "sip/transport/hooks.h"

namespace vantrel {

namespace {

constexpr int default_port_begin = 49152;
constexpr int default_port_end = 57344;
constexpr int allocation_attempts = 10;
constexpr int batch_step_ms = 10;
constexpr int64_t catch_up_limit_ns = ms_to_ns(40);
constexpr int comfort_noise_type = 13;
constexpr int comfort_noise_level = 0x28;

// Bind addresses of the RTP sockets, read from the settings on the first
// allocation and kept for the life of the process (guarded by srv_run_mutex).
struct bind_addresses {
  bool read = false;
  str v4;
  str v6;
};
bind_addresses binds;

// The clock: the absolute time of the next tick (empty while idle) and its
// one timer on rtp_timeout_queue (guarded by srv_run_mutex).
rtimestamp next_batch_time;
timeout batch_timer;

// The ports the clock steps: every port that started sending since it was
// last found idle, each once (`listed` by index); a port that ended or
// stopped sending leaves at the next tick. Walking this list instead of
// every call leg keeps the tick's hold of the engine lock short (guarded by
// srv_run_mutex).
std::vector<int> sending_ports;
std::vector<int> stepping_ports;  // the tick's copy, kept for its capacity
std::vector<char> listed;

// The multicast send sockets (filled before the threads start).
std::vector<udp> mcast_v4;
std::vector<udp> mcast_v6;

str setting_address(int index, int length) {
  str text = ctrl_read_registry(index);
  str adr = text.empty() ? str() : parse_ip_adr(text);
  return adr.length() == length ? adr : str('\0', length);
}

void read_bind_addresses() {
  if (binds.read) return;
  binds.v4 = setting_address(setting::port_bind4, 4);
  binds.v6 = setting_address(setting::port_bind6, 16);
  binds.read = true;
}

// The four sockets of a port pair: RTP and RTCP of each family.
struct pair_sockets {
  udp& rtp4;
  udp& rtcp4;
  udp& rtp6;
  udp& rtcp6;
};

// One attempt on port p: every family in use opens RTP on p and RTCP on p+1.
bool open_pair(pair_sockets s, int p, bool v4, bool v6) {
  if (v4 && (!s.rtp4.open_port(p, binds.v4, 0) || !s.rtcp4.open_port(p + 1, binds.v4, 0)))
    return false;
  if (v6 && (!s.rtp6.open_port(p, binds.v6, 0) || !s.rtcp6.open_port(p + 1, binds.v6, 0)))
    return false;
  return true;
}

pair_sockets sockets_of(leg_media& m) { return {m.rtp4, m.rtcp4, m.rtp6, m.rtcp6}; }

// The settings' range with the defaults in place of 0 and of a begin not
// below the end; an odd begin moves up to the next even port.
void normalize_range(int& begin, int& end) {
  if (begin == 0) begin = ctrl_read_registry(setting::port_begin).to_int();
  if (end == 0) end = ctrl_read_registry(setting::port_end).to_int();
  if (begin == 0) begin = default_port_begin;
  if (end == 0) end = default_port_end;
  if (begin >= end) {
    begin = default_port_begin;
    end = default_port_end;
  }
  if (begin & 1) begin++;
}

// Port pairs opened ahead, so that a new leg's INVITE or answer does not
// wait for the socket and bind calls: a few pairs of the range and families
// the last allocation asked for, closed when the clock stops, so an idle
// exchange holds no sockets for calls to come. After a tick the clock's
// thread opens what the pool lacks once it let the engine lock go
// (run_after_flush), so no socket or bind call runs under it; a leg takes a
// pair under the engine lock. The pool has its own leaf lock.
struct ready_pair {
  int port = 0;
  udp rtp4, rtcp4, rtp6, rtcp6;
};
struct ready_key {
  int begin = 0;
  int end = 0;
  bool v4 = false;
  bool v6 = false;
  bool operator==(ready_key const&) const = default;
};
constexpr size_t ready_pair_count = 8;
// Pairs opened after one tick at most: four legs' worth.
constexpr int ready_pairs_per_tick = 4;

struct ready_pool {
  std::mutex mutex;               // a leaf lock over the members below
  ready_key key;                  // what the pairs are for
  std::vector<ready_pair> pairs;  // udp handles pass between threads only here
  bool opening = false;           // a thread opens pairs for the pool now
};

// Never destroyed: a thread may open pairs while the program exits.
ready_pool& ready() {
  static auto* pool = new ready_pool;
  return *pool;
}

// Empties the pool (the sockets close outside its lock); with `key`, the
// pool is for it from now on.
void clear_ready_pairs(ready_key const* key = nullptr) {
  ready_pool& pool = ready();
  std::vector<ready_pair> dropped;  // closes its sockets after the guard let go
  std::lock_guard<std::mutex> guard(pool.mutex);
  dropped.swap(pool.pairs);
  if (key) pool.key = *key;
}

// Opens the pairs the pool lacks, a few at most; without srv_run_mutex in
// the server. The bind addresses were read before the first allocation.
void open_ready_pairs() {
  ready_pool& pool = ready();
  ready_key key;
  size_t missing = 0;
  {
    std::lock_guard<std::mutex> guard(pool.mutex);
    if (pool.opening || pool.pairs.size() >= ready_pair_count) return;
    key = pool.key;
    missing = ready_pair_count - pool.pairs.size();
    pool.opening = true;
  }
  std::vector<ready_pair> opened;
  if (key.v4 || key.v6) {
    int const wanted = std::min(static_cast<int>(missing), ready_pairs_per_tick);
    for (int attempt = 0;
         static_cast<int>(opened.size()) < wanted && attempt < wanted * allocation_attempts;
         attempt++) {
      ready_pair r;
      int const p = pick_rtp_port(key.begin, key.end);
      // A failed attempt's sockets close with `r`.
      if (!open_pair({r.rtp4, r.rtcp4, r.rtp6, r.rtcp6}, p, key.v4, key.v6)) continue;
      r.port = p;
      opened.push_back(std::move(r));
    }
  }
  std::lock_guard<std::mutex> guard(pool.mutex);
  pool.opening = false;
  // Pairs for a key the pool no longer has close with `opened`, after the
  // guard (declared later, destroyed first) let go.
  if (!(key == pool.key)) return;
  for (auto& r : opened) pool.pairs.push_back(std::move(r));
  opened.clear();
}

void refill_ready_pairs() {
  read_bind_addresses();
  run_after_flush(open_ready_pairs);
}

// Reads and drops what reached a waiting socket (nobody had its number yet).
void drain(udp& socket) {
  int const fd = socket.get_socket();
  if (fd < 0) return;
  char sink[64];
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) >= 0) {
  }
}

// A ready pair of `key` moved into the port's sockets: its port, 0 when
// none waits. Another key empties the pool and makes it the pool's.
int take_ready_pair(call_port& port, ready_key const& key) {
  ready_pool& pool = ready();
  ready_pair r;
  {
    std::unique_lock<std::mutex> lock(pool.mutex);
    if (!(key == pool.key)) {
      lock.unlock();
      clear_ready_pairs(&key);
      return 0;
    }
    if (pool.pairs.empty()) return 0;
    r = std::move(pool.pairs.back());
    pool.pairs.pop_back();
  }
  leg_media& m = port.media;
  if (key.v4) {
    m.rtp4 = r.rtp4;
    m.rtcp4 = r.rtcp4;
  }
  if (key.v6) {
    m.rtp6 = r.rtp6;
    m.rtcp6 = r.rtcp6;
  }
  for (udp* socket : {&m.rtp4, &m.rtcp4, &m.rtp6, &m.rtcp6}) drain(*socket);
  // The sockets are a leg's now: the media thread looks again at what it
  // watches, as after an opening.
  udp_socket_changes++;
  return r.port;
}

void put16(str& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void put32(str& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v);
}

// Multicast leaves through the interface of the bound address; without
// this the system picks the interface by route. Nothing for a wildcard.
void set_multicast_interface(udp& socket, str const& adr) {
  int const fd = socket.get_socket();
  if (adr.length() == 4 && adr != str('\0', 4)) {
    in_addr a{};
    std::memcpy(&a, adr.get_bytes(), 4);
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) != 0)
      log_line(log_media, 3, str_format("Multicast socket: no interface for %s",
                                        str::arg_str(ip_adr_to_str(adr, 0))));
    return;
  }
  if (adr.length() != 16 || adr == str('\0', 16)) return;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  unsigned int interface = 0;
  for (ifaddrs* i = list; i && !interface; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6) continue;
    auto const* a6 = reinterpret_cast<sockaddr_in6 const*>(i->ifa_addr);
    if (std::memcmp(&a6->sin6_addr, adr.get_bytes(), 16) == 0)
      interface = if_nametoindex(i->ifa_name);
  }
  freeifaddrs(list);
  if (!interface ||
      setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &interface, sizeof interface) != 0)
    log_line(log_media, 3, str_format("Multicast socket: no interface for %s",
                                      str::arg_str(ip_adr_to_str(adr, 0))));
}

// One tick of the clock; false when no port sends and the clock stops.
bool clock_tick();

void schedule_batch(rtimestamp when) {
  batch_timer.callback(rtp_timeout_queue, when, callback_argument(next_rtp_batch));
}

}  // namespace

int pick_rtp_port(int begin, int end) {
  // Clearing the low bit of an odd begin would give begin - 1, a port the
  // administrator did not open: the range starts at the next even port.
  normalize_range(begin, end);
  if (begin >= end) return begin;
  int const span = end - begin;
  return ((random_number() % span) + begin) & ~1;
}

int allocate_rtp_ports(call_port& port) {
  if (port.rtp_port != 0) return port.rtp_port;
  read_bind_addresses();
  bool const v4 = ipv4_enabled.load() != 0;
  bool const v6 = ipv6_enabled.load() != 0;
  ready_key key{port.port_begin, port.port_end, v4, v6};
  normalize_range(key.begin, key.end);
  int p = take_ready_pair(port, key);
  for (int attempt = 0; p == 0 && attempt < allocation_attempts; attempt++) {
    int const candidate = pick_rtp_port(key.begin, key.end);
    if (open_pair(sockets_of(port.media), candidate, v4, v6)) p = candidate;
  }
  leg_media& m = port.media;
  if (p == 0) {
    // No half-open pair stays bound after the last failed attempt.
    m.rtp4.close();
    m.rtcp4.close();
    m.rtp6.close();
    m.rtcp6.close();
    log_line_domain(log_media, 1, port.domain_id, str("Could not allocate new ports!"));
    return 0;
  }
  if (v4) {
    m.rtp4.set_tos(port.tos);
    m.rtcp4.set_tos(port.tos);
    port.rtp_local_port = p;
  }
  if (v6) {
    m.rtp6.set_tos(port.tos);
    m.rtcp6.set_tos(port.tos);
    port.rtp_local_port6 = p;
  }
  m.ipv4_media = v4 ? 1 : 0;
  m.ipv6_media = v6 ? 1 : 0;
  port.rtp_port = p;
  return p;
}

int allocate_rtp_ports_by_index(int index) {
  call_port* port = get_call_port(index);
  return port && !port->empty() ? allocate_rtp_ports(*port) : 0;
}

bool is_usable_media_address(ip_port const& address) {
  if (address.port == 0 || address.adr.empty()) return false;
  return address.adr != str('\0', 4);
}

namespace {

// A descriptor closed when its owner is freed (once no queued media datagram
// may still name it).
struct closing_descriptor {
  explicit closing_descriptor(int descriptor) : fd(descriptor) {}
  closing_descriptor(closing_descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  closing_descriptor(closing_descriptor const&) = delete;
  closing_descriptor& operator=(closing_descriptor const&) = delete;
  ~closing_descriptor() {
    if (fd >= 0) close_udp_descriptor(fd);
  }
  int fd;
};

// The media socket of the family the peer does not use is closed once this
// thread lets the engine lock go: the two closes were a good part of taking
// a new call's offer, which call control waits for.
void close_after_engine_lock(udp& socket) {
  int const fd = socket.release_descriptor();
  if (fd >= 0) bury_after_engine_lock(closing_descriptor(fd));
}

}  // namespace

bool update_rtp_destination(call_port& port) {
  ip_port candidate;
  if (port.symmetric_rtp && is_usable_media_address(port.rtp_source))
    candidate = port.rtp_source;
  else if (is_usable_media_address(port.sdp_dest))
    candidate = port.sdp_dest;
  else
    return false;
  if (candidate == port.rtp_dest) return true;

  leg_media& m = port.media;
  if (port.mc_ports) {
    port.rtp_ipv4 = port.rtp_ipv6 = 0;
    m.rtp4.close();
    m.rtcp4.close();
    m.rtp6.close();
    m.rtcp6.close();
    m.ipv4_media = m.ipv6_media = 0;
  } else if (candidate.adr.length() == 16) {
    port.rtp_ipv6 = 1;
    port.rtp_ipv4 = 0;
    static_cast<void>(m.rtp6.set_destination(candidate));
    close_after_engine_lock(m.rtp4);
    close_after_engine_lock(m.rtcp4);
    m.ipv4_media = 0;
  } else {
    port.rtp_ipv4 = 1;
    port.rtp_ipv6 = 0;
    static_cast<void>(m.rtp4.set_destination(candidate));
    close_after_engine_lock(m.rtp6);
    close_after_engine_lock(m.rtcp6);
    m.ipv6_media = 0;
  }
  port.rtp_dest = candidate;
  if (log_wanted_domain(log_media, 6, port.domain_id)) {
    str const codec = port.get_send_codec_name();
    str const text =
        port.send_codec < 0 || codec.empty()
            ? str_format("Call-leg %d: Sending RTP for %s to %s, codec not set yet",
                         str::arg_int(port.index), str::arg_str(port.call_id),
                         str::arg_str(ip_port_to_str(candidate)))
            : str_format("Call-leg %d: Sending RTP for %s to %s, codec %s",
                         str::arg_int(port.index), str::arg_str(port.call_id),
                         str::arg_str(ip_port_to_str(candidate)), str::arg_str(codec));
    log_line_domain(log_media, 6, port.domain_id, text);
  }
  return true;
}

void list_sending_port(call_port const& port) {
  int const index = port.index;
  if (index < 0) return;
  if (static_cast<size_t>(index) >= listed.size()) listed.resize(static_cast<size_t>(index) + 64, 0);
  if (listed[index]) return;
  listed[index] = 1;
  sending_ports.push_back(index);
}

void start_rtp(call_port& port) {
  if (port.state_code >= 300) return;
  if (!port.sending_media) {
    port.sending_media = 1;
    list_sending_port(port);
    port.rtcp_active = 1;
    start_media_port_timer(port);
    if (port.cname.empty()) {
      str const user = port.local_party.addr_spec().get_user();
      str const host = port.local_party.addr_spec().get_host();
      port.cname = !user.empty() && !host.empty() ? user + "@" + host : !host.empty() ? host : str("PBX");
      port.cname += '\0';
    }
    port.ms_since_packet = 0;
    if (port.local_key.length() >= 30)
      port.srtp.send.set_key(port.local_key.leftstr(16), port.local_key.midstr(16, 14),
                             port.local_ssrc);
    // Frames queued before the start would only add delay: keep one packet
    // time's worth in each buffer.
    int const keep = port.packet_time / batch_step_ms;
    for (auto& b : port.outgoing)
      while (b.out_size() > keep) static_cast<void>(b.pop_frame());
  }
  if (!batch_timer.pending()) next_rtp_batch();
}

void arm_rtp_batch_timer() {
  if (batch_timer.pending()) return;
  next_batch_time = rtimestamp::now() + ms_to_ns(batch_step_ms);
  schedule_batch(next_batch_time);
}

void next_rtp_batch() {
  srv_run_mutex.must_own("next_rtp_batch", __LINE__);
  // After the tick's packets and its next time: the sockets of the next
  // legs do not delay the media.
  if (clock_tick())
    refill_ready_pairs();
  else
    clear_ready_pairs();
}

namespace {

bool clock_tick() {
  bool any = false;
  // The list is walked from a copy: a step may end a port or start one
  // (which joins the new list).
  stepping_ports.clear();
  stepping_ports.swap(sending_ports);
  for (int index : stepping_ports) {
    call_port* port = get_call_port(index);
    if (!port || port->empty() || !port->sending_media) {
      listed[index] = 0;
      continue;
    }
    sending_ports.push_back(index);
    if (port->pass_through) continue;
    any = true;
    port->ms_since_packet += batch_step_ms;
    if (port->ms_since_packet >= port->packet_time) {
      port->ms_since_packet = 0;
      send_media_step(*port);
    }
  }
  if (!any) {
    next_batch_time.clear();
    return false;
  }
  rtimestamp const now = rtimestamp::now();
  if (next_batch_time.empty()) {
    next_batch_time = now + ms_to_ns(batch_step_ms);
    schedule_batch(next_batch_time);
    return true;
  }
  next_batch_time += ms_to_ns(batch_step_ms);
  int64_t const late = rtimestamp_diff_ns(now, next_batch_time);
  if (late <= 0) {
    schedule_batch(next_batch_time);
  } else if (late <= catch_up_limit_ns) {
    schedule_batch(now);  // catch up without losing a tick
  } else {
    next_batch_time = now + ms_to_ns(batch_step_ms);  // the missed ticks are dropped
    schedule_batch(now);
  }
  return true;
}

}  // namespace

void catch_up_tx_timestamp(call_port& port, rtimestamp since, rtimestamp now) {
  if (since.empty() || now.empty() || port.packet_time <= 0) return;
  int64_t const packet_ns = ms_to_ns(port.packet_time);
  int64_t const elapsed = rtimestamp_diff_ns(now, since);
  // Whole packet times, rounded, so the jitter of arrivals and ticks is lost.
  int64_t const missed = (elapsed + packet_ns / 2) / packet_ns - 1;
  if (missed > 0) port.tx_timestamp += static_cast<uint32_t>(missed * port.packet_time * 8);
}

void send_media_step(call_port& port) {
  if (port.t38_active) {
    t38_media_step(port);  // the fax receiver sends UDPTL instead of RTP
    return;
  }
  if (port.rtp_dest.empty()) return;
  rtimestamp const now = rtimestamp::now();
  // The first step after relayed packets goes on from the last of them.
  if (!port.last_tx_time.empty() && (port.clock_time.empty() || port.clock_time < port.last_tx_time))
    catch_up_tx_timestamp(port, port.last_tx_time, now);
  port.clock_time = now;
  if (!port.on_hold) {
    bool event = false;
    for (auto const& b : port.outgoing) event = event || (b.key >= 0 && b.mode == 0);
    if (event)
      send_dtmf_events(port);
    else
      send_generated_media(port);
    return;
  }
  // The peer is not receiving. The stream's clock runs on by the packet
  // time, so the resumed stream continues at the real elapsed sample count
  // (RFC 3550 §5.1); one comfort-noise packet every 100 packet times (which
  // itself advances the clock) keeps the path open.
  if (++port.hold_rounds > 99) {
    port.hold_rounds = 0;
    send_comfort_noise(port);
  } else {
    port.tx_timestamp += static_cast<uint32_t>(port.packet_time) * 8;
  }
  // A held trunk call is still recorded and monitored with what the peer
  // sends.
  if ((port.recordings.empty() && port.listeners.empty()) || port.trunk.empty()) return;
  for (int k = 0; k < port.packet_time / batch_step_ms; k++) {
    str const frame = pop_received_frame(port);
    if (!frame.empty()) record_and_monitor(port, frame);
  }
}

void call_port::encrypt_payload(str& payload) {
  if (local_key.empty()) return;
  payload = srtp.send.crypt(payload, static_cast<uint32_t>(tx_seq));
}

str rtp_header(call_port const& port, bool marker, int payload_type, uint32_t timestamp) {
  str header;
  header += static_cast<char>(0x80);
  header += static_cast<char>((marker ? 0x80 : 0) | (payload_type & 0x7F));
  put16(header, static_cast<uint32_t>(port.tx_seq) & 0xFFFF);
  put32(header, timestamp);
  str ssrc = port.local_ssrc.leftstr(4);
  while (ssrc.length() < 4) ssrc += '\0';
  header += ssrc;
  return header;
}

void send_rtp_packet(call_port& port, str const& payload, int payload_type) {
  if (payload.empty()) return;
  port.relay_offsets_set = 0;
  str body = payload;
  port.encrypt_payload(body);
  int marker = 0;
  if (!port.audio_marker_sent) {
    marker = 0x80;
    port.audio_marker_sent = 1;
    port.event_marker_sent = 0;
  }
  uint32_t const seq = static_cast<uint32_t>(port.tx_seq);
  str packet = rtp_header(port, marker != 0, payload_type, port.tx_timestamp);
  packet += body;
  if (!port.local_key.empty()) packet += port.srtp.send.auth_tag(packet);

  send_rtp_datagram(port, packet);

  leg_media& m = port.media;
  m.packets_sent++;
  m.bytes_sent += packet.length() - 12;
  port.tx_seq = static_cast<int>(seq + 1);
  port.tx_timestamp += static_cast<uint32_t>(port.packet_time) * 8;
}

void send_rtp_datagram(call_port& port, str const& datagram) {
  leg_media& m = port.media;
  if (port.rtp_ipv4) static_cast<void>(m.rtp4.send_media(datagram));
  if (port.rtp_ipv6) static_cast<void>(m.rtp6.send_media(datagram));
  if (port.mc_ports) send_via_multicast_sockets(port, datagram);
}

void send_comfort_noise(call_port& port) {
  port.audio_marker_sent = 0;
  send_rtp_packet(port, str(static_cast<char>(comfort_noise_level), 1), comfort_noise_type);
  port.audio_marker_sent = 0;
}

void open_multicast_sockets() {
  str const list = ctrl_read_registry(setting::mcast_addresses);
  auto add = [](std::vector<udp>& to, str const& adr) {
    udp socket;
    if (!socket.open_port(0, adr, 1)) return;
    set_multicast_interface(socket, adr);
    to.push_back(socket);
  };
  bool any = false;
  std::string_view rest = list.view();
  while (!rest.empty()) {
    size_t const blank = rest.find(' ');
    std::string_view const word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (word.empty()) continue;
    any = true;
    str const adr = parse_ip_adr(str(word));
    if (adr.length() == 16)
      add(mcast_v6, adr);
    else
      add(mcast_v4, adr);
  }
  if (any) return;
  if (ipv4_enabled.load()) add(mcast_v4, str('\0', 4));
  if (ipv6_enabled.load()) add(mcast_v6, str('\0', 16));
}

void send_via_multicast_sockets(call_port& port, str const& datagram) {
  for (udp& socket : port.rtp_dest.adr.length() == 16 ? mcast_v6 : mcast_v4) {
    static_cast<void>(socket.set_destination(port.rtp_dest));
    static_cast<void>(socket.send_media(datagram));
  }
}

namespace {

// A datagram of a music-on-hold stream (`tag`: its local port).
void serve_moh_stream(int tag, str const& data, ip_port const& source) {
  auto it = moh_rtps.find(tag);
  if (it != moh_rtps.end()) on_rtp(it->second, data, source);
}

}  // namespace

void other_media_sockets(std::vector<other_media_socket>& out) {
  for (moh_socket const& s : moh_sockets()) out.push_back({*s.socket, serve_moh_stream, s.stream->port});
  for (udp const& socket : mcast_v4) out.push_back({socket, nullptr, 0});
  for (udp const& socket : mcast_v6) out.push_back({socket, nullptr, 0});
}

void reset_rtp_send_state() {
  binds = bind_addresses();
  ready_key const none;
  clear_ready_pairs(&none);
  batch_timer.clear();
  next_batch_time.clear();
  sending_ports.clear();
  stepping_ports.clear();
  listed.clear();
  mcast_v4.clear();
  mcast_v6.clear();
}

}  // namespace vantrel
