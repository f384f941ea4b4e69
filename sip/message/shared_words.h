#pragma once
// The shared constant words: every word that several subsystems compare with
// or write exists once, here, as an immutable `str`. Built during static
// initialisation, never written afterwards: safe to read from any thread.
// Generated from the word list; edit the list, not this file by hand.

#include "foundation/str.h"

namespace vantrel {

// Switch values and generic modes
extern str const sw_true;
extern str const sw_false;
extern str const sw_on;
extern str const sw_off;
extern str const sw_yes;
extern str const sw_all;
extern str const sw_ask;
extern str const sw_skip;
extern str const sw_custom;
extern str const sw_none;
extern str const sw_specify;
extern str const sw_normal;

// Failover and forwarding conditions
extern str const cond_always;
extern str const cond_never;
extern str const cond_unreg;
extern str const cond_only_5xx;
extern str const cond_except_busy;

// Transports, schemes and address words
extern str const net_udp;
extern str const net_tcp;
extern str const net_tls;
extern str const net_sip;
extern str const net_sips;
extern str const net_http;
extern str const net_https;
extern str const net_http_upper;
extern str const net_soap;
extern str const net_soaps;
extern str const net_ip;
extern str const net_sip_colon;
extern str const net_http_url;
extern str const net_https_url;
extern str const net_transport_param;
extern str const net_transport;
extern str const net_localhost;
extern str const net_lo;
extern str const net_tftp;
extern str const net_tftp_slash;
extern str const net_tcp_socket;
extern str const net_file;

// Languages
extern str const lang_en;
extern str const lang_de;

// Methods, method lists and option tags
extern str const meth_register;
extern str const meth_post;
extern str const meth_get;
extern str const meth_put;
extern str const meth_allow_list;
extern str const meth_supported_list;
extern str const meth_n100rel;
extern str const meth_refer;
extern str const meth_eventlist;
extern str const meth_render;

// SIP header names (long forms)
extern str const hdr_from;
extern str const hdr_to;
extern str const hdr_call_id;
extern str const hdr_cseq;
extern str const hdr_contact;
extern str const hdr_expires;
extern str const hdr_route;
extern str const hdr_record_route;
extern str const hdr_via;
extern str const hdr_max_forwards;
extern str const hdr_content_type;
extern str const hdr_subject;
extern str const hdr_content_transfer_encoding;
extern str const hdr_content_length;
extern str const hdr_mime_version;
extern str const hdr_user_agent;
extern str const hdr_server;
extern str const hdr_alert_info;
extern str const hdr_call_info;
extern str const hdr_answer_mode;
extern str const hdr_subscription_state;
extern str const hdr_remote_party_id;
extern str const hdr_privacy;
extern str const hdr_reason;
extern str const hdr_p_preferred_identity;
extern str const hdr_p_asserted_identity;
extern str const hdr_p_charging_vector;
extern str const hdr_sip_etag;
extern str const hdr_www_authenticate;
extern str const hdr_authorization;
extern str const hdr_proxy_authenticate;
extern str const hdr_proxy_authorization;
extern str const hdr_authentication_info;
extern str const hdr_refer_to;
extern str const hdr_proxy_require;
extern str const hdr_warning;
extern str const hdr_event;
extern str const hdr_supported;
extern str const hdr_require;
extern str const hdr_rack;
extern str const hdr_rseq;
extern str const hdr_allow_events;
extern str const hdr_retry_after;
extern str const hdr_diversion;
extern str const hdr_in_reply_to;
extern str const hdr_allow;
extern str const hdr_content_disposition;
extern str const hdr_accept;
extern str const hdr_replaces;
extern str const hdr_x_pbx_config;

// Compact header names
extern str const hdr_short_f;
extern str const hdr_short_t;
extern str const hdr_short_i;
extern str const hdr_short_c;
extern str const hdr_short_l;
extern str const hdr_short_m;
extern str const hdr_short_v;

// Header parameters and values
extern str const par_active_expires;
extern str const par_terminated_noresource;
extern str const par_party;
extern str const par_called;
extern str const par_calling;
extern str const par_screen;
extern str const par_privacy;
extern str const par_full;
extern str const par_rpi;
extern str const par_rfc3325;
extern str const par_nohide;
extern str const par_pai;
extern str const par_flow_id;
extern str const par_reg_id;
extern str const par_received;
extern str const par_maddr;
extern str const par_rport;
extern str const par_branch;
extern str const par_com_nortelnetworks_firewall;
extern str const par_expires;
extern str const par_lr;
extern str const par_path;
extern str const par_auth;
extern str const par_check_sync_reboot;
extern str const par_check_sync_no_reboot;

// Authentication words
extern str const auth_digest;
extern str const auth_ntlm;
extern str const auth_response;
extern str const auth_nonce;
extern str const auth_username;
extern str const auth_realm;
extern str const auth_targetname;
extern str const auth_gssapi_data;
extern str const auth_uri;
extern str const auth_qop;
extern str const auth_stale;
extern str const auth_opaque;
extern str const auth_nextnonce;
extern str const auth_cnonce;
extern str const auth_nc;

// Event packages
extern str const ev_message_summary;
extern str const ev_xml_message_summary;
extern str const ev_dialog;
extern str const ev_presence;
extern str const ev_presence_winfo;
extern str const ev_as_feature_event;

// Content types and transfer encodings
extern str const ct_application_sdp;
extern str const ct_application_x_buttons;
extern str const ct_multipart;
extern str const ct_message_sipfrag;
extern str const ct_application_dtmf_relay;
extern str const ct_application_dialog_info_xml;
extern str const ct_application_simple_message_summary;
extern str const ct_application_xml_message_summary;
extern str const ct_application_x_tapi;
extern str const ct_application_x_www_form_urlencoded;
extern str const ct_text_xml;
extern str const ct_application_soap_xml;
extern str const ct_text_plain;
extern str const ct_image_bmp;
extern str const ct_image_png;
extern str const ct_text_plain_ascii;
extern str const ct_text_html_utf8;
extern str const ct_multipart_mixed_boundary;
extern str const ct_multipart_mixed;
extern str const ct_multipart_alternative_boundary;
extern str const ct_base64;
extern str const ct_quoted_printable;
extern str const ct_n7bit;
extern str const ct_n8bit;

// Session description and media words
extern str const media_sendrecv;
extern str const media_recvonly;
extern str const media_sendonly;
extern str const media_inactive;
extern str const media_active;
extern str const media_multicast;
extern str const media_attr_prefix;
extern str const media_rtpmap;
extern str const media_ptime;
extern str const media_rtcp;
extern str const media_rtcp_xr;
extern str const media_telephone_event;
extern str const media_aes_cm_128_hmac_sha1_0;
extern str const media_aes_cm_128_hmac_sha1_32;
extern str const media_aes_cm_128_hmac_sha1_80;
extern str const media_rtp;
extern str const media_tape;

// Call and line states
extern str const state_idle;
extern str const state_ringback;
extern str const state_alerting;
extern str const state_connected;
extern str const state_terminated;
extern str const state_onhold;
extern str const state_holding;
extern str const state_seized;
extern str const state_confirmed;
extern str const state_barge;
extern str const state_teach;
extern str const state_listen;
extern str const state_redirected;

// Call application and account kinds
extern str const app_mailbox;
extern str const app_attendant;
extern str const app_caller;
extern str const app_extcall;
extern str const app_hunt;
extern str const app_acd;
extern str const app_hoot;
extern str const app_orbit;
extern str const app_conference;
extern str const app_starcode;
extern str const app_srvflag;
extern str const app_ivrnode;
extern str const app_click2dial;
extern str const app_trunk;
extern str const app_personal;
extern str const app_calls;
extern str const app_queue;

// Audio prompt and file names
extern str const file_t_ringback_wav;
extern str const file_a_pb_hold_redirect_wav;
extern str const file_m_noise_wav;
extern str const file_moh_wav;
extern str const file_m_dingdong_wav;
extern str const file_m_dongding_wav;
extern str const file_m_mb_beep_wav;
extern str const file_m_bi_charge1_wav;
extern str const file_m_bi_charge3_wav;
extern str const file_a_bi_from_wav;
extern str const file_a_bi_press_0_wav;
extern str const file_a_bi_press_1_wav;
extern str const file_a_bi_press_2_wav;
extern str const file_a_bi_press_3_wav;
extern str const file_a_bi_press_4_wav;
extern str const file_a_bi_press_5_wav;
extern str const file_a_bi_press_6_wav;
extern str const file_a_bi_press_7_wav;
extern str const file_a_bi_press_8_wav;
extern str const file_a_bi_press_9_wav;
extern str const file_a_bi_press_pound_wav;
extern str const file_a_bi_press_star_wav;
extern str const file_a_bi_minus_wav;
extern str const file_a_ex_your_credit_wav;
extern str const file_message_wav;
extern str const file_playback_wav;
extern str const file_playpage_wav;
extern str const file_playrec_wav;
extern str const file_wav_ext;
extern str const file_bmp_ext;
extern str const file_recordings;
extern str const file_images;
extern str const file_x_cgi;
extern str const file_performance;
extern str const file_wavein;
extern str const file_certificate_cert;
extern str const file_remote_call_htm;
extern str const file_call_state_htm;

// Prompt pauses
extern str const pause_space5;
extern str const pause_space10;
extern str const pause_space20;
extern str const pause_space50;

// Web page, form and table words
extern str const web_trunk;
extern str const web_dialplan;
extern str const web_button;
extern str const web_notfound;
extern str const web_pickup;
extern str const web_presence;
extern str const web_black;
extern str const web_white;
extern str const web_domain;
extern str const web_search;
extern str const web_maxlen;
extern str const web_user;
extern str const web_console;
extern str const web_login_name;
extern str const web_phone;
extern str const web_lang;
extern str const web_date;
extern str const web_delalias;
extern str const web_id;
extern str const web_orbit;
extern str const web_filename;
extern str const web_host;
extern str const web_scheme;
extern str const web_ext;
extern str const web_name;
extern str const web_reject;
extern str const web_display;
extern str const web_cmc1;
extern str const web_password;
extern str const web_alias_hint;
extern str const web_check_hint;
extern str const web_wav_hint;
extern str const web_image_hint;
extern str const web_update_hint;
extern str const web_max_accounts;
extern str const web_max_extensions;
extern str const web_max_calls;
extern str const web_max_regs;
extern str const web_registered;
extern str const web_coline;
extern str const web_view_type;
extern str const web_show_section;
extern str const web_epid;
extern str const web_dest;
extern str const web_src;
extern str const web_selected_attr;
extern str const web_braces;

// Anonymous caller
extern str const anon_anonymous;
extern str const anon_from;

// Mail handling words
extern str const mail_msg;
extern str const mail_attach;
extern str const mail_plain;
extern str const mail_read;
extern str const mail_delete;
extern str const mail_keep;

// Single characters
extern str const ch_star;
extern str const ch_hash;
extern str const ch_plus;
extern str const ch_minus;
extern str const ch_slash;
extern str const ch_backslash;
extern str const ch_colon;

// Phone maker word
extern str const vendor_brix;

// Hang-up reasons, ringing markers and call-record and event-log words
extern str const rec_provisioning;
extern str const rec_prov;
extern str const rec_in;
extern str const rec_out;
extern str const rec_dnd;
extern str const rec_login;
extern str const rec_cell;
extern str const rec_record;
extern str const rec_page;
extern str const rec_redirect;
extern str const rec_wakeup;
extern str const rec_callback;
extern str const rec_conf_join;
extern str const rec_mwi;
extern str const rec_outbound;
extern str const rec_challenge;
extern str const rec_cancel;
extern str const rec_bye;
extern str const rec_reject;
extern str const rec_busy;
extern str const rec_oneway;
extern str const rec_nomedia;
extern str const rec_duration;
extern str const rec_timeout;
extern str const rec_resource;
extern str const rec_rg;
extern str const rec_nr;
extern str const rec_logout;
extern str const rec_reg;
extern str const rec_i;
extern str const rec_o;
extern str const rec_t_colon;
extern str const rec_system;

// SIP request methods and the version word (compared byte-exact)
extern str const sip_method_invite;
extern str const sip_method_ack;
extern str const sip_method_cancel;
extern str const sip_method_bye;
extern str const sip_method_prack;
extern str const sip_method_update;
extern str const sip_method_refer;
extern str const sip_method_info;
extern str const sip_method_message;
extern str const sip_method_publish;
extern str const sip_method_subscribe;
extern str const sip_method_notify;
extern str const sip_method_register;
extern str const sip_method_options;
extern str const sip_method_discover;
extern str const sip_method_log;
extern str const sip_method_ping;
extern str const sip_method_service;
extern str const sip_version;

// Reason phrases of the responses this system sends
extern str const reason_trying;  // 100
extern str const reason_ringing;  // 180
extern str const reason_session_progress;  // 183
extern str const reason_ok;  // 200
extern str const reason_accepted;  // 202
extern str const reason_authentication_required;  // 401, 403
extern str const reason_unauthorized;  // code chosen where used
extern str const reason_forbidden;  // 403
extern str const reason_permission_denied;  // 403
extern str const reason_too_many_registrations;  // 403
extern str const reason_not_found;  // 404
extern str const reason_not_available;  // 404
extern str const reason_registration_not_possible;  // 404
extern str const reason_request_timeout;  // 408
extern str const reason_unsupported_media_type;  // 415
extern str const reason_temporarily_unavailable;  // 480, 487, 501
extern str const reason_call_transaction_does_not_exist;  // 481
extern str const reason_loop_detected;  // 482
extern str const reason_busy_here;  // 486
extern str const reason_black_listed_number;  // 486
extern str const reason_request_terminated;  // 487
extern str const reason_call_completed_elsewhere;  // code chosen where used
extern str const reason_bad_event;  // 489
extern str const reason_not_implemented;  // 500
extern str const reason_service_unavailable;  // 503
extern str const reason_unspecified_error;  // code chosen where used
extern str const reason_line_unavailable;  // code chosen where used
extern str const reason_already_exists;  // code chosen where used

// One reason phrase with the status codes it is sent with (0-terminated;
// all zero when the code is chosen where the phrase is used).
struct reason_phrase_entry {
  str const* phrase;
  int codes[4];
};
extern reason_phrase_entry const reason_phrases[];
extern int const reason_phrase_count;

// Address byte constants
extern str const ip4_any;         // 0.0.0.0, 4 zero bytes
extern str const zero_bytes_8;    // 8 zero bytes
extern str const ip6_any;         // ::, 16 zero bytes
extern str const ip6_loopback;    // ::1
extern str const ip4_loopback;    // 127.0.0.1
// An outside IPv4 address (TEST-NET-1), only ever used as the destination
// when asking which local address routes towards the internet; nothing is
// sent to it.
extern str const ip4_probe_destination;

}  // namespace vantrel
