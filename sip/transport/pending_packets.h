#pragma once
// The transaction layer of the engine: every SIP request and response the
// engine sends goes through `send_packet`, which numbers it (-1, -2, ...),
// gives a request its dialog's CSeq number and the server's Via with a
// branch, and keeps it as a `pending_packet` until its transaction time-out.
// Retransmission over UDP, time-outs (408 for an unanswered request),
// re-routing after a refused destination and the PRACK stop live here too.
// Everything runs with srv_run_mutex held; the tables are guarded by it.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/str.h"
#include "foundation/timeout.h"
#include "net/ip_port.h"
#include "sip/message/sip_message.h"

namespace vantrel {

// The route steps of a packet, first step first. A packet mostly has one
// or two: a vector, where a deque would allocate its blocks even empty.
class route_step_list {
 public:
  bool empty() const { return steps_.empty(); }
  size_t size() const { return steps_.size(); }
  str& front() { return steps_.front(); }
  str const& front() const { return steps_.front(); }
  void push_back(str step) { steps_.push_back(std::move(step)); }
  void push_front(str step) { steps_.insert(steps_.begin(), std::move(step)); }
  void pop_front() { steps_.erase(steps_.begin()); }
  void clear() { steps_.clear(); }
  std::vector<str>::const_iterator begin() const { return steps_.begin(); }
  std::vector<str>::const_iterator end() const { return steps_.end(); }

 private:
  std::vector<str> steps_;
};

// A Call-ID as the key of an index: ordered by its hash first, so that a
// look-up among thousands of Call-IDs compares numbers and reads the text
// only where the hashes are equal. Made from the Call-ID (implicitly: every
// look-up names one).
struct call_id_key {
  call_id_key(str const& call_id)  // NOLINT(google-explicit-constructor)
      : hash(std::hash<str>()(call_id)), id(call_id) {}
  bool operator<(call_id_key const& other) const {
    if (hash != other.hash) return hash < other.hash;
    return id < other.id;
  }
  size_t hash;
  str id;
};
// Call-ID -> the numbers of its packets, in the order they were entered (a
// walk of one Call-ID's packets meets the oldest first). A hash table: a
// look-up among the thousands of answers a busy registrar keeps reads one
// bucket, where a tree reads a dozen nodes. An entry stays where it is
// while others come and go (until its last number leaves), so a packet
// keeps a pointer to its own and leaves without a search.
class call_id_index {
 public:
  using entry = std::pair<str const, std::vector<int>>;

  // Enters the number under the Call-ID, after those already there.
  entry* add(str const& call_id, int number);
  // Takes the number out of an entry add gave; the entry goes with its
  // last number.
  void remove(entry* e, int number);
  // The same by Call-ID; nothing when the number is not under it.
  void remove(str const& call_id, int number);
  // The numbers under the Call-ID, the first entered first; empty for none.
  // Valid until the index changes.
  std::vector<int> const& numbers(str const& call_id) const;
  size_t count(str const& call_id) const { return numbers(call_id).size(); }
  // All numbers entered.
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

 private:
  std::unordered_map<str, std::vector<int>> entries_;
  size_t size_ = 0;
};

// One sent message with its routing state and its two timers. Destroying it
// cancels both timers.
struct pending_packet {
  pending_packet() = default;
  // An answer's packet, made with the message it sends.
  explicit pending_packet(sip_message&& answer) : sent(std::move(answer)) {}

  // A request as the caller handed it to send_packet; an empty message for
  // an answer, which keeps none (a busy registrar keeps thousands).
  sip_message const& request() const;

