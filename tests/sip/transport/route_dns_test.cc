// Routing against a real name server: dnsmasq with its own zone in a
// private network namespace, the SIP thread reading its answers, python3
// peers receiving what is sent (TCP targets that refuse, one that takes
// the request, a UDP target) and an ENUM rule rewriting the Request-URI.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "net/dns.h"
#include "net/resolv_conf.h"
#include "sip/transport/pending_packets.h"
#include "tests/net/dns_test_support.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

// dnsmasq on 127.0.0.1:15363 with the zone of these tests.
class name_server {
 public:
  name_server() {
    conf.write("nameserver 127.0.0.1\n");
    set_resolv_conf_path(conf.path());
    dns_resolver_reset();
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl("/usr/sbin/dnsmasq", "dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
            "--bind-interfaces", "--listen-address=127.0.0.1", "--port=15363", "--pid-file=",
            "--user=root", "--group=root",
            // NAPTR: order 10 (TCP before UDP by preference), order 20 unused.
            "--naptr-record=ex.test,20,10,A,SIP+D2U,,never.ex.test",
            "--naptr-record=ex.test,10,20,S,SIP+D2U,,_sip._udp.ex.test",
            "--naptr-record=ex.test,10,10,S,SIP+D2T,,_sip._tcp.ex.test",
            // SRV: two weight-0 targets of priority 10 refuse, priority 20 takes it.
            "--srv-host=_sip._tcp.ex.test,t1.ex.test,5071,10,0",
            "--srv-host=_sip._tcp.ex.test,t2.ex.test,5073,10,0",
            "--srv-host=_sip._tcp.ex.test,t3.ex.test,5072,20,0",
            "--host-record=t1.ex.test,127.0.0.1", "--host-record=t2.ex.test,127.0.0.1",
            "--host-record=t3.ex.test,127.0.0.1",
            "--host-record=plain.test,127.0.0.2", "--host-record=six.test,::2", "--cname=www.plain.test,plain.test",
            "--naptr-record=4.3.2.1.e164.test,10,10,u,E2U+sip,!^.*$!sip:bob@www.plain.test!",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    set_dns_server_port(15363);
  }
  ~name_server() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    set_dns_server_port(53);
    set_resolv_conf_path("/etc/resolv.conf");
    dns_resolver_reset();
  }
  name_server(name_server const&) = delete;
  name_server& operator=(name_server const&) = delete;

  dns_test::temp_resolv_conf conf;
  pid_t pid = -1;
};

// The SIP timer thread (DNS retransmissions run on its queue).
class timer_runner {
 public:
  timer_runner() : thread([this] { run_sip_timer_thread_until(stop); }) {}
  ~timer_runner() {
    stop = 1;
    sip_timeout_queue.wake();
    thread.join();
  }
  std::atomic<int> stop{0};
  std::thread thread;
};

sip_message invite(char const* uri, char const* call_id) {
  from_to_spec from(str("<sip:alice@pbx.test>"));
  from.set_tag(str("ft"));
  sip_message m(str("INVITE"), from, from_to_spec(str("<sip:bob@ex.test>")), str(call_id), str());
  m.uri = sip_uri(str(uri));
  return m;
}

// A python3 peer: TCP on 127.0.0.1:5072 and UDP on 127.0.0.2:5060; prints
// the first line of what arrives, at most `count` messages, 15 s at most.
// The peer's ready mark: one per test process, so runs in parallel never
// see each other's mark.
std::string ready_mark() { return "/tmp/vantrel-route-peer-ready-" + std::to_string(getpid()); }

std::string peer_program(int count) {
  return "import socket, select\n"
         "t = socket.socket(); t.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
         "t.bind(('127.0.0.1', 5072)); t.listen(5)\n"
         "u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(('127.0.0.2', 5060))\n"
         "open('" + ready_mark() + "', 'w').close()\n"
         "seen = 0\n"
         "while seen < " + std::to_string(count) + ":\n"
         "    r, _, _ = select.select([t, u], [], [], 15)\n"
         "    if not r: break\n"
         "    if u in r:\n"
         "        d = u.recv(65536); print('udp ' + d.decode().split('\\r\\n')[0], flush=True)\n"
         "    else:\n"
         "        c, _ = t.accept(); d = b''\n"
         "        while b'\\r\\n\\r\\n' not in d:\n"
         "            x = c.recv(65536)\n"
         "            if not x: break\n"
         "            d += x\n"
         "        print('tcp ' + d.decode().split('\\r\\n')[0], flush=True)\n"
         "    seen += 1\n";
}

