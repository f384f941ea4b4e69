// Generated from the word list; edit the list, not this file by hand.
#include "sip/message/shared_words.h"

namespace vantrel {

// Switch values and generic modes
str const sw_true("true");
str const sw_false("false");
str const sw_on("on");
str const sw_off("off");
str const sw_yes("yes");
str const sw_all("all");
str const sw_ask("ask");
str const sw_skip("skip");
str const sw_custom("custom");
str const sw_none("none");
str const sw_specify("specify");
str const sw_normal("normal");

// Failover and forwarding conditions
str const cond_always("always");
str const cond_never("never");
str const cond_unreg("unreg");
str const cond_only_5xx("only_5xx");
str const cond_except_busy("except_busy");

// Transports, schemes and address words
str const net_udp("udp");
str const net_tcp("tcp");
str const net_tls("tls");
str const net_sip("sip");
str const net_sips("sips");
str const net_http("http");
str const net_https("https");
str const net_http_upper("HTTP");
str const net_soap("soap");
str const net_soaps("soaps");
str const net_ip("ip");
str const net_sip_colon("sip:");
str const net_http_url("http://");
str const net_https_url("https://");
str const net_transport_param(";transport=");
str const net_transport("transport");
str const net_localhost("localhost");
str const net_lo("lo");
str const net_tftp("tftp");
str const net_tftp_slash("tftp/");
str const net_tcp_socket("tcp_socket");
str const net_file("file");

// Languages
str const lang_en("en");
str const lang_de("de");

// Methods, method lists and option tags
str const meth_register("REGISTER");
str const meth_post("POST");
str const meth_get("GET");
str const meth_put("PUT");
str const meth_allow_list("INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE");
str const meth_supported_list("100rel, replaces, norefersub");
str const meth_n100rel("100rel");
str const meth_refer("refer");
str const meth_eventlist("eventlist");
str const meth_render("render");

// SIP header names (long forms)
str const hdr_from("From");
str const hdr_to("To");
str const hdr_call_id("Call-Id");
str const hdr_cseq("CSeq");
str const hdr_contact("Contact");
str const hdr_expires("Expires");
str const hdr_route("Route");
str const hdr_record_route("Record-Route");
str const hdr_via("Via");
str const hdr_max_forwards("Max-Forwards");
str const hdr_content_type("Content-Type");
str const hdr_subject("Subject");
str const hdr_content_transfer_encoding("Content-Transfer-Encoding");
str const hdr_content_length("Content-Length");
str const hdr_mime_version("MIME-Version");
str const hdr_user_agent("User-Agent");
str const hdr_server("Server");
str const hdr_alert_info("Alert-Info");
str const hdr_call_info("Call-Info");
str const hdr_answer_mode("Answer-Mode");
str const hdr_subscription_state("Subscription-State");
str const hdr_remote_party_id("Remote-Party-ID");
str const hdr_privacy("Privacy");
str const hdr_reason("Reason");
str const hdr_p_preferred_identity("P-Preferred-Identity");
str const hdr_p_asserted_identity("P-Asserted-Identity");
str const hdr_p_charging_vector("P-Charging-Vector");
str const hdr_sip_etag("SIP-ETag");
str const hdr_www_authenticate("WWW-Authenticate");
str const hdr_authorization("Authorization");
str const hdr_proxy_authenticate("Proxy-Authenticate");
str const hdr_proxy_authorization("Proxy-Authorization");
str const hdr_authentication_info("Authentication-Info");
str const hdr_refer_to("Refer-To");
str const hdr_proxy_require("Proxy-Require");
str const hdr_warning("Warning");
str const hdr_event("Event");
str const hdr_supported("Supported");
str const hdr_require("Require");
str const hdr_rack("RAck");
str const hdr_rseq("RSeq");
str const hdr_allow_events("Allow-Events");
str const hdr_retry_after("Retry-After");
str const hdr_diversion("Diversion");
str const hdr_in_reply_to("In-Reply-To");
str const hdr_allow("Allow");
str const hdr_content_disposition("Content-Disposition");
str const hdr_accept("Accept");
str const hdr_replaces("Replaces");
str const hdr_x_pbx_config("x-pbx-config");

// Compact header names
str const hdr_short_f("f");
str const hdr_short_t("t");
str const hdr_short_i("i");
str const hdr_short_c("c");
str const hdr_short_l("l");
str const hdr_short_m("m");
str const hdr_short_v("v");

// Header parameters and values
str const par_active_expires("active;expires=");
str const par_terminated_noresource("terminated;reason=noresource");
str const par_party("party");
str const par_called("called");
str const par_calling("calling");
str const par_screen("screen");
str const par_privacy("privacy");
str const par_full("full");
str const par_rpi("rpi");
str const par_rfc3325("rfc3325");
str const par_nohide("nohide");
str const par_pai("pai");
str const par_flow_id("flow-id");
str const par_reg_id("reg-id");
str const par_received("received");
str const par_maddr("maddr");
str const par_rport("rport");
str const par_branch("branch");
str const par_com_nortelnetworks_firewall("com.nortelnetworks.firewall");
str const par_expires("expires");
str const par_lr("lr");
str const par_path("path");
str const par_auth("auth");
str const par_check_sync_reboot("check-sync;reboot=true");
str const par_check_sync_no_reboot("check-sync;reboot=false");

// Authentication words
str const auth_digest("Digest");
str const auth_ntlm("NTLM");
str const auth_response("response");
str const auth_nonce("nonce");
str const auth_username("username");
str const auth_realm("realm");
str const auth_targetname("targetname");
str const auth_gssapi_data("gssapi-data");
str const auth_uri("uri");
str const auth_qop("qop");
str const auth_stale("stale");
str const auth_opaque("opaque");
str const auth_nextnonce("nextnonce");
str const auth_cnonce("cnonce");
str const auth_nc("nc");

// Event packages
str const ev_message_summary("message-summary");
str const ev_xml_message_summary("xml-message-summary");
str const ev_dialog("dialog");
str const ev_presence("presence");
str const ev_presence_winfo("presence.winfo");
str const ev_as_feature_event("as-feature-event");

// Content types and transfer encodings
str const ct_application_sdp("application/sdp");
str const ct_application_x_buttons("application/x-buttons");
str const ct_multipart("multipart");
str const ct_message_sipfrag("message/sipfrag");
str const ct_application_dtmf_relay("application/dtmf-relay");
str const ct_application_dialog_info_xml("application/dialog-info+xml");
str const ct_application_simple_message_summary("application/simple-message-summary");
str const ct_application_xml_message_summary("application/xml-message-summary");
str const ct_application_x_tapi("application/x-tapi");
str const ct_application_x_www_form_urlencoded("application/x-www-form-urlencoded");
str const ct_text_xml("text/xml");
str const ct_application_soap_xml("application/soap+xml");
str const ct_text_plain("text/plain");
str const ct_image_bmp("image/bmp");
str const ct_image_png("image/png");
str const ct_text_plain_ascii("text/plain;charset=\"us-ascii\"");
str const ct_text_html_utf8("text/html;charset=\"utf-8\"");
str const ct_multipart_mixed_boundary("multipart/mixed;boundary=");
str const ct_multipart_mixed("multipart/mixed");
str const ct_multipart_alternative_boundary("multipart/alternative;boundary=");
str const ct_base64("base64");
str const ct_quoted_printable("quoted-printable");
str const ct_n7bit("7bit");
str const ct_n8bit("8bit");

// Session description and media words
str const media_sendrecv("sendrecv");
str const media_recvonly("recvonly");
str const media_sendonly("sendonly");
str const media_inactive("inactive");
str const media_active("active");
str const media_multicast("multicast");
str const media_attr_prefix("a=");
str const media_rtpmap("rtpmap");
str const media_ptime("ptime");
str const media_rtcp("rtcp");
str const media_rtcp_xr("rtcp-xr");
str const media_telephone_event("telephone-event");
str const media_aes_cm_128_hmac_sha1_0("AES_CM_128_HMAC_SHA1_0");
str const media_aes_cm_128_hmac_sha1_32("AES_CM_128_HMAC_SHA1_32");
str const media_aes_cm_128_hmac_sha1_80("AES_CM_128_HMAC_SHA1_80");
str const media_rtp("rtp");
str const media_tape("tape");

// Call and line states
str const state_idle("idle");
str const state_ringback("ringback");
str const state_alerting("alerting");
str const state_connected("connected");
str const state_terminated("terminated");
str const state_onhold("onhold");
str const state_holding("holding");
str const state_seized("seized");
str const state_confirmed("confirmed");
str const state_barge("barge");
str const state_teach("teach");
str const state_listen("listen");
str const state_redirected("redirected");

// Call application and account kinds
str const app_mailbox("mailbox");
str const app_attendant("attendant");
str const app_caller("caller");
str const app_extcall("extcall");
str const app_hunt("hunt");
str const app_acd("acd");
str const app_hoot("hoot");
str const app_orbit("orbit");
str const app_conference("conference");
str const app_starcode("starcode");
str const app_srvflag("srvflag");
str const app_ivrnode("ivrnode");
str const app_click2dial("click2dial");
str const app_trunk("trunk");
str const app_personal("personal");
str const app_calls("calls");
str const app_queue("queue");

// Audio prompt and file names
str const file_t_ringback_wav("$t/ringback.wav");
str const file_a_pb_hold_redirect_wav("$a/pb_hold_redirect.wav");
str const file_m_noise_wav("$m/noise.wav");
str const file_moh_wav("moh.wav");
str const file_m_dingdong_wav("$m/dingdong.wav");
str const file_m_dongding_wav("$m/dongding.wav");
str const file_m_mb_beep_wav("$m/mb_beep.wav");
str const file_m_bi_charge1_wav("$m/bi_charge1.wav");
str const file_m_bi_charge3_wav("$m/bi_charge3.wav");
str const file_a_bi_from_wav("$a/bi_from.wav");
str const file_a_bi_press_0_wav("$a/bi_press_0.wav");
str const file_a_bi_press_1_wav("$a/bi_press_1.wav");
str const file_a_bi_press_2_wav("$a/bi_press_2.wav");
str const file_a_bi_press_3_wav("$a/bi_press_3.wav");
str const file_a_bi_press_4_wav("$a/bi_press_4.wav");
str const file_a_bi_press_5_wav("$a/bi_press_5.wav");
str const file_a_bi_press_6_wav("$a/bi_press_6.wav");
str const file_a_bi_press_7_wav("$a/bi_press_7.wav");
str const file_a_bi_press_8_wav("$a/bi_press_8.wav");
str const file_a_bi_press_9_wav("$a/bi_press_9.wav");
str const file_a_bi_press_pound_wav("$a/bi_press_pound.wav");
str const file_a_bi_press_star_wav("$a/bi_press_star.wav");
str const file_a_bi_minus_wav("$a/bi_minus.wav");
str const file_a_ex_your_credit_wav("$a/ex_your_credit.wav");
str const file_message_wav("message.wav");
str const file_playback_wav("playback.wav");
str const file_playpage_wav("playpage.wav");
str const file_playrec_wav("playrec.wav");
str const file_wav_ext(".wav");
str const file_bmp_ext(".bmp");
str const file_recordings("recordings");
str const file_images("images");
str const file_x_cgi("x.cgi");
str const file_performance("performance");
str const file_wavein("wavein");
str const file_certificate_cert("certificate.cert");
str const file_remote_call_htm("remote_call.htm");
str const file_call_state_htm("call_state.htm");

// Prompt pauses
str const pause_space5("space5");
str const pause_space10("space10");
str const pause_space20("space20");
str const pause_space50("space50");

// Web page, form and table words
str const web_trunk("trunk");
str const web_dialplan("dialplan");
str const web_button("button");
str const web_notfound("notfound");
str const web_pickup("pickup");
str const web_presence("presence");
str const web_black("black");
str const web_white("white");
str const web_domain("domain");
str const web_search("search");
str const web_maxlen("maxlen");
str const web_user("user");
str const web_console("console");
str const web_login_name("login_name");
str const web_phone("phone");
str const web_lang("lang");
str const web_date("date");
str const web_delalias("delalias");
str const web_id("id");
str const web_orbit("orbit");
str const web_filename("filename");
str const web_host("host");
str const web_scheme("scheme");
str const web_ext("ext");
str const web_name("name");
str const web_reject("reject");
str const web_display("display");
str const web_cmc1("cmc1");
str const web_password("password");
str const web_alias_hint("alias_hint");
str const web_check_hint("check_hint");
str const web_wav_hint("wav_hint");
str const web_image_hint("image_hint");
str const web_update_hint("update_hint");
str const web_max_accounts("max_accounts");
str const web_max_extensions("max_extensions");
str const web_max_calls("max_calls");
str const web_max_regs("max_regs");
str const web_registered("registered");
str const web_coline("coline");
str const web_view_type("view_type");
str const web_show_section("show_section");
str const web_epid("epid");
str const web_dest("dest");
str const web_src("src");
str const web_selected_attr(" selected=\"selected\"");
str const web_braces("{}");

// Anonymous caller
str const anon_anonymous("anonymous");
str const anon_from("\"Anonymous\" <sip:anonymous@anonymous.invalid>");

// Mail handling words
str const mail_msg("msg");
str const mail_attach("attach");
str const mail_plain("plain");
str const mail_read("read");
str const mail_delete("delete");
str const mail_keep("keep");

// Single characters
str const ch_star("*");
str const ch_hash("#");
str const ch_plus("+");
str const ch_minus("-");
str const ch_slash("/");
str const ch_backslash("\\");
str const ch_colon(":");

// Phone maker word
str const vendor_brix("brix");

// Hang-up reasons, ringing markers and call-record and event-log words
str const rec_provisioning("provisioning");
str const rec_prov("prov");
str const rec_in("in");
str const rec_out("out");
str const rec_dnd("dnd");
str const rec_login("login");
str const rec_cell("cell");
str const rec_record("record");
str const rec_page("page");
str const rec_redirect("redirect");
str const rec_wakeup("wakeup");
str const rec_callback("callback");
str const rec_conf_join("conf_join");
str const rec_mwi("mwi");
str const rec_outbound("outbound");
str const rec_challenge("challenge");
str const rec_cancel("cancel");
str const rec_bye("bye");
str const rec_reject("reject");
str const rec_busy("busy");
str const rec_oneway("oneway");
str const rec_nomedia("nomedia");
str const rec_duration("duration");
str const rec_timeout("timeout");
str const rec_resource("resource");
str const rec_rg("RG");
str const rec_nr("NR");
str const rec_logout("logout");
str const rec_reg("reg");
str const rec_i("i");
str const rec_o("o");
str const rec_t_colon("t:");
str const rec_system("system");

// SIP request methods and the version word
str const sip_method_invite("INVITE");
str const sip_method_ack("ACK");
str const sip_method_cancel("CANCEL");
str const sip_method_bye("BYE");
str const sip_method_prack("PRACK");
str const sip_method_update("UPDATE");
str const sip_method_refer("REFER");
str const sip_method_info("INFO");
str const sip_method_message("MESSAGE");
str const sip_method_publish("PUBLISH");
str const sip_method_subscribe("SUBSCRIBE");
str const sip_method_notify("NOTIFY");
str const sip_method_register("REGISTER");
str const sip_method_options("OPTIONS");
str const sip_method_discover("DISCOVER");
str const sip_method_log("LOG");
str const sip_method_ping("PING");
str const sip_method_service("SERVICE");
str const sip_version("SIP/2.0");

// Reason phrases
str const reason_trying("Trying");
str const reason_ringing("Ringing");
str const reason_session_progress("Session Progress");
str const reason_ok("Ok");
str const reason_accepted("Accepted");
str const reason_authentication_required("Authentication Required");
str const reason_unauthorized("Unauthorized");
str const reason_forbidden("Forbidden");
str const reason_permission_denied("Permission Denied");
str const reason_too_many_registrations("Too Many Registrations");
str const reason_not_found("Not Found");
str const reason_not_available("Not Available");
str const reason_registration_not_possible("Registration Not Possible");
str const reason_request_timeout("Request Timeout");
str const reason_unsupported_media_type("Unsupported Media Type");
str const reason_temporarily_unavailable("Temporarily Unavailable");
str const reason_call_transaction_does_not_exist("Call/Transaction Does Not Exist");
str const reason_loop_detected("Loop Detected");
str const reason_busy_here("Busy Here");
str const reason_black_listed_number("Black listed Number");
str const reason_request_terminated("Request Terminated");
str const reason_call_completed_elsewhere("Call Completed Elsewhere");
str const reason_bad_event("Bad Event");
str const reason_not_implemented("Not Implemented");
str const reason_service_unavailable("Service Unavailable");
str const reason_unspecified_error("Unspecified Error");
str const reason_line_unavailable("Line Unavailable");
str const reason_already_exists("Already Exists");

reason_phrase_entry const reason_phrases[] = {
    {&reason_trying, {100, 0, 0, 0}},
    {&reason_ringing, {180, 0, 0, 0}},
    {&reason_session_progress, {183, 0, 0, 0}},
    {&reason_ok, {200, 0, 0, 0}},
    {&reason_accepted, {202, 0, 0, 0}},
    {&reason_authentication_required, {401, 403, 0, 0}},
    {&reason_unauthorized, {0, 0, 0, 0}},
    {&reason_forbidden, {403, 0, 0, 0}},
    {&reason_permission_denied, {403, 0, 0, 0}},
    {&reason_too_many_registrations, {403, 0, 0, 0}},
    {&reason_not_found, {404, 0, 0, 0}},
    {&reason_not_available, {404, 0, 0, 0}},
    {&reason_registration_not_possible, {404, 0, 0, 0}},
    {&reason_request_timeout, {408, 0, 0, 0}},
    {&reason_unsupported_media_type, {415, 0, 0, 0}},
    {&reason_temporarily_unavailable, {480, 487, 501, 0}},
    {&reason_call_transaction_does_not_exist, {481, 0, 0, 0}},
    {&reason_loop_detected, {482, 0, 0, 0}},
    {&reason_busy_here, {486, 0, 0, 0}},
    {&reason_black_listed_number, {486, 0, 0, 0}},
    {&reason_request_terminated, {487, 0, 0, 0}},
    {&reason_call_completed_elsewhere, {0, 0, 0, 0}},
    {&reason_bad_event, {489, 0, 0, 0}},
    {&reason_not_implemented, {500, 0, 0, 0}},
    {&reason_service_unavailable, {503, 0, 0, 0}},
    {&reason_unspecified_error, {0, 0, 0, 0}},
    {&reason_line_unavailable, {0, 0, 0, 0}},
    {&reason_already_exists, {0, 0, 0, 0}},
};
int const reason_phrase_count = sizeof(reason_phrases) / sizeof(reason_phrases[0]);

str const ip4_any(static_cast<unsigned char>(0), 4);
str const zero_bytes_8(static_cast<unsigned char>(0), 8);
str const ip6_any(static_cast<unsigned char>(0), 16);
str const ip6_loopback("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1", 16);
str const ip4_loopback("\x7f\0\0\1", 4);
str const ip4_probe_destination("\xc0\0\x02\x01", 4);

}  // namespace vantrel