  std::unique_ptr<sip_message> original;  // the request as handed over; none for answers
  str text;             // the text of the latest transmission
  sip_message sent;     // as sent: CSeq assigned, our Via on top, branch kept
  int route_budget = 50;
  int answered = 0;
  str connection_key;   // socket or connection name to use
  ip_port destination;  // empty until a route step supplies one
  transport_type transport;
  int retransmit = 0;
  route_step_list route_steps;
  timeout retransmit_timer;     // runs resend_packet
  int interval_factor = 0;      // retransmission interval in 500 ms units
  timeout transaction_timer;    // runs pending_packet_timeout
  int error_code = 404;
  str error_text = str("Not Found");
  str host_name;  // the host the destination was resolved from
  int kept_untimed = 0;  // 1: an answer the kept list ends; its timers never run
  // Its place in the kept answers (0: none) and its entry in the Call-ID
  // index (valid when `indexed`), so that taking it out needs no search.
  uint64_t kept_place = 0;
  bool indexed = false;
  call_id_index::entry* call_id_entry = nullptr;

  void set_error(int code, str const& reason);
};

// The most answers kept only to absorb their requests' retransmissions
// (responses that are not themselves retransmitted): beyond it the oldest
// goes first, so that a flood of requests (a thousand registrations a
// second) cannot hold gigabytes for the 32 s of a transaction. A request
// that comes again after its answer went is simply handled again. Such an
// answer to a non-INVITE request has no timer of its own: the list ends it
// after its transaction time.
constexpr size_t max_kept_answers = 4096;

// While one lives on the thread, every UDP packet the thread sends goes on
// the wire as soon as its text is written (send_queued_sip_datagrams), and
// the packet's trace and timers follow: for the messages a peer waits for
// (the INVITE to a phone, the ringing relayed to its caller). Scopes nest.
class prompt_send_scope {
 public:
  prompt_send_scope();
  ~prompt_send_scope();
  prompt_send_scope(prompt_send_scope const&) = delete;
  prompt_send_scope& operator=(prompt_send_scope const&) = delete;
};
// Whether a prompt_send_scope lives on this thread.
bool prompt_sending();

// The packets by (negative) number and the index Call-ID -> numbers.
std::map<int, pending_packet>& pending_packets();
call_id_index& pending_call_ids();

// Sends a request or response (see README.md); the caller keeps its
// message. The second form takes it over: one copy of every header string
// fewer for a message the caller built to send.
void send_packet(sip_message const& message);
void send_packet(sip_message&& message);
// Enters the packet under its Call-ID; the packet keeps its index entry.
void index_pending_packet(str const& call_id, int number, pending_packet& packet);
// A new packet with the next number, entered under the Call-ID; the second
// form makes an answer's packet with the message it sends.
std::map<int, pending_packet>::iterator new_pending_packet(str const& call_id);
std::map<int, pending_packet>::iterator new_pending_packet(sip_message&& answer);
// Removes a packet and its index entry (ending its timers); the packet is
// freed once the engine lock is let go (engine_graveyard.h).
void erase_pending_packet(int number);
// Appends the first route steps of a new packet (before our Via is added).
void initial_route_steps(sip_message& message, pending_packet& packet);
// The timer rule after a first transmission: over UDP with `retransmit`
// the interval starts at 500 ms, else the timer is cleared.
void arm_retransmission(int number, pending_packet& packet);
// Takes the first route step when it names a transport, address and port:
// the packet's transport and destination become it; a trunk's DISCOVER
// packet hands it to the trunk's trusted addresses (1: go on with the next
// step), any other packet is transmitted ("Tx") and its timer armed (2).
// 0 when the first step needs routing (or there is none).
int take_concrete_step(int number, pending_packet& packet);
// ";branch=z9hG4bK-" and the MD5 transaction key of the message.
str make_branch(sip_message const& message);

// Timer callbacks and the events that stop or move transactions.
void resend_packet(int number);
void pending_packet_timeout(int number);
void on_connection_refused(str const& transport, ip_port const& destination);
void stop_message_repetition(str const& call_id, int cseq, str const& cseq_method);

// The engine's Reset: every packet erased (its timers end; nothing is
// re-sent or reported); the numbering and the answers kept for repeated
// requests stay.
void clear_pending_packets();
// The packet-number counter back to 0 and both tables empty (tests).
void pending_packets_reset();

}  // namespace vantrel
