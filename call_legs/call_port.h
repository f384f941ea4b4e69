#pragma once
// One call leg of the engine: a SIP dialog of the back-to-back agent with
// its media state, its two outgoing frame buffers and its supervision
// timers. 512 of them live in the port table (port_table.h). Every member is
// guarded by srv_run_mutex; the accessors and setters take no lock.

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "foundation/str.h"
#include "foundation/timeout.h"
#include "foundation/timestamp.h"
#include "media/codecs/codec.h"
#include "media/codecs/codec_numbers.h"
#include "media/files/audio_file.h"
#include "media/files/moh.h"
#include "media/fax/t38.h"
#include "media/mixing/dtmf.h"
#include "media/mixing/tone_detection.h"
#include "media/quality/rtcp_xr.h"
#include "media/srtp/srtp.h"
#include "net/ip_port.h"
#include "sip/message/from_to_spec.h"
#include "sip/message/sdp.h"
#include "sip/message/sip_message.h"

// What the transport and the registrar serve for a port, and the number of
// ports (call_port_count, a port is named by its index 0..511).
#include "engine_control/lookup_index.h"
#include "sip/registrar/challenge.h"
#include "sip/transport/leg_media.h"

namespace vantrel {

class call_port {
 public:
  // Slots of an outgoing buffer's ring; at most out_slots - 1 frames wait.
  static constexpr int out_slots = 16;
  static constexpr int rec_slots = 16;

  // Frames another source (a linked port, a listened port, the conference
  // mix) sends into this port. A buffer is bound to one source by its key
  // (the feeding port's index) and kind; -1/-1 is a free buffer.
  struct outgoing_buffer {
    int mode = 1;   // 1 audio, 0 while a DTMF event from this buffer is sent
    int key = -1;   // index of the feeding port, -1 when free
    int kind = -1;  // 0 linked port, 1 listened port, 2 conference mix
    int read = 0;
    int write = 0;
    str frames[out_slots];
    int codecs[out_slots] = {};
    uint32_t timestamps[out_slots] = {};
    int oob = 0;  // out-of-band (RFC 4733) events from this source are sent as such

    // Frames waiting: (write - read) modulo 16.
    int out_size() const { return (write - read + out_slots) % out_slots; }
    // Queues one frame; 0 (refused) when 15 frames wait already.
    [[nodiscard]] int push_frame(int codec, str const& frame, uint32_t timestamp);
    // Takes the oldest frame; empty when none waits.
    str pop_frame(int* codec = nullptr, uint32_t* timestamp = nullptr);
    // Back to free and empty.
    void reset();
  };

  struct record_entry {
    str file_name;
    int compress = 0;
    int duration = 0;
    int append = 0;
    write_file writer;  // open while the recording runs
  };

  struct route_set {
    int fixed = 0;
    std::list<from_to_spec> routes;
  };

  call_port();
  ~call_port();
  call_port(call_port const&) = delete;
  call_port& operator=(call_port const&) = delete;

  // ---- accessors ----------------------------------------------------------------
  bool empty() const { return index < 0; }
  int get_state_code() const { return state_code; }
  str get_disconnect_reason() const { return disconnect_reason; }
  int is_disconnected() const { return disconnected; }
  int get_send_codec() const { return send_codec; }
  // The rtpmap name of the send codec; empty when unknown.
  str get_send_codec_name() const;
  // RTCP-XR runs when set for the port or asked for by the peer's description.
  int do_rtcp_xr() const { return xr_enabled || xr.enabled() ? 1 : 0; }
  int sending() const { return sending_media; }
  int rec_size() const { return ((rec_write - rec_read) % rec_slots + rec_slots) % rec_slots; }
  bool is_sip() const { return !route_sets.empty(); }

