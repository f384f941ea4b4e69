// The VoIP Metrics block (RFC 3611 section 4.7): round-trip average, the
// burst/gap loss classifier with Gmin 16, MOS estimates, and the report
// lines of a block (RFC 6035).
#include <cstring>

#include "foundation/format.h"
#include "media/codecs/codec_numbers.h"
#include "media/quality/rtcp_xr.h"

namespace vantrel {

namespace {

// Base value of the conversational estimate; 0 for a codec without one.
int codec_base(int codec) {
  switch (codec) {
    case codec_pcmu:
    case codec_pcma:
      return 8200;
    case codec_gsm:
      return 7200;
    case codec_g726:
      return 7800;
    case codec_g722:
      return 8400;
    case codec_g729:
    case codec_cn:
      return 7000;
    case codec_l16:
    case codec_linear:
      return 8600;
    default:
      return 0;
  }
}

// value * 256 / divisor rounded, 0 without a divisor, at most 255.
int fraction_256(int64_t value, int64_t divisor) {
  if (divisor < 1) return 0;
  int64_t r = (value * 256 + divisor / 2) / divisor;
  return r > 255 ? 255 : r < 0 ? 0 : static_cast<int>(r);
}

int clamp_16(int64_t v) { return v > 65535 ? 65535 : v < 0 ? 0 : static_cast<int>(v); }

void put16(str& out, int v) {
  out += static_cast<char>(v >> 8 & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

int get16(str const& s, int at) { return s[at] << 8 | s[at + 1]; }

// Steps after which a run of losses leaves the classifier in a state that
// every further lost step repeats: the whole history and arrival line hold
// losses, and the judged packet opened (or continues) a burst.
constexpr int64_t steps_to_steady_loss = 33;

}  // namespace

void rtcp_xr::add_rtt_sample(int rtt) {
  if (rtt < 0 || rtt > 0x9FFFF) return;
  rtt_average =
      static_cast<int>((static_cast<int64_t>(rtt) + static_cast<int64_t>(rtt_average) * rtt_count) /
                       (rtt_count + 1));
  if (rtt_count <= 15) ++rtt_count;
}

// The packet 16 positions back (bit 16 of the history) judged with the 16
// after it (bits 15 to 0). arrival_line[1] is that packet, [0] the one
// before it, [2] the one after it.
void rtcp_xr::judge() {
  bool was_lost = !(history >> 16 & 1);
  bool all_after = (history & 0xFFFF) == 0xFFFF;
  if (in_burst) {
    if (was_lost && all_after) {
      in_burst = 0;
      burst_time_total += static_cast<int64_t>(arrival_line[2] - burst_start) / 8;
      ++bursts;
    }
  } else if (was_lost && !all_after) {
    in_burst = 1;
    burst_start = arrival_line[0];
  }
  if (was_lost) {
    ++lost;
    if (in_burst) {
      ++lost_in_bursts;
    } else {
      ++lost_in_gaps;
    }
  }
  if (in_burst) {
    ++packets_in_bursts;
  } else {
    ++packets_in_gaps;
  }
}

void rtcp_xr::lost_step() {
  history <<= 1;
  std::memmove(arrival_line, arrival_line + 1, sizeof arrival_line - sizeof arrival_line[0]);
  arrival_line[17] = 0;
  ++packets;
  judge();
}

void rtcp_xr::received_step(uint32_t arrival) {
  history = history << 1 | 1;
  std::memmove(arrival_line, arrival_line + 1, sizeof arrival_line - sizeof arrival_line[0]);
  arrival_line[17] = arrival;
  if (packets == 0) first_arrival = arrival;
  last_arrival = arrival;
  ++packets;
  judge();
}

void rtcp_xr::lost_steps_until(int64_t before) {
  int64_t n = before - (last_seq + 1);
  int64_t plain = n < steps_to_steady_loss ? n : steps_to_steady_loss;
  for (int64_t i = 0; i < plain; ++i) lost_step();
  n -= plain;
  if (n <= 0) return;
  // In the steady state each lost step counts one more packet, lost, in a
  // burst; history and arrival line stay all losses.
  packets += n;
  lost += n;
  lost_in_bursts += n;
  packets_in_bursts += n;
}

void rtcp_xr::build_voip_metrics(str const& peer_ssrc, int codec, int packet_ms) {
  if (peer_ssrc.empty()) return;
  for (auto const& [s, e] : events) {
    if (packets > 0) lost_steps_until(s);
    received_step(e.arrival);
    last_seq = s;
  }
  int64_t tb = burst_time_total;
  int64_t b = bursts;
  if (in_burst) {
    tb += (static_cast<int64_t>(last_arrival - burst_start) + 4) / 8;
    b += 1;
  }
  int64_t g = bursts + 1;
  int64_t tg = (static_cast<int64_t>(last_arrival - first_arrival) + 4) / 8 - tb;
  burst_duration = b == 0 ? 0 : clamp_16((tb + b / 2) / b);
  gap_duration = clamp_16((tg + g / 2) / g);
  loss_rate = fraction_256(lost, packets);
  discard_rate = fraction_256(discarded, packets);
  burst_density = fraction_256(lost_in_bursts, packets_in_bursts);
  gap_density = fraction_256(lost_in_gaps, packets_in_gaps);
  int rtt_ms = static_cast<int>(static_cast<int64_t>(rtt_average) * 1000 / 65536);
  int lq = mos_lq(codec);
  int cq = mos_cq(codec, packet_ms, rtt_ms, mean_jitter_ms, packets, lost);

  str block;
  block += static_cast<char>(7);
  block += static_cast<char>(0);
  put16(block, 8);
  block += peer_ssrc.length() == 4 ? peer_ssrc : str('\0', 4);
  block += static_cast<char>(loss_rate);
  block += static_cast<char>(discard_rate);
  block += static_cast<char>(burst_density);
  block += static_cast<char>(gap_density);
  put16(block, burst_duration);
  put16(block, gap_duration);
  put16(block, clamp_16(rtt_ms));
  put16(block, 0);                  // end system delay
  block += static_cast<char>(127);  // signal level
  block += static_cast<char>(127);  // noise level
  block += static_cast<char>(127);  // RERL
  block += static_cast<char>(16);   // Gmin
  block += static_cast<char>(0);    // R factor
  block += static_cast<char>(0);    // external R factor
  block += static_cast<char>(lq);
  block += static_cast<char>(cq);
  block += str('\0', 8);  // RX config, reserved, JB nominal, maximum, abs max
  voip_metrics = block;
}

int mos_lq(int codec) {
  int base = codec_base(codec);
  return base == 0 ? 127 : base / 200;
}

int mos_cq(int codec, int packet_ms, int rtt_ms, int jitter_ms, int64_t packets, int64_t lost) {
  int64_t q = codec_base(codec);
  if (q == 0) return 127;
  int64_t delay = packet_ms + rtt_ms / 2;
  q = q * 200000 / (delay * delay + 200000);
  q = jitter_ms >= 0 && jitter_ms <= 399 ? (400 - jitter_ms) * q / 400 : 0;
  if (packets > 0 && lost <= packets) {
    int64_t m = packets - 4 * lost;
    q = m < 0 ? 0 : q * m / packets;
  }
  int64_t r = (q + 100) / 200;
  return r < 10 ? 10 : r > 50 ? 50 : static_cast<int>(r);
}

str format_rate_percent(int value, int scale) {
  if (scale <= 0) return "0.0";
  int64_t p = (static_cast<int64_t>(value) * 1000 + scale / 2) / scale;
  return str_format("%d.%d", str::arg_int(static_cast<int>(p / 10)),
                    str::arg_int(static_cast<int>(p % 10)));
}

str voip_metrics_text(str const& block, int iaj) {
  if (block.empty()) return str();
  str f = block.midstr(4);
  auto percent = [](int v) { return format_rate_percent(v, 255); };
  str out;
  int jba = f[24] >> 4 & 3;
  int jbr = f[24] & 15;
  int jbn = get16(f, 26);
  int jbm = get16(f, 28);
  int jbx = get16(f, 30);
  if (jba || jbr || jbn || jbm || jbx) {
    out += str_format("JitterBuffer:JBA=%d JBR=%d JBN=%d JBM=%d JBX=%d\r\n", str::arg_int(jba),
                      str::arg_int(jbr), str::arg_int(jbn), str::arg_int(jbm), str::arg_int(jbx));
  }
  str nlr = percent(f[4]);
  str jdr = percent(f[5]);
  out += str_format("PacketLoss:NLR=%s JDR=%s\r\n", str::arg_str(nlr), str::arg_str(jdr));
  str bld = percent(f[6]);
  str gld = percent(f[7]);
  out += str_format("BurstGapLoss:BLD=%s BD=%d GLD=%s GD=%d GMIN=%d\r\n", str::arg_str(bld),
                    str::arg_int(get16(f, 8)), str::arg_str(gld), str::arg_int(get16(f, 10)),
                    str::arg_int(f[19]));
  out += str_format("Delay:RTD=%d ESD=%d IAJ=%d\r\n", str::arg_int(get16(f, 12)),
                    str::arg_int(get16(f, 14)), str::arg_int(iaj));
  if (f[22] != 127 && f[23] != 127) {
    out += str_format("QualityEst:MOSLQ=%d.%d MOSCQ=%d.%d\r\n", str::arg_int(f[22] / 10),
                      str::arg_int(f[22] % 10), str::arg_int(f[23] / 10), str::arg_int(f[23] % 10));
  }
  if (f[18] != 127) out += str_format("Signal:RERL=%d\r\n", str::arg_int(f[18]));
  return out;
}

}  // namespace vantrel
