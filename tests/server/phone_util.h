#pragma once
// Real phones for the tests that call through the running program: baresip
// processes in the test's network namespace (a tone WAV as microphone, what
// they hear recorded as WAV), a tshark capture on `lo`, and the measures
// taken on what the phones heard (tone level, drop-outs).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/codecs/g711.h"
#include "tests/server/program_util.h"

namespace vantrel::testing_program {

inline bool have_tool(char const* name) {
  return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process in the namespace running `command` through sh, its output
// in `log`; killed (and reaped) by the destructor.
class child_process {
 public:
  child_process(testing_support::private_netns const& ns, std::string const& command,
                std::string const& log) {
    // Everything the child needs is made before the fork: other threads of
    // the test may hold the allocator's lock at that moment.
    std::string const line = ns.exec() + "sh -c 'exec " + command + "'";
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      int null = open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, 0);
      execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
      _exit(127);
    }
  }
  ~child_process() { stop(SIGKILL); }
  child_process(child_process const&) = delete;
  child_process& operator=(child_process const&) = delete;

  // Sends the signal to the process group and waits at most 10 s.
  void stop(int signal) {
    if (pid_ <= 0) return;
    kill(-pid_, signal);
    for (int i = 0; i < 200; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // Waits at most `seconds` for the end by itself; false when it still runs.
  bool wait(int seconds) {
    for (int i = 0; pid_ > 0 && i < seconds * 20; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = 0;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pid_ <= 0;
  }

 private:
  pid_t pid_ = -1;
};

// `seconds` of the sum of sines at `freqs` Hz, each at `dbfs` (RMS, relative
// to a full-scale sine's RMS of -3 dB, as sox reports levels).
inline std::vector<int16_t> tone_samples(int rate, std::vector<double> const& freqs, double dbfs, double seconds) {
  int const n = static_cast<int>(rate * seconds);
  double const amp = 32768.0 * std::sqrt(2.0) * std::pow(10.0, dbfs / 20);
  std::vector<int16_t> s(n);
  for (int i = 0; i < n; i++) {
    double v = 0;
    for (double const freq : freqs) v += amp * std::sin(2 * M_PI * freq * i / rate);
    s[i] = static_cast<int16_t>(std::lrint(v));
  }
  return s;
}

// A tone as 16-bit mono WAV: `seconds` of `freq` Hz at `dbfs`.
inline void write_tone_wav(std::string const& path, int rate, double freq, double dbfs, double seconds) {
  std::vector<int16_t> const s = tone_samples(rate, {freq}, dbfs, seconds);
  int const n = static_cast<int>(s.size());
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<char const*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<char const*>(&v), 2); };
  std::ofstream o(path, std::ios::binary);
  o.write("RIFF", 4);
  u32(o, 36 + 2 * n);
  o.write("WAVEfmt ", 8);
  u32(o, 16);
  u16(o, 1);
  u16(o, 1);
  u32(o, rate);
  u32(o, 2 * rate);
  u16(o, 2);
  u16(o, 16);
  o.write("data", 4);
  u32(o, 2 * n);
  o.write(reinterpret_cast<char const*>(s.data()), 2 * n);
}

struct wav_audio {
  int rate = 0;
  std::vector<int16_t> samples;
  double seconds() const { return rate ? static_cast<double>(samples.size()) / rate : 0; }
};

// 16-bit mono PCM WAV (the chunks before "data" are skipped); empty when
// the file is not one.
inline wav_audio read_wav(std::string const& path) {
  std::string const bytes = read_file(path);
  wav_audio w;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return w;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    std::string const id = bytes.substr(at, 4);
    if (id == "fmt " && at + 16 <= bytes.size()) std::memcpy(&w.rate, bytes.data() + at + 12, 4);
    if (id == "data") {
      size_t const n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      w.samples.resize(n);
      if (n > 0) std::memcpy(w.samples.data(), bytes.data() + at + 8, 2 * n);
      return w;
    }
    at += 8 + size + (size & 1);
  }
  return wav_audio();
}