  // ---- setters (return the port) ----------------------------------------------
  // Only a port index 0..511 is taken; anything else leaves the hint.
  call_port& set_codec_hint(int port);
  // The send codec, and its default payload type entered into the map.
  call_port& set_codec(int codec);
  call_port& set_sdp_dest(ip_port const& address);
  call_port& no_srtp();
  call_port& use_mc_ports();
  call_port& set_sdes(str const& text);
  call_port& set_related(str const& text) { related = text; return *this; }
  call_port& set_alert_info(str const& text) { alert_info = text; return *this; }
  call_port& set_diversion(str const& text) { diversion = text; return *this; }
  call_port& set_picture(str const& url) { picture = url; return *this; }
  call_port& set_ring_180(bool on) { ring_180 = on; return *this; }
  call_port& set_conf_moderator(bool on) { conf_moderator = on; return *this; }
  call_port& set_play_loop(bool on) { play_loop = on; return *this; }
  call_port& set_play_alert(bool on) { play_alert = on; return *this; }
  // Also the speed of the file playing now (0 pauses, > 1 faster, < 0 back).
  call_port& set_playback_speed(int speed) {
    playback_speed = speed;
    player.set_step(speed);
    return *this;
  }
  call_port& set_moh_vol_val(int v) { moh_vol_val = v; return *this; }
  call_port& set_moh_vol_delta(int v) { moh_vol_delta = v; return *this; }
  call_port& set_moh_vol_dst(int v) { moh_vol_dst = v; return *this; }
  call_port& set_fax_detection(bool on) { fax_detection = on; return *this; }
  call_port& set_analyse_dtmf(bool on) { analyse_dtmf = on; return *this; }
  call_port& mute(bool on) { muted = on; return *this; }
  call_port& set_mute_recording(bool on) { mute_recording = on; return *this; }
  // Marks the buffer bound to (key, kind) for out-of-band events; nothing
  // when no buffer of the port is bound to that source.
  call_port& set_oob(int key, int kind, bool on);
  // Drops every named dialog timer (cancelling it).
  void clear_timeouts();
  // Queues a frame in the source's buffer stamped 80 samples after the frame
  // before the write slot (listeners and the conference mix); 0 when the
  // source has no buffer or it is full.
  [[nodiscard]] int push_frame(int key, int kind, int codec, str const& frame);

  // ---- outgoing buffers ---------------------------------------------------------
  // The buffer bound to (key, kind); null when none.
  outgoing_buffer* find_buffer(int key, int kind);
  // Binds the first free buffer to the source (emptied); null when both are
  // taken. A source already bound keeps its buffer.
  outgoing_buffer* bind_outgoing_buffer(int key, int kind);
  // Queues a frame in the source's buffer; 0 when it has none or it is full.
  [[nodiscard]] int push_frame(int key, int kind, int codec, str const& frame, uint32_t timestamp);
  // Frees the source's buffer.
  void release_outgoing_buffer(int key, int kind);

  // ---- members (declared order) -------------------------------------------------
  int index = -1;  // position in the table while in use, -1 while free
  // The generation of the port's call: given anew each time the port is
  // taken, kept while it is free; messages naming the port carry it.
  uint64_t generation = 0;
  str call_id;
  from_to_spec local_party;
  from_to_spec remote_party;
  int domain_id = 0;

  str sip_trace;
  int policy_known = 0;
  int state_known = 0;
  int media_timeout_notice = 1;
  rtimestamp connect_time;
  rtimestamp start_time;

  int play_loop = 0;
  int play_alert = 0;
  int playback_speed = 0;
  int moh_vol_val = 0;
  int moh_vol_delta = 0;
  int moh_vol_dst = 0;

  std::map<str, record_entry> recordings;
  int mute_recording = 0;
  int rec_read = 0;
  int rec_write = 0;
  str rec_queue[rec_slots];

  str alert_info;
  str peer_user_agent;
  str diversion;
  str picture;
  str related;
  int state_code = 0;
  str state_reason;
  int ring_180 = 0;
  // An outgoing port whose phone's 180 the engine relays to the calling port
  // at once (StartDialog's RelayRinging): that port's index, -1 for none, and
  // its Call-ID, so that a port taken again by another call is not rung.
  int ringing_to = -1;
  str ringing_to_call_id;
  // An incoming port rung by such a relay: until call control's own state of
  // 180 or more comes, a lower provisional state of call control (sent before
  // it heard of the ringing) leaves the port ringing.
  int ringing_relayed = 0;
  // The phone's 180 came before call control's first state of this port
  // (its INVITE still waits for that state): the relay rings the port as
  // soon as that state comes, if it is below 180.
  int ringing_pending = 0;
  str bye_reason;
  str disconnect_reason;
  int disconnected = 0;