TEST(route_dns, naptr_srv_failover_enum_and_plain_names) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  if (access("/usr/sbin/dnsmasq", X_OK) != 0) GTEST_SKIP() << "dnsmasq missing";
  port_settings settings("127.0.0.1:5060", "", "");
  name_server server;
  testing_config::start_log_capture();
  unlink(ready_mark().c_str());
  std::string received;
  std::thread peer([&] { received = python(peer_program(3), 25); });
  // The peer ends by itself (time-out 25 s): join it on every way out.
  struct joiner {
    std::thread& t;
    ~joiner() {
      if (t.joinable()) t.join();
      unlink(ready_mark().c_str());
    }
  } const join_peer{peer};
  timer_runner timers;
  {
    engine_lock lock;
    pending_packets_reset();
  }
  {
    sip_thread_runner thread;
    ASSERT_TRUE(eventually([] {
      return access(ready_mark().c_str(), F_OK) == 0 &&
             run("ss -lunH").find("127.0.0.1:15363") != std::string::npos;
    }, 15000));
    {
      engine_lock lock;
      send_packet(invite("sip:bob@ex.test", "dns-1"));
    }
    // Both weight-0 targets refuse before the priority-20 one takes it.
    EXPECT_TRUE(eventually([] { return logged("Resolve 1: tcp 127.0.0.1 5072"); }, 8000));
    EXPECT_TRUE(logged("Connection refused on 127.0.0.1:5071"));
    EXPECT_TRUE(logged("Connection refused on 127.0.0.1:5073"));
    {
      engine_lock lock;
      send_packet(invite("sip:bob@plain.test", "dns-2"));
      send_packet(invite("sip:+1234@e164.test;enum=true", "dns-3"));
    }
    EXPECT_TRUE(eventually([] { return logged("Resolve 3: udp 127.0.0.2 5060"); }, 8000));
    peer.join();
  }
  EXPECT_NE(received.find("tcp INVITE sip:bob@ex.test SIP/2.0"), std::string::npos) << received;
  EXPECT_NE(received.find("udp INVITE sip:bob@plain.test SIP/2.0"), std::string::npos) << received;
  EXPECT_NE(received.find("udp INVITE sip:bob@www.plain.test SIP/2.0"), std::string::npos)
      << received;

  // The step order of each packet, as logged (a step that waited for DNS
  // is logged again when the answer resumes it).
  auto order = [](int packet) {
    std::string seen;
    std::string last;
    std::string const head = "Resolve " + std::to_string(packet) + ": ";
    for (auto const& m : testing_config::logged_messages()) {
      if (m.rfind(head, 0) != 0 || m.substr(head.size()) == last) continue;
      last = m.substr(head.size());
      seen += "[" + last + "]";
    }
    return seen;
  };
  std::string const first = "[a tcp t1.ex.test 5071][tcp 127.0.0.1 5071][aaaa tcp t1.ex.test 5071]";
  std::string const second = "[a tcp t2.ex.test 5073][tcp 127.0.0.1 5073][aaaa tcp t2.ex.test 5073]";
  std::string const head = "[url sip:bob@ex.test][naptr ex.test][srv tcp _sip._tcp.ex.test]";
  std::string const tail = "[a tcp t3.ex.test 5072][tcp 127.0.0.1 5072]";
  std::string const got = order(1);
  EXPECT_TRUE(got == head + first + second + tail || got == head + second + first + tail) << got;
  EXPECT_EQ(order(2),
            "[url sip:bob@plain.test][naptr plain.test][srv tls _sip._tls.plain.test]"
            "[srv tls _sips._tcp.plain.test][srv tcp _sip._tcp.plain.test]"
            "[srv udp _sip._udp.plain.test][aaaa udp plain.test 5060][a udp plain.test 5060]"
            "[udp 127.0.0.2 5060]");
  EXPECT_TRUE(logged("Resolve 3: enum 4.3.2.1.e164.test"));
  EXPECT_TRUE(logged("Resolve 3: url sip:bob@www.plain.test"));
  {
    engine_lock lock;
    pending_packets_reset();
  }
}

}  // namespace
}  // namespace vantrel
