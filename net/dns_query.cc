// The resolver's network side: requests, transmissions and retransmissions,
// checking and reading answers, and releasing the waiting parties.
#include <set>

#include "foundation/address.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "net/dns.h"
#include "net/resolv_conf.h"

namespace vantrel {

namespace {

// Retransmission delays in milliseconds, by the number of retransmissions
// made when the timer is armed; the request is given up at the seventh timer.
constexpr int retry_schedule_ms[] = {500, 1000, 2000, 4000, 4000, 4000, 4000};
constexpr int max_retries = 6;
constexpr int given_up_ttl = 60;

std::atomic<dns_send_function> send_function{nullptr};
std::atomic<dns_route_function> route_function{nullptr};
std::atomic<timeout_queue*> timer_queue{nullptr};
std::atomic<int> server_port{53};

void send_query(str const& server, str const& datagram) {
  dns_send_function f = send_function.load();
  if (f) f(server, datagram);
}

// A query id from the system's random source that no query in flight uses;
// random ids make forged answers guesswork (RFC 5452 9.2). The caller holds
// dns_mutex.
int new_query_id_nolock(dns_resolver& r) {
  for (int attempt = 0; attempt < 64; attempt++) {
    int id = static_cast<int>(random_u32() & 0xFFFF);
    if (id != 0 && r.requests.find(id) == r.requests.end()) return id;
  }
  for (int id = 1; id <= 65535; id++)
    if (r.requests.find(id) == r.requests.end()) return id;
  return 0;
}

void remember_server(dns_resolver::dns_request& q, str const& server) {
  for (auto const& s : q.sent_to)
    if (s == server) return;
  q.sent_to.push_back(server);
}

int listed(std::list<str> const& list, str const& a) {
  for (auto const& s : list)
    if (s == a) return 1;
  return 0;
}

// The name as it went out in the query: lower case, dots normalised.
str query_name(str const& query) {
  str name;
  int next = 0;
  if (!read_dns_name(query, 12, name, next)) return str();
  return name;
}

}  // namespace

void set_dns_send_function(dns_send_function f) { send_function = f; }
void set_dns_route_function(dns_route_function f) { route_function = f; }
void set_dns_timer_queue(timeout_queue* queue) { timer_queue = queue; }
timeout_queue& dns_timer_queue() {
  timeout_queue* q = timer_queue.load();
  return q ? *q : sip_timeout_queue;
}
void set_dns_server_port(int port) { server_port = port; }
int get_dns_server_port() { return server_port.load(); }

int request_dns(dns_resolver& r, str const& name, int type, int use_semaphore, int semaphore_handle,
                int packet) {
  if (name.empty()) {
    log_line(log_sip, 6, str("DNS: Cannot resolve empty DNS address"));
    return 0;
  }
  str domain = get_default_domain();
  str full = name;
  if (!domain.empty() && name.word(1, '.').empty()) full = name + "." + domain;
  str key = dns_cache_key(type, full);
  // A name that cannot be written as a query (over 255 characters) is
  // refused like an empty one.
  if (query_name(build_dns_query(full, 0, type)).empty()) {
    log_line(log_sip, 6, str_format("DNS: Cannot resolve %s", str::arg_str(full)));
    return 0;
  }
  mutex_guard guard(dns_mutex, "request_dns", __LINE__);
  auto joined = r.pending.find(key);
  if (joined != r.pending.end()) {
    auto q = r.requests.find(joined->second);
    if (q != r.requests.end()) {
      if (use_semaphore)
        q->second.semaphores.push_back(semaphore_handle);
      else
        q->second.packets.push_back(packet);
      log_line(log_sip, 8,
               str_format("DNS: we have already a request pending for this address %s",
                          str::arg_str(key)));
      return 1;
    }
    r.pending.erase(joined);
  }
  int id = new_query_id_nolock(r);
  if (id == 0) {
    log_line(log_sip, 1, str_format("DNS: No free query id for %s", str::arg_str(key)));
    return 0;
  }
  dns_resolver::dns_request& q = r.requests[id];
  q.id = id;
  q.name = full;
  q.type = type;
  q.query = build_dns_query(full, id, type);
  if (use_semaphore)
    q.semaphores.push_back(semaphore_handle);
  else
    q.packets.push_back(packet);
  q.retry_timer.callback(dns_timer_queue(), ms_to_ns(retry_schedule_ms[0]), callback_argument(resend_request, id));
  r.pending[key] = id;
  // A server that left the resolver file is no longer asked first.
  std::list<str> configured = get_dns_servers();
  if (!r.current_server.empty() && !listed(configured, r.current_server)) r.current_server.clear();
  if (r.current_server.empty()) {
    if (configured.empty()) {
      log_line(log_sip, 4, str("DNS: No server found"));
    } else {
      r.current_server = configured.front();
      log_line(
          log_sip, 8,
          str_format("DNS: Use DNS server %s", str::arg_str(ip_adr_to_str(r.current_server, 1))));
    }
  }
  if (!r.current_server.empty()) {
    remember_server(q, r.current_server);
    send_query(r.current_server, q.query);
    log_line(log_sip, 8,
             str_format("DNS: Request %s from server %s", str::arg_str(full),
                        str::arg_str(ip_adr_to_str(r.current_server, 1))));
  }
  return 1;
}

int dns_query(dns_resolver& r, str const& name, int type, int packet) {
  return request_dns(r, name, type, 0, 0, packet);
}

int dns_query_wait(dns_resolver& r, str const& name, int type, int semaphore_handle) {
  return request_dns(r, name, type, 1, semaphore_handle, 0);
}

void resend_request(int id) {
  dns_resolver& r = dns;
  str name;
  int type = 0;
  {
    mutex_guard guard(dns_mutex, "resend_request", __LINE__);
    auto found = r.requests.find(id);
    if (found == r.requests.end()) {
      log_line(log_sip, 0, str_format("DNS: Resending packet %d not found", str::arg_int(id)));
      return;
    }
    dns_resolver::dns_request& q = found->second;
    q.retries++;
    if (q.retries <= max_retries) {
      if (q.retries == 1) r.servers = get_dns_servers();
      for (auto const& server : r.servers) {
        remember_server(q, server);
        send_query(server, q.query);
      }
      q.retry_timer.callback(dns_timer_queue(), ms_to_ns(retry_schedule_ms[q.retries]),
                             callback_argument(resend_request, id));
      return;
    }
    name = q.name;
    type = q.type;
  }
  log_line(log_sip, 6,
           str_format("DNS: %d retry attempts failed for Id %d. Giving up...",
                      str::arg_int(max_retries + 1), str::arg_int(id)));
  add_cache(r, query_name(build_dns_query(name, 0, type)), str(), given_up_ttl, type);
  call_and_delete(r, id);
}

int process_answer(dns_resolver& r, str const& datagram, ip_port const& sender) {
  dns_answer answer;
  if (!parse_dns_answer(datagram, answer)) {
    log_line(
        log_sip, 5,
        str_format("DNS: Dropping unusable answer from %s", str::arg_str(ip_port_to_str(sender))));
    return 0;
  }
  int type = 0;
  str question;
  {
    mutex_guard guard(dns_mutex, "process_answer", __LINE__);
    auto found = r.requests.find(answer.id);
    // Only the servers this query went to, from the DNS port, may answer,
    // and only the question that was asked (RFC 5452 9.1).
    if (found == r.requests.end() || sender.port != server_port.load() ||
        !listed(found->second.sent_to, sender.adr)) {
      log_line(log_sip, 5,
               str_format("DNS: Ignoring answer id %d from %s", str::arg_int(answer.id),
                          str::arg_str(ip_port_to_str(sender))));
      return 0;
    }
    type = found->second.type;
    question = query_name(found->second.query);
  }
  if (answer.question_name != question || answer.question_type != dns_question_type(type) ||
      answer.question_class != 1) {
    log_line(log_sip, 5,
             str_format("DNS: Answer id %d from %s does not match its question",
                        str::arg_int(answer.id), str::arg_str(ip_port_to_str(sender))));
    return 0;
  }
  auto invalid_address = [](str const& name) {
    log_line(log_sip, 1,
             str_format("DNS: Received invalid address specification %s", str::arg_str(bytes_to_hex(name, 0))));
  };
  for (auto const& bad : answer.rejected) invalid_address(bad);
  for (auto const& owner : answer.zero_port_owners)
    log_line(log_sip, 3,
             str_format("Received DNS SRV answer with port set to zero for domain %s", str::arg_str(owner)));

  // Only the question's name and the CNAME chain that starts there may
  // enter the cache; records of any other owner are ignored. A name has one
  // CNAME (RFC 2181 10.1): the first one counts, later ones and CNAMEs to the
  // root are ignored.
  std::map<str, str> cname_of;
  for (auto const& rec : answer.records)
    if (rec.type == dns_cname && !rec.value.empty() && !cname_of.count(rec.owner)) cname_of[rec.owner] = rec.value;
  std::set<str> chain{question};
  for (str current = question;;) {
    auto next = cname_of.find(current);
    if (next == cname_of.end() || !chain.insert(next->second).second) break;
    current = next->second;
  }
  int wanted = dns_type_of_wire(answer.question_type);
  int found_answer = 0;
  std::map<str, std::pair<str, int>> srv_texts, naptr_texts;
  for (auto const& rec : answer.records) {
    if (!chain.count(rec.owner)) {
      // An SRV record of another owner is not taken; its target is named as
      // for any SRV record that is not taken. Other types go quietly.
      if (rec.type == dns_srv) invalid_address(rec.value.word(2, ' '));
      continue;
    }
    if (rec.type == dns_cname && cname_of[rec.owner] != rec.value) continue;
    if (rec.type == dns_srv || rec.type == dns_naptr) {
      auto& text = (rec.type == dns_srv ? srv_texts : naptr_texts)[rec.owner];
      if (text.first.empty() || rec.ttl < text.second) text.second = rec.ttl;
      text.first += rec.value + "\r\n";
    } else {
      add_cache(r, rec.owner, rec.value, rec.ttl, rec.type);
    }
    if (rec.owner == question && (rec.type == wanted || rec.type == dns_cname)) found_answer = 1;
  }
  for (auto const& [owner, text] : srv_texts) add_cache(r, owner, text.first, text.second, dns_srv);
  for (auto const& [owner, text] : naptr_texts) add_cache(r, owner, text.first, text.second, dns_naptr);
  if (!found_answer) {
    str existing;
    if (!cache_lookup(r, question, type, existing)) {
      // RFC 2308 5: the negative lifetime comes from the zone's SOA.
      int ttl = answer.negative_ttl >= 0 ? answer.negative_ttl : given_up_ttl;
      add_cache(r, question, str(), ttl, type);
    }
  }
  return 1;
}

void process_dns_packet(dns_resolver& r, str const& datagram, ip_port const& sender) {
  int id = dns_packet_id(datagram);
  if (!process_answer(r, datagram, sender)) return;
  {
    mutex_guard guard(dns_mutex, "process_dns_packet", __LINE__);
    if (listed(r.servers, sender.adr)) r.current_server = sender.adr;
  }
  call_and_delete(r, id);
}

void call_and_delete(dns_resolver& r, int id) {
  std::list<int> semaphores;
  std::list<int> packets;
  {
    mutex_guard guard(dns_mutex, "call_and_delete", __LINE__);
    auto found = r.requests.find(id);
    if (found == r.requests.end()) return;
    dns_resolver::dns_request& q = found->second;
    semaphores.swap(q.semaphores);
    packets.swap(q.packets);
    str key = dns_cache_key(q.type, q.name);
    log_line(log_sip, 9,
             str_format("DNS: erasing %s, id %d retry count %d,", str::arg_str(key),
                        str::arg_int(id), str::arg_int(q.retries)));
    auto p = r.pending.find(key);
    if (p != r.pending.end() && p->second == id) r.pending.erase(p);
    r.requests.erase(found);
  }
  for (int handle : semaphores) signal_semaphore_handle(handle);
  dns_route_function route = route_function.load();
  for (int packet : packets)
    if (route) route(packet);
}

void dns_resolver_reset() {
  mutex_guard guard(dns_mutex, "dns_resolver_reset", __LINE__);
  std::list<int> semaphores;
  for (auto& [id, q] : dns.requests) semaphores.splice(semaphores.end(), q.semaphores);
  dns.requests.clear();
  dns.pending.clear();
  dns.cache.clear();
  dns.servers.clear();
  dns.current_server.clear();
  for (int handle : semaphores) signal_semaphore_handle(handle);
}

}  // namespace vantrel
