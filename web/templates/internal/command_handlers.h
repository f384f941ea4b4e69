#pragma once
// The functions of the command index (command_index.cc), one per command,
// defined in the files of this folder that build them. Each takes the call
// and says what the processor does next.
// Threads: main thread, ctrl_run_mutex held.

#include "foundation/format.h"
#include "web/templates/commands.h"

namespace vantrel {

// A number in decimal.
inline str decimal_text(int n) { return str_format("%d", str::arg_int(n)); }

// The conditionals and the frame's own commands (frame_commands.cc).
ssi_result ssi_start_enabled(ssi_call& call);
ssi_result ssi_end_enabled(ssi_call& call);
ssi_result ssi_lang_on(ssi_call& call);
ssi_result ssi_lang_off(ssi_call& call);
ssi_result ssi_if(ssi_call& call);
ssi_result ssi_fi(ssi_call& call);
ssi_result ssi_ifn(ssi_call& call);
ssi_result ssi_fin(ssi_call& call);
ssi_result ssi_li(ssi_call& call);
ssi_result ssi_file(ssi_call& call);
ssi_result ssi_product(ssi_call& call);
ssi_result ssi_xml_config(ssi_call& call);
ssi_result ssi_oem(ssi_call& call);
ssi_result ssi_swupdated(ssi_call& call);
ssi_result ssi_help(ssi_call& call);

// The page variable commands (page_variables.cc).
ssi_result ssi_var(ssi_call& call);
ssi_result ssi_varh(ssi_call& call);
ssi_result ssi_varv(ssi_call& call);
ssi_result ssi_varx(ssi_call& call);
ssi_result ssi_varj(ssi_call& call);
ssi_result ssi_varu(ssi_call& call);
ssi_result ssi_arg(ssi_call& call);
ssi_result ssi_edit(ssi_call& call);
ssi_result ssi_rvar(ssi_call& call);
ssi_result ssi_templc(ssi_call& call);
ssi_result ssi_set(ssi_call& call);
ssi_result ssi_allow(ssi_call& call);
ssi_result ssi_copytosess(ssi_call& call);
ssi_result ssi_load(ssi_call& call);
ssi_result ssi_load_trunk(ssi_call& call);
ssi_result ssi_load_adrbook(ssi_call& call);
ssi_result ssi_load_rates(ssi_call& call);
ssi_result ssi_load_dialplan(ssi_call& call);
ssi_result ssi_lang(ssi_call& call);
ssi_result ssi_check(ssi_call& call);
ssi_result ssi_checkn(ssi_call& call);
ssi_result ssi_sel(ssi_call& call);
ssi_result ssi_ssel(ssi_call& call);
ssi_result ssi_rsel(ssi_call& call);
ssi_result ssi_dbsel(ssi_call& call);
ssi_result ssi_permission(ssi_call& call);
// "variable" and "htmvar": the tag reproduced in the output.
ssi_result ssi_keep_tag(ssi_call& call);

// The menus (menus.cc).
ssi_result ssi_header1(ssi_call& call);
ssi_result ssi_header1_v4(ssi_call& call);
ssi_result ssi_header2(ssi_call& call);
ssi_result ssi_header2_v4(ssi_call& call);

// The recordings and pictures of the page's account (recording_commands.cc).
ssi_result ssi_wavlink(ssi_call& call);
ssi_result ssi_wavfile(ssi_call& call);
ssi_result ssi_piclink(ssi_call& call);
ssi_result ssi_picfile(ssi_call& call);

// The domain and account views, the domain data tables and JSON lists
// (domain_views.cc).
ssi_result ssi_dom_data(ssi_call& call);
ssi_result ssi_list_certs(ssi_call& call);
ssi_result ssi_list_users(ssi_call& call);
ssi_result ssi_list_conferences(ssi_call& call);
ssi_result ssi_moh_list(ssi_call& call);
ssi_result ssi_audio_list(ssi_call& call);
ssi_result ssi_locations_list(ssi_call& call);
ssi_result ssi_list_access(ssi_call& call);
ssi_result ssi_json_access(ssi_call& call);
ssi_result ssi_list_recordings(ssi_call& call);
ssi_result ssi_count_domain_recordings(ssi_call& call);
ssi_result ssi_list_trunks(ssi_call& call);
ssi_result ssi_list_registrations(ssi_call& call);
ssi_result ssi_list_outbounds(ssi_call& call);
ssi_result ssi_num_regs(ssi_call& call);
ssi_result ssi_registrations(ssi_call& call);
ssi_result ssi_dom_user_count(ssi_call& call);
ssi_result ssi_dom_reg_count(ssi_call& call);
ssi_result ssi_domain(ssi_call& call);
ssi_result ssi_domain_list(ssi_call& call);
ssi_result ssi_json_domains(ssi_call& call);
ssi_result ssi_reg_list(ssi_call& call);
ssi_result ssi_domain_other_name_list(ssi_call& call);
ssi_result ssi_json_user_list(ssi_call& call);
ssi_result ssi_json_adrbook(ssi_call& call);
ssi_result ssi_adrbook_list(ssi_call& call);
ssi_result ssi_dadrbook_list(ssi_call& call);
ssi_result ssi_padrbook_list(ssi_call& call);
ssi_result ssi_syncedcontacts_list(ssi_call& call);
ssi_result ssi_did_list(ssi_call& call);
ssi_result ssi_mac_list(ssi_call& call);
ssi_result ssi_dnd(ssi_call& call);
ssi_result ssi_pname(ssi_call& call);
ssi_result ssi_delete_user_alias(ssi_call& call);

// The mailbox, call and queue views (call_views.cc).
ssi_result ssi_json_messages(ssi_call& call);
ssi_result ssi_mailbox(ssi_call& call);
ssi_result ssi_pac_mailbox(ssi_call& call);
ssi_result ssi_mailbox_legend(ssi_call& call);
ssi_result ssi_recorded_hoots(ssi_call& call);
ssi_result ssi_missed(ssi_call& call);
ssi_result ssi_allcalls(ssi_call& call);
ssi_result ssi_call_list(ssi_call& call);
ssi_result ssi_call_history(ssi_call& call);
ssi_result ssi_queue_list(ssi_call& call);
ssi_result ssi_queue_history(ssi_call& call);
ssi_result ssi_queue_agents(ssi_call& call);
ssi_result ssi_conf_status(ssi_call& call);

// A command whose page is still to come: shows nothing, logs nothing.
ssi_result ssi_not_built(ssi_call& call);

// The key-profile views (button_views.cc).
ssi_result ssi_button_list(ssi_call& call);
ssi_result ssi_button_profile_txt(ssi_call& call);
ssi_result ssi_button_show(ssi_call& call);
ssi_result ssi_button_show2(ssi_call& call);
ssi_result ssi_button_user(ssi_call& call);
ssi_result ssi_button_user2(ssi_call& call);
ssi_result ssi_button_profile_name(ssi_call& call);

// Page values, buttons, links and pictures (page_values.cc).
ssi_result ssi_pbx_addr(ssi_call& call);
ssi_result ssi_trunk_domain(ssi_call& call);
ssi_result ssi_trunk_name(ssi_call& call);
ssi_result ssi_trunk_line(ssi_call& call);
ssi_result ssi_max_calls(ssi_call& call);
ssi_result ssi_max_registrations(ssi_call& call);
ssi_result ssi_max_traffic(ssi_call& call);
ssi_result ssi_web_width(ssi_call& call);
ssi_result ssi_recording(ssi_call& call);
ssi_result ssi_button(ssi_call& call);
ssi_result ssi_userphoto(ssi_call& call);
ssi_result ssi_link(ssi_call& call);
ssi_result ssi_xml_link(ssi_call& call);
ssi_result ssi_loadfile(ssi_call& call);
// The option lists (option_lists.cc).
ssi_result ssi_list_timezones(ssi_call& call);
ssi_result ssi_list_avail_prompts(ssi_call& call);
ssi_result ssi_list_domains(ssi_call& call);
ssi_result ssi_list_languages(ssi_call& call);
ssi_result ssi_list_moh(ssi_call& call);
ssi_result ssi_list_ringback(ssi_call& call);
ssi_result ssi_list_flags(ssi_call& call);
ssi_result ssi_list_greetings(ssi_call& call);
ssi_result ssi_list_tables(ssi_call& call);
ssi_result ssi_list_columns(ssi_call& call);
ssi_result ssi_list_profiles(ssi_call& call);
ssi_result ssi_list_dialplans(ssi_call& call);
ssi_result ssi_list_melodies(ssi_call& call);
ssi_result ssi_list_confrooms(ssi_call& call);
// The plug-and-play parameter rows (pnp_rows.cc).
ssi_result ssi_pnp_parms(ssi_call& call);
ssi_result ssi_pnp_parms2(ssi_call& call);
// The traffic peak in tenths, rounded to the nearest: (peak + 18) / 36.
str traffic_peak_text(int peak);

// The status line commands (status_commands.cc).
ssi_result ssi_version(ssi_call& call);
ssi_result ssi_build_date(ssi_call& call);
ssi_result ssi_date(ssi_call& call);
ssi_result ssi_copyright(ssi_call& call);
ssi_result ssi_copyright2(ssi_call& call);
ssi_result ssi_cwd(ssi_call& call);
ssi_result ssi_mac(ssi_call& call);
ssi_result ssi_http_sessions(ssi_call& call);
ssi_result ssi_tls_connections(ssi_call& call);
ssi_result ssi_dom_statistics(ssi_call& call);
ssi_result ssi_callstat(ssi_call& call);
ssi_result ssi_cdrstat(ssi_call& call);
ssi_result ssi_emailstat(ssi_call& call);
ssi_result ssi_fsstat(ssi_call& call);
ssi_result ssi_uptime(ssi_call& call);
ssi_result ssi_packet_stat(ssi_call& call);
ssi_result ssi_dns_servers(ssi_call& call);
ssi_result ssi_pbx_server_ip(ssi_call& call);
ssi_result ssi_reset_ip_cache(ssi_call& call);

// The log and diagnostic views (log_views.cc).
ssi_result ssi_rlog(ssi_call& call);
ssi_result ssi_dlog(ssi_call& call);
ssi_result ssi_call_ports(ssi_call& call);
ssi_result ssi_audio_cache_files(ssi_call& call);
ssi_result ssi_buckets(ssi_call& call);
ssi_result ssi_dns_cache(ssi_call& call);
ssi_result ssi_csta_session_list(ssi_call& call);
ssi_result ssi_call_objects(ssi_call& call);
ssi_result ssi_get_column(ssi_call& call);
ssi_result ssi_custom_templates_list(ssi_call& call);

}  // namespace vantrel
