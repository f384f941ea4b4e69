// A sending fax machine over UDP for the whole-program tests: spandsp's T.38
// terminal and T.30 engine in sending mode (ECM off), its IFPs framed into
// UDPTL packets here (redundancy 2), on a real-time 20 ms clock.
// Usage: vantrel_t38_sender LOCAL_PORT SERVER_PORT TIFF SECONDS [MODE]
// SERVER_PORT 0: the sender answers the source of the first datagram it
// receives (until then its packets are dropped). Prints "completion <code> <text>" and "pages <n>" when T.30 ends or time
// runs out; only 127.0.0.1 is ever addressed.
// MODE "repeat-eop": a sender that missed the MCF to its EOP: once the MCF
// came, it sends its EOP burst again in place of DCN, then falls silent
// ("eop repeated"). MODE "stop-after-dcs": silent from the end of its DCS
// frame on ("stopped after dcs"), as a machine that hung up there.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spandsp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct link_state {
  int fd = -1;
  sockaddr_in server{};
  int seq = 0;
  std::vector<std::string> sent;
  // The IFPs since each indicator, the last few bursts (for the repeat).
  std::vector<std::vector<std::string>> bursts;
  bool silent = false;
  bool eop_sent = false;
  bool repeat_eop = false;
  bool stop_after_dcs = false;
  bool dcs_sent = false;
  std::vector<std::string> repeat;  // the EOP burst still to send again
  std::string note;
};

void send_packet(link_state* link, std::string const& ifp) {
  size_t const len = ifp.size();
  std::string p{static_cast<char>(link->seq >> 8), static_cast<char>(link->seq & 0xFF)};
  if (len < 128) {
    p += static_cast<char>(len);
  } else {
    p += static_cast<char>(0x80 | (len >> 8));
    p += static_cast<char>(len & 0xFF);
  }
  p += ifp;
  p += '\0';
  size_t const n = link->sent.size() < 2 ? link->sent.size() : 2;
  p += static_cast<char>(n);
  for (size_t i = 0; i < n; i++) {
    std::string const& old = link->sent[link->sent.size() - 1 - i];
    p += static_cast<char>(old.size());
    p += old;
  }
  link->sent.push_back(ifp);
  link->seq = (link->seq + 1) & 0xFFFF;
  if (link->server.sin_port == 0) return;
  sendto(link->fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&link->server), sizeof link->server);
}

int send_ifp(t38_core_state_t*, void* user, uint8_t const* buf, int len, int) {
  auto* link = static_cast<link_state*>(user);
  if (link->silent || len <= 0) return 0;
  std::string ifp(reinterpret_cast<char const*>(buf), static_cast<size_t>(len));
  // An indicator (top bit clear) opens a burst; data IFPs join the last one.
  bool const indicator = (buf[0] & 0x80) == 0;
  if (indicator && link->dcs_sent && !link->bursts.empty() && link->bursts.back().size() > 1) {
    // The DCS burst is out: nothing more, not even the training.
    link->silent = true;
    link->note = "stopped after dcs";
    return 0;
  }
  if (indicator || link->bursts.empty()) link->bursts.emplace_back();
  link->bursts.back().push_back(ifp);
  if (link->bursts.size() > 8) link->bursts.erase(link->bursts.begin());
  send_packet(link, ifp);
  return 0;
}

// T.30 frames as sent and received (FCF in the third byte, X bit masked).
void frame_seen(t30_state_t*, void* user, int incoming, uint8_t const* msg, int len) {
  auto* link = static_cast<link_state*>(user);
  if (len < 3 || link->silent) return;
  int const fcf = msg[2] & 0xFE;
  if (!incoming && fcf == T30_EOP) link->eop_sent = true;
  if (!incoming && fcf == T30_DCS && link->stop_after_dcs) link->dcs_sent = true;
  if (incoming && fcf == T30_MCF && link->eop_sent && link->repeat_eop) {
    // The EOP burst: the last one that carried data after its indicator.
    for (size_t i = link->bursts.size(); i-- > 0;) {
      if (link->bursts[i].size() > 1) {
        link->repeat = link->bursts[i];
        break;
      }
    }
    link->silent = true;
    link->note = "eop repeated";
  }
}

int completion = -1;
void phase_e(t30_state_t*, void*, int code) { completion = code; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s LOCAL_PORT SERVER_PORT TIFF SECONDS [repeat-eop|stop-after-dcs]\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  link_state link;
  std::string const mode = argc == 6 ? argv[5] : "";
  link.repeat_eop = mode == "repeat-eop";
  link.stop_after_dcs = mode == "stop-after-dcs";
  link.fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  if (bind(link.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::printf("completion -1 bind failed\n");
    return 1;
  }
  link.server.sin_family = AF_INET;
  link.server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  link.server.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  timeval tv{0, 1000};
  setsockopt(link.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  t38_terminal_state_t* s = t38_terminal_init(nullptr, 1, send_ifp, &link);
  t38_core_state_t* core = t38_terminal_get_t38_core_state(s);
  t38_set_t38_version(core, 0);
  t30_state_t* t30 = t38_terminal_get_t30_state(s);
  t30_set_tx_ident(t30, "+1 555 0100");
  t30_set_tx_file(t30, argv[3], -1, -1);
  t30_set_ecm_capability(t30, 0);
  t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION);
  t30_set_phase_e_handler(t30, phase_e, nullptr);
  t30_set_real_time_frame_handler(t30, frame_seen, &link);

  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
  auto next = std::chrono::steady_clock::now();
  int last_seq = -1;
  std::chrono::steady_clock::time_point quiet_until{};
  while (std::chrono::steady_clock::now() < end) {
    if (link.silent) {
      // Repeated EOP: one IFP a tick, then two seconds for the answer.
      if (!link.repeat.empty()) {
        send_packet(&link, link.repeat.front());
        link.repeat.erase(link.repeat.begin());
        if (link.repeat.empty()) quiet_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      } else if (quiet_until == std::chrono::steady_clock::time_point{}) {
        quiet_until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      } else if (std::chrono::steady_clock::now() >= quiet_until) {
        break;
      }
    } else if (completion >= 0) {
      break;
    }
    // Every datagram that came meanwhile: its primary IFP, repeats dropped.
    unsigned char buf[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      ssize_t const n = recvfrom(link.fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n < 0) break;
      if (link.server.sin_port == 0 && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
        link.server.sin_port = from.sin_port;
        std::printf("exchange at port %d\n", ntohs(from.sin_port));
      }
      if (n < 4) continue;
      int const seq = (buf[0] << 8) | buf[1];
      if (seq == last_seq || buf[2] >= 128 || 3 + buf[2] > n) continue;
      last_seq = seq;
      t38_core_rx_ifp_packet(core, buf + 3, buf[2], static_cast<uint16_t>(seq));
    }
    t38_terminal_send_timeout(s, 160);
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30, &stats);
  std::printf("completion %d %s\npages %d\n", completion, t30_completion_code_to_str(completion),
              stats.pages_tx);
  if (!link.note.empty()) std::printf("%s\n", link.note.c_str());
  std::fflush(stdout);
  // A machine stopped in the middle of its procedure: its engine is left as
  // it stands (freeing it there can wait on the unsent frames).
  if (link.note.empty()) t38_terminal_free(s);
  close(link.fd);
  if (!mode.empty()) return link.note.empty() ? 1 : 0;
  return completion == T30_ERR_OK ? 0 : 1;
}
