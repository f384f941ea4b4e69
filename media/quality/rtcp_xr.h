#pragma once
// RTCP Extended Reports (RFC 3611) of one received RTP stream: per-packet
// events of the report interval, interarrival jitter, round-trip time,
// the burst/gap loss classifier, and the XR packet with its Loss RLE,
// Duplicate RLE, Packet Receipt Times, DLRR, Statistics Summary and VoIP
// Metrics blocks; MOS estimates and the voice-quality report lines.
// No lock: an object belongs to one call leg and is used under
// srv_run_mutex (RTP thread and SDP processing).

#include <cstdint>
#include <map>

#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

class rtcp_xr {
 public:
  // One received sequence number of the interval.
  struct packet_event {
    uint32_t rtp_timestamp = 0;  // of the first copy
    uint32_t arrival = 0;        // of the first copy, 1/8000 s of the monotonic clock
    int count = 0;               // copies received
    // Stores the values on the first copy; true for the first copy.
    bool add(uint32_t timestamp, uint32_t arrival_time);
  };

  // Builder of one run-length block (Loss RLE or Duplicate RLE). With a
  // chunk budget (`limit` > 0) appending stops once the block would be
  // `limit` bytes or more: such a block is never sent.
  struct rle_report_block {
    rle_report_block() { clear(); }
    void clear();
    // One bit for sequence number `seq`.
    void append(int64_t seq, int bit);
    // `n` equal bits for seq, seq + 1, ...: the chunks of n single appends,
    // in time proportional to the chunks written.
    void append_run(int64_t seq, int bit, int64_t n);
    // Writes the run chunk of the current run.
    void append_rle();
    // Closes the block: the XR block with its header, or an empty text when
    // the budget was exceeded. The builder is cleared.
    str finish(int block_type, int thinning, str const& source_ssrc);
    bool over_limit() const;

    int vector_mode = 0;
    int count = 0;  // run length, or bits held in the vector
    int value = 0;  // the bit of the current run
    int bits = 0;   // bit-vector accumulator
    str chunks;     // 16-bit chunks written so far
    int64_t begin_seq = -1;
    int64_t end_seq = -1;
    int limit = 0;     // byte budget of the whole block; 0: none
    int overflow = 0;  // the budget is known to be exceeded
  };

  rtcp_xr() { clear(); }
  // Resets everything for a new call.
  void clear();
  bool enabled() const { return xr_enabled != 0; }

  // The value of the peer's SDP "rtcp-xr" attribute.
  void parse_sdp_attribute(str const& value);
  // Every received RTP packet (XR or not): the interarrival statistics.
  void update_jitter(uint32_t rtp_timestamp, uint32_t arrival);
  // Every received RTP packet while enabled: `seq` is the extended
  // sequence number, `arrival` in 1/8000 s. True for the first copy.
  bool add_packet(uint32_t seq, uint32_t rtp_timestamp, uint32_t arrival);
  // A Receiver Reference Time block (type 4) from the peer.
  void on_rrt_block(str const& block, rtimestamp const& received);
  // A DLRR block (type 5) from the peer: round-trip samples for the
  // sub-blocks addressed to `own_ssrc`.
  void on_dlrr_block(str const& own_ssrc, str const& block, atimestamp const& now);
  // One round-trip sample in 1/65536 s; samples outside 0..0x9FFFF are
  // ignored.
  void add_rtt_sample(int rtt);
  // Classifies the interval's packets and rebuilds `voip_metrics`.
  void build_voip_metrics(str const& peer_ssrc, int codec, int packet_ms);
  // Rebuilds `stat_summary` and `mean_jitter_ms`.
  void build_stat_summary(str const& peer_ssrc);
  // The XR packet of this interval (empty when no packet was received in
  // it); starts the next interval.
  str build_packet(str const& peer_ssrc, str const& own_ssrc, rtimestamp const& now);
  str get_stat_summary() const { return stat_summary; }
  str get_voip_metrics() const { return voip_metrics; }

  // ---- what the peer asked for ------------------------------------------
  int xr_enabled = 0;
  int loss_rle_max = 0;  // byte limits; 0: block not wanted
  int dup_rle_max = 0;
  int rcpt_times_max = 0;
  int want_stat_summary = 0;
  int want_voip_metrics = 0;

  // ---- the interval ----------------------------------------------------
  int64_t last_reported_seq = 0;
  int have_last_reported = 0;
  std::map<int64_t, packet_event> events;
  str lrr;  // middle 32 NTP bits of the last RRT, or empty
  rtimestamp lrr_received;

  // ---- round trip and loss classifier (whole call) ----------------------
  int rtt_average = 0;  // 1/65536 s
  int rtt_count = 0;    // at most 16
  int in_burst = 0;
  uint32_t history = 0;            // newest packet in bit 0: 1 received, 0 lost
  uint32_t arrival_line[18] = {};  // newest last; 0 for a lost packet
  int64_t packets = 0;
  int64_t lost = 0;
  int64_t discarded = 0;
  uint32_t burst_start = 0;
  int64_t lost_in_bursts = 0;
  int64_t packets_in_bursts = 0;
  int64_t lost_in_gaps = 0;
  int64_t packets_in_gaps = 0;
  int64_t burst_time_total = 0;  // ms
  int64_t last_seq = 0;
  uint32_t first_arrival = 0;
  uint32_t last_arrival = 0;
  int64_t bursts = 0;
  int burst_duration = 0;
  int gap_duration = 0;
  int loss_rate = 0;
  int discard_rate = 0;
  int burst_density = 0;
  int gap_density = 0;

  // ---- stored blocks -----------------------------------------------------
  str stat_summary;
  str voip_metrics;
  int mean_jitter_ms = 0;

  // ---- interarrival jitter (whole call, 1/8000 s) -----------------------
  int have_previous = 0;
  uint32_t previous_timestamp = 0;
  uint32_t previous_arrival = 0;
  int64_t min_jitter = 0;
  int64_t max_jitter = 0;
  int64_t jitter = 0;
  int64_t jitter_count = 0;
  uint64_t jitter_sum = 0;
  uint64_t jitter_square_sum = 0;  // saturates instead of wrapping

 private:
  void lost_step();
  void received_step(uint32_t arrival);
  void judge();
  // Lost steps for last_seq + 1 .. before (none when empty).
  void lost_steps_until(int64_t before);
  str loss_block(int type, str const& peer_ssrc) const;
  str receipt_times_block(str const& peer_ssrc) const;
  str dlrr_block(str const& peer_ssrc, rtimestamp const& now) const;
};

// (jitter + 4) / 8: the interarrival jitter in milliseconds.
int rtcp_xr_round_eighths(rtcp_xr const& xr);

// The value of the a=rtcp-xr attribute the leg offers, from the settings
// rtcp_loss_rle .. rtcp_voip_metrics ("rcvr-rtt=all voip-metrics" by
// default).
str rtcp_xr_offer_value();

// Listening and conversational quality in tenths (10..50), 127 for a codec
// without a base value.
int mos_lq(int codec);
int mos_cq(int codec, int packet_ms, int rtt_ms, int jitter_ms, int64_t packets, int64_t lost);

// The voice-quality report lines (RFC 6035) of one VoIP Metrics block;
// `iaj` is the interarrival jitter in ms.
str voip_metrics_text(str const& block, int iaj);
// value/scale as a percentage with one decimal, rounded ("10.2").
str format_rate_percent(int value, int scale);

}  // namespace vantrel
