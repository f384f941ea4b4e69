// RTCP-XR: the SDP attribute, jitter statistics, packet events, the
// run-length, receipt-time, DLRR and Statistics Summary blocks and the XR
// packet.
#include "media/quality/rtcp_xr.h"

#include <cstring>

#include "config/setting_ids.h"
#include "config/settings.h"

namespace vantrel {

namespace {

// The largest block limit a peer may ask for: the default without a value.
// Larger limits would let a block outgrow its 16-bit length field.
constexpr int largest_block_limit = 65536;

void put16(str& out, int64_t v) {
  out += static_cast<char>(v >> 8 & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void put32(str& out, uint64_t v) {
  out += static_cast<char>(v >> 24 & 0xFF);
  out += static_cast<char>(v >> 16 & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

uint32_t get32(str const& s, int at) {
  return static_cast<uint32_t>(s[at]) << 24 | static_cast<uint32_t>(s[at + 1]) << 16 |
         static_cast<uint32_t>(s[at + 2]) << 8 | static_cast<uint32_t>(s[at + 3]);
}

// A decimal limit ("-" allowed, reading stops at the first other
// character), at most largest_block_limit.
int parse_limit(str const& text) {
  int i = text[0] == '-' ? 1 : 0;
  int64_t v = 0;
  for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > largest_block_limit) v = largest_block_limit;
  }
  return text[0] == '-' ? static_cast<int>(-v) : static_cast<int>(v);
}

str ssrc_or_zeros(str const& ssrc) { return ssrc.length() == 4 ? ssrc : str('\0', 4); }

// Largest r with r * r <= v; 0 for v <= 0.
int64_t integer_sqrt(int64_t v) {
  if (v <= 0) return 0;
  uint64_t lo = 0;
  uint64_t hi = 3037000500ull;  // above the root of the largest int64
  while (lo < hi) {
    uint64_t mid = (lo + hi + 1) / 2;
    if (mid * mid <= static_cast<uint64_t>(v)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return static_cast<int64_t>(lo);
}

// Middle 32 bits of the NTP time of a wall-clock time.
uint32_t ntp_middle(atimestamp const& now) {
  uint64_t seconds = now.ms() / 1000 + 2208988800ull;
  uint64_t fraction = static_cast<uint64_t>(now.get_ms()) * 4294967ull;
  return static_cast<uint32_t>((seconds & 0xFFFF) << 16 | (fraction >> 16 & 0xFFFF));
}

}  // namespace

bool rtcp_xr::packet_event::add(uint32_t timestamp, uint32_t arrival_time) {
  if (count == 0) {
    rtp_timestamp = timestamp;
    arrival = arrival_time;
  }
  return ++count == 1;
}

void rtcp_xr::clear() {
  xr_enabled = 0;
  loss_rle_max = dup_rle_max = rcpt_times_max = 0;
  want_stat_summary = want_voip_metrics = 0;
  last_reported_seq = 0;
  have_last_reported = 0;
  events.clear();
  lrr.clear();
  lrr_received.clear();
  rtt_average = rtt_count = 0;
  in_burst = 0;
  history = 0xFFFFFFFFu;
  std::memset(arrival_line, 0, sizeof arrival_line);
  packets = lost = discarded = 0;
  burst_start = 0;
  lost_in_bursts = packets_in_bursts = lost_in_gaps = packets_in_gaps = 0;
  burst_time_total = 0;
  last_seq = 0;
  first_arrival = last_arrival = 0;
  bursts = 0;
  burst_duration = gap_duration = 0;
  loss_rate = discard_rate = burst_density = gap_density = 0;
  stat_summary.clear();
  voip_metrics.clear();
  mean_jitter_ms = 0;
  have_previous = 0;
  previous_timestamp = previous_arrival = 0;
  min_jitter = max_jitter = jitter = jitter_count = 0;
  jitter_sum = jitter_square_sum = 0;
}

void rtcp_xr::parse_sdp_attribute(str const& value) {
  loss_rle_max = dup_rle_max = rcpt_times_max = 0;
  want_stat_summary = want_voip_metrics = 0;
  int n = value.length();
  int at = 0;
  while (at < n) {
    while (at < n && value[at] == ' ') ++at;
    int end = at;
    while (end < n && value[end] != ' ') ++end;
    if (end == at) break;
    str word = value.midstr(at, end - at);
    at = end;
    int eq = word.find("=");
    str name = eq < 0 ? word : word.leftstr(eq);
    int limit = eq < 0 ? largest_block_limit : parse_limit(word.midstr(eq + 1));
    if (name.equal_nocase("pkt-loss-rle")) {
      loss_rle_max = limit;
    } else if (name.equal_nocase("pkt-dup-rle")) {
      dup_rle_max = limit;
    } else if (name.equal_nocase("pkt-rcpt-times")) {
      rcpt_times_max = limit;
    } else if (name.equal_nocase("stat-summary")) {
      want_stat_summary = 1;
    } else if (name.equal_nocase("voip-metrics")) {
      want_voip_metrics = 1;
    }
  }
  xr_enabled = want_voip_metrics || want_stat_summary || loss_rle_max > 0 || dup_rle_max > 0 ||
               rcpt_times_max > 0;
}

void rtcp_xr::update_jitter(uint32_t rtp_timestamp, uint32_t arrival) {
  if (have_previous) {
    // Transit difference in 32-bit wrapping arithmetic.
    int32_t delta =
        static_cast<int32_t>((rtp_timestamp - previous_timestamp) - (arrival - previous_arrival));
    int64_t d = delta < 0 ? -static_cast<int64_t>(delta) : delta;
    if (d < min_jitter || jitter_count == 0) min_jitter = d;
    if (d > max_jitter) max_jitter = d;
    jitter_sum += static_cast<uint64_t>(d);
    uint64_t square = static_cast<uint64_t>(d) * static_cast<uint64_t>(d);
    jitter_square_sum =
        jitter_square_sum > UINT64_MAX - square ? UINT64_MAX : jitter_square_sum + square;
    ++jitter_count;
    jitter += (d - jitter) / 16;
  }
  previous_timestamp = rtp_timestamp;
  previous_arrival = arrival;
  have_previous = 1;
}

bool rtcp_xr::add_packet(uint32_t seq, uint32_t rtp_timestamp, uint32_t arrival) {
  return events[seq].add(rtp_timestamp, arrival);
}

void rtcp_xr::on_rrt_block(str const& block, rtimestamp const& received) {
  lrr = block.midstr(6, 4);
  if (lrr.length() != 4) lrr.clear();
  lrr_received = received;
}

void rtcp_xr::on_dlrr_block(str const& own_ssrc, str const& block, atimestamp const& now) {
  for (int at = 4; at + 12 <= block.length(); at += 12) {
    if (block.midstr(at, 4) != own_ssrc) continue;
    uint32_t rtt = ntp_middle(now) - get32(block, at + 4) - get32(block, at + 8);
    add_rtt_sample(static_cast<int32_t>(rtt));
  }
}

// ---- run-length blocks ------------------------------------------------------

void rtcp_xr::rle_report_block::clear() {
  vector_mode = count = value = bits = overflow = 0;
  chunks.clear();
  begin_seq = end_seq = -1;
}

bool rtcp_xr::rle_report_block::over_limit() const {
  return overflow || (limit > 0 && 12 + chunks.length() >= limit);
}

void rtcp_xr::rle_report_block::append_rle() {
  put16(chunks, (value ? 0x4000 : 0) | (count & 0x3FFF));
  count = 0;
}

void rtcp_xr::rle_report_block::append(int64_t seq, int bit) {
  if (begin_seq < 0) begin_seq = seq;
  end_seq = seq + 1;
  bit = bit ? 1 : 0;
  if (vector_mode) {
    bits = bits << 1 | bit;
    if (++count == 15) {
      put16(chunks, 0x8000 | bits);
      vector_mode = 0;
      count = 0;
    }
    return;
  }
  if (count == 0) {
    value = bit;
    count = 1;
  } else if (count == 16383) {
    append_rle();
    value = bit;
    count = 1;
  } else if (bit == value) {
    ++count;
  } else if (count > 14) {
    append_rle();
    value = bit;
    count = 1;
  } else {
    vector_mode = 1;
    bits = (value ? (1 << count) - 1 : 0) << 1 | bit;
    count += 1;
    if (count == 15) {
      put16(chunks, 0x8000 | bits);
      vector_mode = 0;
      count = 0;
    }
  }
}

void rtcp_xr::rle_report_block::append_run(int64_t seq, int bit, int64_t n) {
  bit = bit ? 1 : 0;
  while (n > 0 && !over_limit()) {
    if (!vector_mode && count > 0 && value == bit && limit > 0 &&
        12 + chunks.length() + 2 * ((count + n - 1) / 16383) >= limit) {
      // The full chunks this run still writes alone pass the budget.
      overflow = 1;
      return;
    }
    if (!vector_mode && count > 0 && count < 16383 && value == bit) {
      // Extend the run in one step, up to the largest run.
      int64_t add = 16383 - count < n ? 16383 - count : n;
      if (begin_seq < 0) begin_seq = seq;
      count += static_cast<int>(add);
      seq += add;
      end_seq = seq;
      n -= add;
    } else {
      append(seq++, bit);
      --n;
    }
  }
}

str rtcp_xr::rle_report_block::finish(int block_type, int thinning, str const& source_ssrc) {
  if (vector_mode) {
    put16(chunks, 0x8000 | bits << (15 - count));
  } else {
    append_rle();
  }
  if (chunks.length() / 2 % 2 == 1) put16(chunks, 0);
  str block;
  if (!over_limit()) {
    block += static_cast<char>(block_type);
    block += static_cast<char>(thinning & 15);
    put16(block, chunks.length() / 4 + 2);
    block += ssrc_or_zeros(source_ssrc);
    put16(block, begin_seq);
    put16(block, end_seq);
    block += chunks;
  }
  int keep = limit;
  clear();
  limit = keep;
  return block;
}

// The Loss RLE (type 1) or Duplicate RLE (type 2) block of the interval at
// the first thinning that fits the peer's limit; empty when none does.
str rtcp_xr::loss_block(int type, str const& peer_ssrc) const {
  int limit = type == 1 ? loss_rle_max : dup_rle_max;
  if (limit <= 0 || events.empty()) return str();
  rle_report_block b;
  b.limit = limit;
  for (int t = 0; t <= 15; ++t) {
    int64_t step = int64_t{1} << t;
    int64_t a = last_reported_seq;
    for (auto const& [s, e] : events) {
      if (s % step != 0) continue;
      if (s - 1 > a) b.append_run(a + 1, 0, s - 1 - a);
      if (b.over_limit()) break;
      b.append(s, type == 1 ? 1 : e.count > 1);
      a = s;
    }
    str block = b.finish(type, t, peer_ssrc);
    if (!block.empty() && block.length() < limit) return block;
  }
  return str();
}

// The Packet Receipt Times block (type 3): runs of consecutive numbers,
// each written as begin, end and one receipt time per packet.
str rtcp_xr::receipt_times_block(str const& peer_ssrc) const {
  int limit = rcpt_times_max;
  if (limit <= 0 || events.empty()) return str();
  for (int t = 0; t <= 15; ++t) {
    int64_t step = int64_t{1} << t;
    str runs;
    int run_at = -1;  // where the open run's header sits in `runs`
    int64_t previous = 0;
    for (auto const& [s, e] : events) {
      if (runs.length() >= limit) break;
      if (s % step != 0) continue;
      if (run_at < 0 || s != previous + 1) {
        if (run_at >= 0) {
          runs.set_char(run_at + 2, static_cast<int>((previous + 1) >> 8 & 0xFF));
          runs.set_char(run_at + 3, static_cast<int>((previous + 1) & 0xFF));
        }
        run_at = runs.length();
        put16(runs, s);
        put16(runs, 0);
      }
      put32(runs, e.arrival);
      previous = s;
    }
    if (run_at >= 0) {
      runs.set_char(run_at + 2, static_cast<int>((previous + 1) >> 8 & 0xFF));
      runs.set_char(run_at + 3, static_cast<int>((previous + 1) & 0xFF));
    }
    if (8 + runs.length() >= limit) continue;
    str block;
    block += static_cast<char>(3);
    block += static_cast<char>(t);
    put16(block, runs.length() / 4 + 1);
    block += ssrc_or_zeros(peer_ssrc);
    block += runs;
    return block;
  }
  return str();
}

// The DLRR block (type 5) answering the peer's last RRT block.
str rtcp_xr::dlrr_block(str const& peer_ssrc, rtimestamp const& now) const {
  if (lrr.length() != 4) return str();
  str block;
  block += static_cast<char>(5);
  block += static_cast<char>(0);
  put16(block, 3);
  block += ssrc_or_zeros(peer_ssrc);
  block += lrr;
  int64_t ms = (now.ns() - lrr_received.ns()) / 1000000;
  put32(block, static_cast<uint64_t>(ms * 65536 / 1000));
  return block;
}

void rtcp_xr::build_stat_summary(str const& peer_ssrc) {
  int64_t begin = 0;
  int64_t end = 0;
  int64_t dup = 0;
  if (!events.empty()) {
    begin = events.begin()->first;
    end = events.rbegin()->first + 1;
  }
  for (auto const& entry : events) dup += entry.second.count > 1;
  // RFC 3611 section 4.6: the numbers of [begin, end) not received.
  int64_t lost_packets = end - begin - static_cast<int64_t>(events.size());
  int64_t mean = 0;
  int64_t variance = 0;
  if (jitter_count > 0) {
    uint64_t n = static_cast<uint64_t>(jitter_count);
    mean = static_cast<int64_t>((jitter_sum + n / 2) / n);
    uint64_t mean_square = (jitter_square_sum / n) + ((jitter_square_sum % n) + n / 2) / n;
    variance =
        static_cast<int64_t>(mean_square > INT64_MAX ? INT64_MAX : mean_square) - mean * mean;
  }
  int64_t dev = integer_sqrt(variance);
  mean_jitter_ms = static_cast<int>((mean + 4) / 8);
  str b;
  b += static_cast<char>(6);
  b += static_cast<char>(0xE0);
  put16(b, 9);
  b += ssrc_or_zeros(peer_ssrc);
  put16(b, begin);
  put16(b, end);
  put32(b, static_cast<uint64_t>(lost_packets));
  put32(b, static_cast<uint64_t>(dup));
  put32(b, static_cast<uint64_t>((min_jitter + 4) / 8));
  put32(b, static_cast<uint64_t>((max_jitter + 4) / 8));
  put32(b, static_cast<uint64_t>((mean + 4) / 8));
  put32(b, static_cast<uint64_t>((dev + 4) / 8));
  put32(b, 0);
  stat_summary = b;
}

str rtcp_xr::build_packet(str const& peer_ssrc, str const& own_ssrc, rtimestamp const& now) {
  if (events.empty()) return str();
  if (!have_last_reported) {
    last_reported_seq = events.begin()->first - 1;
    have_last_reported = 1;
  }
  str body;
  if (loss_rle_max > 0) body += loss_block(1, peer_ssrc);
  if (dup_rle_max > 0) body += loss_block(2, peer_ssrc);
  if (rcpt_times_max > 0) body += receipt_times_block(peer_ssrc);
  body += dlrr_block(peer_ssrc, now);
  if (want_stat_summary) body += stat_summary;
  if (want_voip_metrics) body += voip_metrics;
  last_reported_seq = events.rbegin()->first;
  events.clear();
  lrr.clear();
  lrr_received.clear();
  str packet;
  packet += static_cast<char>(0x80);
  packet += static_cast<char>(207);
  put16(packet, (body.length() + 4) / 4);
  packet += ssrc_or_zeros(own_ssrc);
  packet += body;
  return packet;
}

int rtcp_xr_round_eighths(rtcp_xr const& xr) { return static_cast<int>((xr.jitter + 4) / 8); }

str rtcp_xr_offer_value() {
  struct item {
    int setting;
    char const* text;
  } const items[] = {{setting::rtcp_loss_rle, "pkt-loss-rle"},
                     {setting::rtcp_dup_rle, "pkt-dup-rle"},
                     {setting::rtcp_rcpt_times, "pkt-rcpt-times"},
                     {setting::rtcp_rcvr_rtt, "rcvr-rtt=all"},
                     {setting::rtcp_stat_summary, "stat-summary=loss,dup,jitt"},
                     {setting::rtcp_voip_metrics, "voip-metrics"}};
  str out;
  for (auto const& i : items) {
    if (!ctrl_read_registry(i.setting).trim(" \t").equal_nocase("true")) continue;
    if (!out.empty()) out += ' ';
    out += i.text;
  }
  return out;
}

}  // namespace vantrel