  // Supervision (timers carry the index, never the port) and what the
  // transport serves for the port.
  timeout rtp_timer;          // rtp_hangup; armed while the port is in use
  timeout duration_timer;     // duration_expired
  timeout ring_timer;         // ring_timer_expired
  int hangup_tone = 0;        // the tone detector heard a hang-up tone
  int t38_active = 0;         // the fax receiver has the port's media (call_legs/fax.h)
  ip_port peer_address;       // where the peer's media last came from
  leg_media media;            // sockets, listeners and counters of the media thread
  challenge_state challenge;  // the dialog's remembered 401/407 challenge

  outgoing_buffer outgoing[2];
  int rx_seq = 0x8000;
  int rx_codec = -1;
  int xr_enabled = 0;
  int received_rtp = 0;
  int analyse_dtmf = 1;
  int fax_detection = 0;
  std::set<int> linked_ports;
  int codec_hint = -1;
  int symmetric_rtp = 1;
  rtimestamp last_rtp_time;
  rtimestamp last_rtcp_time;
  int conference = 0;
  int conf_moderator = 0;
  int muted = 0;
  str cname;
  std::set<int> listeners;

  codec_map payload_map;
  int send_codec = -1;
  ip_port sdp_dest;
  int mc_ports = 0;
  int rtp_ipv4 = 1;
  int rtp_ipv6 = 1;
  str local_key;
  str remote_key;
  str crypto_suite;
  std::map<str, route_set> route_sets;

  int sending_media = 0;
  int rtp_timeout = 0;
  str duration_label;
  std::map<str, timeout> dialog_timers;  // by name; erasing one cancels it

  // ---- offer/answer, codecs, in-dialog INVITE and the quality report ----------
  // Offer/answer state: 0 none, 1 offer received, 2 answer received, 3 offer
  // sent, 4 answer sent provisionally, 5 answer sent in a final response.
  int sdp_state = 0;
  sdp local_sdp;
  sdp remote_sdp;
  sdp relay_sdp;
  str local_sdp_mark;  // "offer", "answer" or empty; never printed
  ip_port rtcp_dest;
  int crypto_tag = 1;
  str media_profile = "RTP/AVP";
  srtp_session_ctx srtp;
  str ptime;             // the peer's ptime text, echoed in the answer
  int packet_time = 20;  // ms
  rtcp_xr xr;
  int rtcp_xr_offer = 1;
  int xr_loss_rle = 0;
  int xr_dup_rle = 0;
  int xr_rcpt_times = 0;
  int xr_rcvr_rtt = 1;
  int xr_stat_summary = 0;
  int xr_voip_metrics = 1;
  str dtmf_mode;
  int inband_dtmf = 0;
  int via_web_gateway = 0;
  int relay_state = 0;  // 0 none, 2 relaying a description, 3 its answer came back
  int dialog_started = 0;
  int fax_receiving = 0;      // set with t38_active: T.38 descriptions go to the fax receiver
  int t38_answer_pending = 0;  // the peer's T.38 offer is answered by the INVITE's 200
  t38 fax;                    // the T.38 receiver
  codec_list codec_prefs;
  int codec_lock = 0;
  codec_list available_codecs;
  int on_hold = 0;
  int hold_rounds = 0;
  int audio_marker_sent = 0;
  str local_ssrc;  // 4 bytes
  str remote_ssrc;  // 4 bytes
  int tx_seq = 0;
  str trunk;  // the trunk the port's dialog runs on; empty for none
  int peer_update = 0;  // the peer allows UPDATE
  sip_message last_invite;      // the INVITE still to be answered; empty when none
  sip_message current_request;  // the in-dialog request being answered
  int incoming = 1;             // the peer placed the call
  int frame_octets = 160;
  ip_port rtp_source;           // where RTP last came from
  int rtp_local_port = 0;       // local port of the IPv4 RTP socket, 0 when closed
  int rtp_local_port6 = 0;      // the same of the IPv6 socket
  str vq_ring_state;
  int vq_setup_delay = -1;
  int vq_fail_count = -1;
  int vq_disconnect_delay = -1;
  str vq_end_side;
  str xr_local_metrics;   // last VoIP-metrics block sent (with its header)
  str xr_remote_metrics;  // last VoIP-metrics block received
  int peer_jitter = 0;