// Level in dBFS (as sox: a full-scale sine is -3 dB) of the `freq` Hz part
// between the two times, by a Goertzel filter; -200 for nothing.
inline double tone_dbfs(wav_audio const& w, double freq, double from, double to) {
  size_t const a = static_cast<size_t>(from * w.rate);
  size_t const b = std::min(w.samples.size(), static_cast<size_t>(to * w.rate));
  if (b <= a + 100) return -200;
  double const k = 2 * std::cos(2 * M_PI * freq / w.rate);
  double s1 = 0, s2 = 0;
  for (size_t i = a; i < b; i++) {
    double const s0 = w.samples[i] / 32768.0 + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double const power = s1 * s1 + s2 * s2 - k * s1 * s2;
  double const n = static_cast<double>(b - a);
  double const amplitude = 2 * std::sqrt(std::max(power, 0.0)) / n;
  return amplitude > 0 ? 20 * std::log10(amplitude / std::sqrt(2.0)) : -200;
}

// 10 ms windows between the two times whose level is more than 20 dB below
// `level` (drop-outs in a steady tone).
inline int quiet_windows(wav_audio const& w, double level, double from, double to) {
  int const window = w.rate / 100;
  int quiet = 0;
  for (size_t a = static_cast<size_t>(from * w.rate); a + window <= std::min(w.samples.size(), static_cast<size_t>(to * w.rate));
       a += window) {
    double sum = 0;
    for (int i = 0; i < window; i++) sum += static_cast<double>(w.samples[a + i]) * w.samples[a + i];
    double const rms = std::sqrt(sum / window) / 32768.0;
    if (rms <= 0 || 20 * std::log10(rms) < level - 20) quiet++;
  }
  return quiet;
}

// One baresip phone registered for `user` (password "secret" + user) through
// the program at 127.0.0.1, its microphone the WAV `source`. Every phone
// gets its own folder below the fixture's base folder, where it also
// records what it sends and hears ("dump-...-enc.wav", "dump-...-dec.wav").
// `account` adds account parameters (";audio_codecs=PCMU", transport, SRTP);
// `commands` are run at the start ("/dial 40"); the phone quits after
// `seconds`, hanging up its calls. `config` adds lines to its configuration
// (a console module to send it commands later).
class baresip_phone {
 public:
  baresip_phone(fixture const& f, std::string const& user, int sip_port, std::string const& account,
                std::string const& source, std::string const& commands, int seconds,
                std::string const& config = "")
      : dir_(f.base.path + "/phone-" + user + "-" + std::to_string(sip_port)) {
    mkdir(dir_.c_str(), 0700);
    std::ofstream(dir_ + "/config") << "poll_method epoll\n"
                                       "net_interface 127.0.0.1\n"
                                       "sip_listen 127.0.0.1:" << sip_port << "\n"
                                       "audio_player aubridge,play" << sip_port << "\n"
                                       "audio_alert aubridge,alert" << sip_port << "\n"
                                       "audio_source aufile," << source << "\n"
                                       "module_path /usr/lib/baresip/modules\n"
                                       "module g711.so\nmodule g722.so\nmodule aufile.so\n"
                                       "module aubridge.so\nmodule sndfile.so\nmodule srtp.so\n"
                                       "module_tmp account.so\nmodule_app menu.so\n"
                                       "snd_path " << dir_ << "\n" << config;
    bool const tls = account.find("transport=tls") != std::string::npos;
    std::ofstream(dir_ + "/accounts")
        << "<sip:" << user << "@localhost;transport=" << (tls ? "tls" : "udp") << ">;auth_pass=secret" << user
        << ";outbound=\"sip:127.0.0.1:" << (tls ? "5061;transport=tls" : "5060") << "\";answermode=auto;regint=600"
        << account << "\n";
    std::string command = "baresip -f " + dir_ + " -t " + std::to_string(seconds);
    if (!commands.empty()) command += " -e \"" + commands + "\"";
    process_ = std::make_unique<child_process>(f.ns, command, dir_ + "/log.txt");
  }

  std::string log() const { return read_file(dir_ + "/log.txt"); }
  // Waits at most 5 s for "200" to the phone's REGISTER.
  bool registered() const {
    for (int i = 0; i < 50; i++) {
      if (log().find("200 Ok") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool wait(int seconds) { return process_->wait(seconds); }
  // Quits at once (as on Ctrl-C: calls hung up, recordings closed).
  void quit() { process_->stop(SIGINT); }
  // What the phone heard (and sent) in its one call.
  wav_audio heard() const { return read_wav(dump("dec")); }
  wav_audio sent() const { return read_wav(dump("enc")); }

 private:
  std::string dump(char const* kind) const {
    std::string const name = run("ls " + dir_ + " | grep -m1 -- '-" + kind + ".wav$'");
    return dir_ + "/" + name.substr(0, name.find('\n'));
  }

  std::string dir_;
  std::unique_ptr<child_process> process_;
};

// One RTP datagram of a capture file that SIPp plays as a phone's media
// (play_pcap_audio): sent `at` seconds after the start, SSRC 0x11223344.
struct pcap_rtp {
  double at = 0;
  int payload_type = 0;
  bool marker = false;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  std::string payload;
};

// The capture file of the datagrams (Ethernet, IPv4 and UDP headers around
// each; SIPp rewrites the addresses and ports).
inline void write_rtp_pcap(std::string const& path, std::vector<pcap_rtp> const& packets) {
  std::string out;
  auto le32 = [&](uint32_t v) { out.append(reinterpret_cast<char const*>(&v), 4); };
  auto be16 = [](std::string& o, uint16_t v) {
    o += static_cast<char>(v >> 8);
    o += static_cast<char>(v & 0xFF);
  };
  auto be32 = [&](std::string& o, uint32_t v) {
    be16(o, static_cast<uint16_t>(v >> 16));
    be16(o, static_cast<uint16_t>(v & 0xFFFF));
  };
  le32(0xA1B2C3D4);
  out += std::string("\x02\x00\x04\x00", 4);  // version 2.4
  le32(0);
  le32(0);
  le32(65535);
  le32(1);  // Ethernet
  for (pcap_rtp const& p : packets) {
    std::string rtp;
    rtp += static_cast<char>(0x80);
    rtp += static_cast<char>((p.marker ? 0x80 : 0) | p.payload_type);
    be16(rtp, p.seq);
    be32(rtp, p.timestamp);
    rtp += std::string("\x11\x22\x33\x44", 4);
    rtp += p.payload;
    std::string udp;
    be16(udp, 4000);
    be16(udp, 4000);
    be16(udp, static_cast<uint16_t>(8 + rtp.size()));
    be16(udp, 0);
    udp += rtp;
    std::string ip = std::string("\x45\x00", 2);
    be16(ip, static_cast<uint16_t>(20 + udp.size()));
    ip += std::string("\x00\x00\x00\x00\x40\x11\x00\x00\x7f\x00\x00\x01\x7f\x00\x00\x01", 16);
    std::string const frame = std::string(12, '\0') + std::string("\x08\x00", 2) + ip + udp;
    auto const micros = static_cast<uint64_t>(std::llround(p.at * 1e6));
    le32(static_cast<uint32_t>(micros / 1000000));
    le32(static_cast<uint32_t>(micros % 1000000));
    le32(static_cast<uint32_t>(frame.size()));
    le32(static_cast<uint32_t>(frame.size()));
    out += frame;
  }
  std::ofstream(path, std::ios::binary) << out;
}

// The key `event` as RFC 4733 packets (payload type 101) from `at` seconds
// on: held for 120 ms, then its three end packets, one packet per 20 ms,
// sequence numbers from `seq` (with `one_end_number` the three end packets
// share one, as RFC 4733 has it), all with the time stamp `timestamp`.
inline std::vector<pcap_rtp> dtmf_packets(int event, double at, uint16_t seq, uint32_t timestamp,
                                          bool one_end_number = false) {
  std::vector<pcap_rtp> packets;
  for (int k = 0; k < 9; k++) {
    bool const end = k >= 6;
    pcap_rtp p;
    p.at = at + 0.02 * k;
    p.payload_type = 101;
    p.marker = k == 0;
    p.seq = static_cast<uint16_t>(seq + (one_end_number && end ? 6 : k));
    p.timestamp = timestamp;
    uint16_t const duration = static_cast<uint16_t>(160 * (end ? 6 : k + 1));
    p.payload = {static_cast<char>(event), static_cast<char>(end ? 0x8A : 0x0A),
                 static_cast<char>(duration >> 8), static_cast<char>(duration & 0xFF)};
    packets.push_back(p);
  }
  return packets;
}

// Keys ("0".."9", "*", "#") as RFC 4733 events, the first `first_at`
// seconds in and each `gap` seconds after the one before.
inline std::vector<pcap_rtp> dtmf_key_packets(std::string const& keys, double first_at, double gap) {
  std::vector<pcap_rtp> packets;
  uint16_t seq = 1000;
  for (size_t i = 0; i < keys.size(); i++) {
    char const c = keys[i];
    int const event = c == '*' ? 10 : c == '#' ? 11 : c - '0';
    double const at = first_at + gap * static_cast<double>(i);
    std::vector<pcap_rtp> const key = dtmf_packets(event, at, seq, 0x1000u + static_cast<uint32_t>(at * 8000));
    packets.insert(packets.end(), key.begin(), key.end());
    seq = static_cast<uint16_t>(seq + key.size());
  }
  return packets;
}

// The key `event` alone as a capture.
inline void write_dtmf_pcap(std::string const& path, int event) {
  write_rtp_pcap(path, dtmf_packets(event, 0, 1000, 0x1000));
}

// 8 kHz audio as PCMU packets of 20 ms from `at` seconds on, with sequence
// numbers and time stamps counted on from `seq` and `timestamp`; a phone
// that paused its stream continues it with later values.
inline std::vector<pcap_rtp> pcmu_packets(std::vector<int16_t> const& samples, double at, uint16_t seq,
                                          uint32_t timestamp) {
  std::vector<pcap_rtp> out;
  for (size_t i = 0; i + 160 <= samples.size(); i += 160) {
    pcap_rtp p;
    p.at = at + static_cast<double>(i) / 8000;
    p.marker = i == 0;
    p.seq = static_cast<uint16_t>(seq + i / 160);
    p.timestamp = timestamp + static_cast<uint32_t>(i);
    for (size_t k = 0; k < 160; k++) p.payload += static_cast<char>(ulaw_compress_sample(samples[i + k]));
    out.push_back(p);
  }
  return out;
}

// tshark writing every UDP datagram on `lo` (or those of the capture
// filter) to a file until stopped; the datagrams read back as "destination
// port, payload length, RTP payload type, sequence number, time stamp" lines.
class udp_capture {
 public:
  udp_capture(fixture const& f, std::string const& name, std::string const& filter = "udp")
      : file_(f.base.path + "/" + name + ".pcap"), log_(f.base.path + "/" + name + ".log") {
    process_ = std::make_unique<child_process>(f.ns, "tshark -q -i lo -f \"" + filter + "\" -w " + file_, log_);
    for (int i = 0; i < 300 && read_file(log_).find("Capturing on") == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void stop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process_->stop(SIGINT);
  }
  std::string const& file() const { return file_; }
  struct datagram {
    double time = 0;
    int from_port = 0;
    int to_port = 0;
    int length = 0;
    std::string payload;  // hex
  };
  std::vector<datagram> datagrams() const {
    std::vector<datagram> out;
    std::string const text = run("tshark -r " + file_ +
                                 " -T fields -e frame.time_relative -e udp.srcport -e udp.dstport -e udp.length "
                                 "-e data.data -d udp.port==1-65535,data 2>/dev/null");
    size_t at = 0;
    while (at < text.size()) {
      size_t const end = text.find('\n', at);
      std::string const line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      datagram d;
      char hex[8192] = {};
      if (sscanf(line.c_str(), "%lf\t%d\t%d\t%d\t%8191s", &d.time, &d.from_port, &d.to_port, &d.length, hex) >= 4) {
        d.payload = hex;
        out.push_back(d);
      }
    }
    return out;
  }

 private:
  std::string file_, log_;
  std::unique_ptr<child_process> process_;
};

// The audio of the PCMU datagrams (12-byte RTP header, payload type 0)
// captured toward local port `port`, in the order they were seen.
inline wav_audio pcmu_audio_toward(std::vector<udp_capture::datagram> const& all, int port) {
  wav_audio w;
  w.rate = 8000;
  for (auto const& d : all) {
    if (d.to_port != port || d.payload.size() <= 24 || d.payload.compare(2, 2, "00") != 0) continue;
    for (size_t i = 24; i + 2 <= d.payload.size(); i += 2)
      w.samples.push_back(ulaw_expand_code(static_cast<uint8_t>(std::stoi(d.payload.substr(i, 2), nullptr, 16))));
  }
  return w;
}

// The same audio placed on the sender's clock: each payload at its RTP
// time stamp from the first one, the gaps of suppressed packets silent.
inline wav_audio pcmu_audio_timed_toward(std::vector<udp_capture::datagram> const& all, int port) {
  wav_audio w;
  w.rate = 8000;
  bool first = true;
  uint32_t base = 0;
  for (auto const& d : all) {
    if (d.to_port != port || d.payload.size() <= 24 || d.payload.compare(2, 2, "00") != 0) continue;
    uint32_t const stamp = static_cast<uint32_t>(std::stoul(d.payload.substr(8, 8), nullptr, 16));
    if (first) base = stamp;
    first = false;
    size_t const at = stamp - base;  // wraps as the stamps do
    size_t const n = (d.payload.size() - 24) / 2;
    if (at > 8000u * 600) continue;  // not of this stream
    if (w.samples.size() < at + n) w.samples.resize(at + n, 0);
    for (size_t i = 0; i < n; i++)
      w.samples[at + i] = ulaw_expand_code(static_cast<uint8_t>(std::stoi(d.payload.substr(24 + 2 * i, 2), nullptr, 16)));
  }
  return w;
}

// The level of each 10 ms between the two times (RMS, linear).
inline std::vector<double> envelope_10ms(wav_audio const& w, double from, double to) {
  std::vector<double> out;
  int const window = w.rate / 100;
  size_t const end = std::min(w.samples.size(), static_cast<size_t>(std::max(0.0, to) * w.rate));
  for (size_t a = static_cast<size_t>(std::max(0.0, from) * w.rate); window > 0 && a + window <= end; a += window) {
    double sum = 0;
    for (int i = 0; i < window; i++) sum += static_cast<double>(w.samples[a + i]) * w.samples[a + i];
    out.push_back(std::sqrt(sum / window));
  }
  return out;
}

// Where a prompt file was heard: the best correlation (Pearson) of its 10 ms
// envelope with that of what the phone heard from `from` on (about 1 where
// it played untouched, little for speech it does not hold) and the time at
// which that match starts.
struct prompt_match {
  double score = 0;
  double at = -1;
};
inline prompt_match find_prompt(wav_audio const& heard, wav_audio const& prompt, double from = 0) {
  std::vector<double> const h = envelope_10ms(heard, from, heard.seconds());
  std::vector<double> const p = envelope_10ms(prompt, 0, prompt.seconds());
  prompt_match best;
  size_t const m = p.size();
  if (m < 10 || h.size() < m) return best;
  double p_mean = 0;
  for (double v : p) p_mean += v / static_cast<double>(m);
  double p_var = 0;
  for (double v : p) p_var += (v - p_mean) * (v - p_mean);
  for (size_t k = 0; k + m <= h.size(); k++) {
    double h_mean = 0;
    for (size_t i = 0; i < m; i++) h_mean += h[k + i] / static_cast<double>(m);
    double cross = 0, h_var = 0;
    for (size_t i = 0; i < m; i++) {
      cross += (h[k + i] - h_mean) * (p[i] - p_mean);
      h_var += (h[k + i] - h_mean) * (h[k + i] - h_mean);
    }
    if (h_var <= 0 || p_var <= 0) continue;
    double const score = cross / std::sqrt(h_var * p_var);
    if (score > best.score) {
      best.score = score;
      best.at = from + static_cast<double>(k) / 100;
    }
  }
  return best;
}

}  // namespace vantrel::testing_program