  // ---- routing and trunk binding (route_set.h) ----------------------------------
  str outbound_proxy;     // next hop of the port's requests when set
  int proxy_from_flow = 0;  // the proxy came from a registration flow: every request uses it
  str flow_key;           // connection key of that flow, copied into every request
  ip_port request_dest;   // the bound trunk's outbound address
  sip_uri local_contact;  // the port's own Contact URI
  int invite_lifetime = 0;  // transaction lifetime (s) of the next INVITE or INVITE answer
  int port_begin = 0;     // the port's RTP port range
  int port_end = 0;
  int hangup_tone_detection = 0;  // run the hang-up tone detector (trunk setting)
  int dtmf_as_events = 0;  // digits heard in linked ports go to this port as RFC 4733 events

  // ---- the port's own requests in its dialog (in_dialog.h) ----------------------
  str pai;              // P-Asserted-Identity of the port's requests; empty: none
  str ppi;              // P-Preferred-Identity
  str rpid;             // Remote-Party-ID
  str privacy;          // Privacy
  str charging_vector;  // P-Charging-Vector
  str user_header;      // one more header, "Name: value"
  str policy_user;      // credentials for the peer's challenges
  str policy_password;
  sip_message sent_invite;   // last INVITE sent whose transaction is open
  sip_message sent_request;  // last other request (never ACK) still open
  int final_code = 0;        // last final status sent for a received INVITE
  uint32_t final_cseq = 0;   // and the CSeq number it answered
  int peer_callerid = 0;     // the peer's Supported lists "callerid"
  int peer_100rel = 0;       // ... "100rel"
  int peer_from_change = 0;  // ... "from-change"
  int peer_dtmf_events = 0;  // its Allow-Events lists "telephone-event"
  int invite_pending = 0;       // the initial INVITE has no final response yet
  int completed_elsewhere = 0;  // the CANCEL says "Call completed elsewhere"
  rtimestamp vq_request_time;   // when the INVITE left
  rtimestamp vq_end_time;       // when the BYE left

  // ---- the port's outgoing INVITE and its responses (outgoing_invite.h) ---------
  int accept_redirect = 0;  // StartDialog's AcceptRedirect: a 3xx is followed by a new INVITE

  // ---- media ports and RTP sending --------------------------------------------
  // The port's sockets are media.rtp4/rtcp4 (IPv4) and media.rtp6/rtcp6
  // (IPv6), all on rtp_port and rtp_port + 1.
  int rtp_port = 0;           // even local RTP port, 0 while none is open
  str tos = "ef";             // DSCP name of the four sockets (setting tos_rtp)
  ip_port rtp_dest;           // where RTP goes now; empty: nothing is sent
  int rtcp_active = 0;        // RTCP started; an RTCP BYE is due at the end
  int ms_since_packet = 0;    // ms toward the next packet (10 per clock tick)
  int event_marker_sent = 0;  // 0: the next RFC 4733 packet carries the marker
  uint32_t tx_timestamp = 0;  // RTP time stamp of the next generated packet
  int pass_through = 0;       // only the peer's relayed packets go out; the clock skips it
  int relay_offsets_set = 0;  // the relay's sequence/time stamp offsets are current
  rtimestamp clock_time;      // the clock's last packet time for this port (sent or not)

  // ---- requests held for call control, the dialog policy, answers -------------
  // (port_requests.h, answers.h)
  ip_port sip_source;               // where the last request of the dialog came from
  transport_type sip_transport;     // and over which transport
  int policy_asked = 0;             // GetDialogPolicy was sent
  int state_asked = 0;              // GetDialogState was sent
  int trying_sent = 0;              // 100 "Trying" went out for the request in hand
  std::vector<sip_message> held_requests;    // waiting for the policy, oldest first (<= 10)
  std::vector<sip_message> queued_requests;  // waiting for the state, oldest first (<= 10)
  int policy_found = 1;             // the policy's Found
  int policy_trunk = 0;             // the policy's Trunk
  str trusted;                      // trusted source addresses of the policy
  str realm;
  int challenge_cancel = 0;
  int challenge_bye = 0;
  int challenge_other = 0;
  std::set<str> auth_nonces;        // nonces this port issued to its peer
  int transport_authenticated = 0;  // call control or TLS vouched for the caller
  uint32_t rseq = 0;                // RSeq of the last reliable provisional answer
  uint32_t rseq_cseq = 0;           // and the CSeq number of the INVITE it answered

  // SRTP-encrypts the payload in place under the send context when the port
  // has a send key (the whole 32-bit tx_seq is the packet index).
  void encrypt_payload(str& payload);

  // ---- outgoing media: playback, music, the 10 ms pull, DTMF (media_pull.h) ------
  str play_list;                // blank-separated announcement files last set
  str play_files;               // the list as played: a pause for each file not found
  std::list<str> play_queue;    // names of the play files not yet opened
  read_file player;             // the announcement file being played
  int play_cache = 0;           // open the files through the kept cache
  int play_waiting = 0;         // the first file did not open: DialogEOF is due
  int srtp_on = 0;              // SRTP used on the port ("RTP/SAVP")
  moh_file moh;                 // music-on-hold source
  str moh_name;                 // its name as last set
  codec encoder;                // encodes what the port sends, decodes queued frames
  int pull_count = 0;           // 10 ms frames filled with silence by an empty sole source
  int idle_rounds = 0;          // packets suppressed in a row while the sole source is silent
  str out_event_frame;          // key text of the RFC 4733 event being sent
  uint32_t out_event_start = 0;  // its RTP time stamp
  int out_event = -1;           // its event code, -1 none
  int out_event_duration = 0;   // its duration so far (8 kHz units)
  tone_generator dtmf_tone;     // in-band DTMF sending

  // Index 0 or 1 of the buffer bound to (key, kind); -1 when none.
  int find_obuf(int key, int kind) const;
  // Empties the buffer bound to (key, kind); its index or -1.
  int clear_jitter(int key, int kind);
  // The source's buffer then holds one RFC 4733 event: the 4-byte key text
  // and the event code, stamped `timestamp`. Nothing without a buffer.
  call_port& set_oob(int key, int kind, uint32_t timestamp, str const& key_text, char event_code);
  // The next 10 ms of this port's outgoing media, encoded in `codec`.
  str get_10ms(int codec);
  // One 10 ms linear frame to every port listening to this one.
  void send_to_listeners(str const& frame);

  // ---- linked-port operations (linked_ops.h) ----------------------------------
  // What each named dialog timer reports and when, so that another port can
  // take the timers over (MoveIVR); only names in dialog_timers count.
  struct dialog_timer_call {
    rtimestamp due;
    str argument;
  };
  std::map<str, dialog_timer_call> dialog_timer_calls;

  // ---- RTP/RTCP receive and RTCP reports (rtp_receive.h, rtcp.h) --------------
  // A received payload waiting in the reorder buffer.
  struct reorder_entry {
    uint32_t seq = 0;  // extended sequence number
    int codec = -1;
    str payload;
  };
  static constexpr int reorder_slots = 4;
  timeout rtcp_timer;        // media_port_timer: 100 ms after the media start, then every 5 s
  uint32_t rtcp_count = 0;   // SRTCP index of the next protected RTCP packet
  ip_port rtcp_source;       // source of the accepted RTCP; empty until the first
  str last_sr;               // middle 32 NTP bits of the peer's last sender report
  atimestamp last_sr_time;   // and when it arrived
  int foreign_packets = 0;   // dropped for a foreign SSRC since the last log line
  int srtp_auth_failures = 0;
  int rx_event_pt = -1;      // payload type of received RFC 4733 events; -1 unknown
  uint32_t last_event_ts = 0;  // RTP time stamp of the last reported event
  // The event whose end a pass-through relay sent three times: its RTP time
  // stamp (valid while end_relayed is 1).
  int end_relayed = 0;
  uint32_t end_relayed_ts = 0;
  int event_code = -1;       // in-band key converted to RFC 4733 for linked ports; -1 none
  int event_duration = 0;    // its duration in samples
  uint32_t event_timestamp = 0;
  dtmf_recognition dtmf_detector;
  tone_detection tone_detector;
  codec decoder;             // decoder state of the received stream
  tone_generator dtmf_tone2;  // renders received RFC 4733 events as audio
  int rx_event_position = 0;  // samples of the current event already rendered
  reorder_entry reorder[reorder_slots];
  int reorder_count = 0;
  uint32_t played_seqs[reorder_slots] = {};  // last decoded numbers, oldest first
  int reorder_flush = 0;                     // how many of them are held
  uint32_t seq_offset = 0;   // relayed packets: this port's sequence minus the source's
  uint32_t ts_offset = 0;    // and the same for the time stamps
  rtimestamp last_tx_time;   // arrival of the last packet relayed to this port
};

}  // namespace vantrel
