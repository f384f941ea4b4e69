// Column lists of every table, in declaration order, with their flags.

#include "config/schema.h"

namespace vantrel {

namespace {

constexpr int I = column_indexed;
constexpr int E = column_encrypted;
// Read by the engine's kept policy answers (engine_control/register_policy_cache).
constexpr int W = column_watched;

column_decl const domains_columns[] = {
    {"name", I}, {"display", 0}, {"cfn_timeout", 0}, {"mb_timeout", 0}, {"mb_size", 0},
    {"mb_pinsize", 0}, {"mb_enter_pin", 0}, {"mb_min_dur", 0}, {"mb_offer_cell", 0},
    {"trust_callerid", 0}, {"disa_cid", 0}, {"mb_prefix", 0}, {"max_mb_duration", 0},
    {"code_park", 0}, {"code_retrieve", 0}, {"code_pickup", 0}, {"code_connect", 0},
    {"code_return", 0}, {"code_redial", 0}, {"code_cfr", 0}, {"code_cfaa", 0}, {"code_cfae", 0},
    {"code_cfad", 0}, {"code_cfbe", 0}, {"code_cfbd", 0}, {"code_cfne", 0}, {"code_cfnd", 0},
    {"code_bcide", 0}, {"code_bcidd", 0}, {"code_banoe", 0}, {"code_banod", 0},
    {"code_dnde", 0}, {"code_dndd", 0}, {"code_agent_login", 0}, {"code_agent_logout", 0},
    {"code_play_recs", 0}, {"code_clrvm", 0}, {"code_intercom", 0}, {"code_govm", 0},
    {"code_rec", 0}, {"code_transfer", 0}, {"code_conf", 0}, {"code_trace", 0}, {"code_vme", 0},
    {"code_vmd", 0}, {"code_barge", 0}, {"code_listen", 0}, {"code_teach", 0},
    {"code_white", 0}, {"code_black", 0}, {"code_page", 0}, {"code_seize", 0},
    {"code_unseize", 0}, {"code_readvm", 0}, {"code_callcell", 0}, {"code_wakeup", 0},
    {"code_credit", 0}, {"code_cleanup", 0}, {"code_c1", 0}, {"code_c2", 0}, {"code_cm", 0},
    {"email_from", 0}, {"email_user", 0}, {"email_pass", E}, {"email_smtp", 0},
    {"email_starttls", 0}, {"email_cdr", 0}, {"default_dialplan", 0}, {"max_extensions", 0},
    {"max_attendants", 0}, {"max_callingcards", 0}, {"max_hunts", 0}, {"max_hoots", 0},
    {"max_srvflags", 0}, {"max_ivrnodes", 0}, {"max_acds", 0}, {"max_conferences", 0},
    {"max_colines", 0}, {"max_calls", 0}, {"mailbox_escape", 0}, {"record_annoucement", 0},
    {"lang_audio", 0}, {"lang_patterns", 0}, {"lang_tones", 0}, {"moh", 0}, {"tz", 0},
    {"dp", 0}, {"country_code", 0}, {"area_code", 0}, {"lang_web", 0}, {"voicemail", 0},
    {"from_style", 0}, {"to_style", 0}, {"canon", 0}, {"park_reminder", 0}, {"e911", 0},
    {"rec_hunt", 0}, {"rec_acd", 0}, {"rec_extension", 0}, {"rec_internal", 0},
    {"rec_external", 0}, {"rec_911", 0}, {"reset_dnd", 0}, {"reset_hot", 0},
    {"reset_block_cid", 0}, {"camp_enabled", 0}, {"last_cmc", 0}, {"mailbox_call", 0},
    {"record_start", 0}, {"record_end", 0}, {"park_call", 0}, {"end_call", 0}, {"prov_user", 0},
    {"prov_pass", E}, {"prov_pin", E}, {"charge_beep", 0}, {"cdr_adr", 0}, {"ani", 0},
    {"max_regs", 0}, {"credit", 0}, {"seven_digits", 0}, {"trback", 0},
    {"email_dom_black_call", 0}, {"rb", 0}, {"rbb", 0}, {"cmcmode", 0}, {"play_envelope", 0},
    {"midnight_logout", 0}, {"welcome_email", 0}, {"delete_alias", 0}, {"rec_message", 0},
    {"urc", 0}, {"display_format", 0}, {"mb_fail_count", 0}, {"lync_address", 0},
    {"code_ob", 0}, {"cdr_as_att", 0}, {"default_location", 0}, {"extn_pai", 0},
    {"max_idle", 0}, {"log_level", 0}, {"sms_adr", 0},
};

column_decl const domain_alias_columns[] = {
    {"domain", I}, {"name", I},
};

column_decl const users_columns[] = {
    {"alias", 0}, {"domain", I}, {"type", I}, {"id", I}, {"disabled", 0}, {"dialog_state", 0},
    {"dialog_version", 0}, {"dialog_subscribe", 0}, {"dial_plan", 0}, {"param1", 0},
    {"param2", 0}, {"param3", 0}, {"epid", I}, {"ani", 0}, {"email_cdr", 0}, {"credit", 0},
    {"rf", 0}, {"rb", 0}, {"cdr_time", 0}, {"max_cdrs", 0}, {"max_call_duration", 0},
    {"location", 0}, {"visible", 0},
};

column_decl const user_alias_columns[] = {
    {"user", I}, {"domain", I}, {"name", I}, {"display", 0},
};

column_decl const admins_columns[] = {
    {"name", I}, {"domain", I}, {"password", E}, {"email", 0}, {"phone", 0},
};

column_decl const extensions_columns[] = {
    {"password", E | W}, {"web_pass", E}, {"admin", 0}, {"dial_plan", 0}, {"first_name", 0},
    {"display_name", 0}, {"auth_adr", W}, {"mb_enable", 0}, {"mb_timeout", 0}, {"mb_pin", E},
    {"mb_size", 0}, {"mb_offer_cell", 0}, {"email_address", 0}, {"email_vmail", 0},
    {"vmail_option", 0}, {"email_missed", 0}, {"email_mb_full", 0}, {"email_all", 0},
    {"email_status", 0}, {"email_black_call", 0}, {"block_cid", 0}, {"anonymous", 0},
    {"cfr", I}, {"cfa", 0}, {"cfb", 0}, {"cfn", 0}, {"cfn_timeout", 0}, {"cfd", 0}, {"dnd", 0},
    {"vm_indicator", 0}, {"ua_type", 0}, {"mwi", 0}, {"name_use", 0}, {"personal", 0},
    {"personal_greetings", 0}, {"call_return", 0}, {"call_redial", 0}, {"callback", 0},
    {"mac", 0}, {"mailbox_access", 0}, {"barge", 0}, {"listen", 0}, {"teach", 0},
    {"disturb", 0}, {"picom", 0}, {"pcall", 0}, {"pcc", 0}, {"predir", 0}, {"cleanup", 0},
    {"playrec", 0}, {"log_register", 0}, {"rec_extension", 0}, {"rec_internal", 0},
    {"rec_external", 0}, {"rec_911", 0}, {"avail", 0}, {"tz", 0}, {"lang_web", 0},
    {"lang_audio", 0}, {"buddies", 0}, {"presence", 0}, {"lines", 0}, {"cw", 0},
    {"cell_dis", 0}, {"cell_mwi", 0}, {"cell_time", 0}, {"cell_night", 0}, {"cell_hunt", 0},
    {"cell_acd", 0}, {"cell_conn", 0}, {"cell_c2d", 0}, {"cell_never", 0}, {"cell_always", 0},
    {"hours_mon", 0}, {"hours_tue", 0}, {"hours_wed", 0}, {"hours_thu", 0}, {"hours_fri", 0},
    {"hours_sat", 0}, {"hours_sun", 0}, {"hours_holiday", 0}, {"picture", 0}, {"tagline", 0},
    {"codecs", 0}, {"mailbox_escape", 0}, {"mailbox_escape9", 0}, {"profile", 0},
    {"profilename", 0}, {"pnp_open", 0}, {"orbits", 0}, {"pickups", 0}, {"active_calls", 0},
    {"edest", 0}, {"eani", 0}, {"wakeup", 0}, {"showacd", 0}, {"pacusers", 0}, {"max_regs", 0},
    {"adrbook_pref", 0}, {"include_local", 0}, {"position", 0}, {"no_vpa", 0}, {"door_url", 0},
    {"use_acd_dp", 0}, {"num_acds", 0}, {"wakeup_fail_email", 0}, {"mailbox_group", 0},
    {"moh", 0}, {"melody", 0}, {"lastcall", 0}, {"lync_username", 0}, {"lync_authname", 0},
    {"lync_password", E}, {"lync_uuid", 0}, {"extcall", 0}, {"extts", 0}, {"euse", 0},
    {"actsync_username", 0}, {"actsync_password", E}, {"actsync_address", 0},
    {"actsync_calendar", 0}, {"actsync_room", 0}, {"actsync_timer", 0}, {"crm_username", 0},
    {"crm_password", E}, {"crm_address", 0},
};

column_decl const login_columns[] = {
    {"e", I}, {"g", I}, {"s", 0}, {"n", 0}, {"r", 0},
};

column_decl const macs_columns[] = {
    {"adr", I}, {"user", I}, {"pass", E},
};

column_decl const cells_columns[] = {
    {"number", I}, {"user", I},
};

column_decl const attendants_columns[] = {
    {"excluded", 0}, {"wavfile", 0}, {"wf1", 0}, {"wf2", 0}, {"wf3", 0}, {"wf4", 0}, {"wf5", 0},
    {"wc1", 0}, {"wc2", 0}, {"wc3", 0}, {"wc4", 0}, {"wc5", 0}, {"flag", 0}, {"night", 0},
    {"timeout", 0}, {"operator", 0}, {"name_trigger", 0}, {"min_digits", 0}, {"first_lang", 0},
    {"second_lang", 0}, {"code_0", 0}, {"code_1", 0}, {"code_2", 0}, {"code_3", 0},
    {"code_4", 0}, {"code_5", 0}, {"code_6", 0}, {"code_7", 0}, {"code_8", 0}, {"code_9", 0},
    {"input_0", 0}, {"input_1", 0}, {"input_2", 0}, {"input_3", 0}, {"input_4", 0},
    {"input_5", 0}, {"input_6", 0}, {"input_7", 0}, {"input_8", 0}, {"input_9", 0},
    {"prompt_0", 0}, {"prompt_1", 0}, {"prompt_2", 0}, {"prompt_3", 0}, {"prompt_4", 0},
    {"prompt_5", 0}, {"prompt_6", 0}, {"prompt_7", 0}, {"prompt_8", 0}, {"prompt_9", 0},
    {"def_gap", 0}, {"gap_0", 0}, {"gap_1", 0}, {"gap_2", 0}, {"gap_3", 0}, {"gap_4", 0},
    {"gap_5", 0}, {"gap_6", 0}, {"gap_7", 0}, {"gap_8", 0}, {"gap_9", 0}, {"completion", 0},
    {"record_code", 0}, {"record_ext", 0}, {"verify", 0}, {"admin", 0}, {"hangup", 0},
    {"display", 0}, {"se", 0}, {"sd", 0}, {"sl", 0}, {"answer_wait", 0}, {"welcome_loop", 0},
    {"special_key", 0}, {"play_def", 0}, {"def_file", 0}, {"name_confirm", 0},
};

column_decl const autocallback_columns[] = {
    {"fuser", 0}, {"tuser", 0}, {"number", 0}, {"ts", 0}, {"active", 0},
};

column_decl const callingcards_columns[] = {
    {"block_cid", 0}, {"num_id", 0}, {"intern", 0}, {"callback", 0}, {"balthres", 0},
    {"autodial", 0},
};

column_decl const hunts_columns[] = {
    {"st1_ext", 0}, {"st1_dur", 0}, {"st2_ext", 0}, {"st2_dur", 0}, {"st3_ext", 0},
    {"st3_dur", 0}, {"st4_ext", 0}, {"melody", 0}, {"from_header", 0}, {"display", 0},
    {"flag", 0}, {"night", 0}, {"rec", 0}, {"moh", 0}, {"conn_sym", 0}, {"ncf", 0},
};

column_decl const hoots_columns[] = {
    {"ext", 0}, {"display", 0}, {"perm", 0}, {"mode", 0}, {"ip", 0}, {"codec", 0},
    {"record", 0}, {"playback", 0}, {"wavfile", 0},
};

column_decl const srvflags_columns[] = {
    {"state", 0}, {"last", 0}, {"display", 0}, {"allow_ext", 0}, {"pin", 0}, {"mode", 0},
    {"mon", 0}, {"tue", 0}, {"wed", 0}, {"thu", 0}, {"fri", 0}, {"sat", 0}, {"sun", 0},
    {"holiday", 0}, {"sound", 0},
};

column_decl const ivrnodes_columns[] = {
    {"wavfile", 0}, {"match", 0}, {"match_from", 0}, {"match_to", 0}, {"soap_uri", 0},
    {"admin", 0}, {"display", 0}, {"timeout", 0}, {"mute", 0}, {"lang", 0},
};

column_decl const acds_columns[] = {
    {"wavfile0", 0}, {"wavfile1", 0}, {"wavfile2", 0}, {"wavfile3", 0}, {"wavfile4", 0},
    {"wavfile5", 0}, {"wavfile6", 0}, {"wavfile7", 0}, {"wavfile8", 0}, {"wavfile9", 0},
    {"agents", 0}, {"all_agents", 0}, {"escagents", 0}, {"esctime", 0}, {"gap_time", 0},
    {"distribution", 0}, {"recover_time", 0}, {"melody", 0}, {"ecf", 0}, {"ecc", 0}, {"im", 0},
    {"timeout", 0}, {"redirect", 0}, {"key0", 0}, {"key1", 0}, {"key2", 0}, {"key3", 0},
    {"key4", 0}, {"key5", 0}, {"key6", 0}, {"key7", 0}, {"key8", 0}, {"key9", 0}, {"flag", 0},
    {"night", 0}, {"admin", 0}, {"speed_limit", 0}, {"last_state", 0}, {"from_header", 0},
    {"display", 0}, {"algorithm", 0}, {"ipos", 0}, {"delay", 0}, {"usage", 0}, {"jump", 0},
    {"contyp", 0}, {"wait_time", 0}, {"wait_dest", 0}, {"moh", 0}, {"manager", 0},
    {"ringback", 0}, {"add_cmc", 0}, {"add_adr", 0}, {"minstaff", 0}, {"rec", 0}, {"policy", 0},
    {"readpos", 0}, {"readrec", 0}, {"logout", 0}, {"prio", 0}, {"maxcall", 0},
    {"multicall", 0}, {"soap_welcome", 0}, {"primary_logged_out", 0}, {"all_logged_out", 0},
    {"all_unregistered", 0}, {"muting", 0}, {"ncf", 0}, {"max_call_action", 0},
};

column_decl const conferences_columns[] = {
    {"name", 0}, {"type", 0}, {"pin", I}, {"upin", I}, {"length", 0}, {"intro", 0},
    {"language", 0}, {"moh", 0},
};

column_decl const orbits_columns[] = {
    {"name", 0}, {"moh", 0}, {"reminder", 0}, {"destination", 0}, {"msg", 0},
};

column_decl const schedules_columns[] = {
    {"id", I}, {"name", 0}, {"upin", I}, {"mpin", I}, {"start", 0}, {"end", 0},
    {"moderator", I}, {"emails", 0}, {"record", 0}, {"mod_enter", 0}, {"mod_exit", 0},
    {"initiate_call", 0}, {"status", 0},
};

column_decl const wipers_columns[] = {
    {"context", I}, {"name", I}, {"info", 0}, {"domain", 0},
};

column_decl const registrations_columns[] = {
    {"domain", 0}, {"from", 0}, {"to", 0}, {"fuser", I}, {"tuser", I}, {"start", 0},
    {"date", 0}, {"ad", 0}, {"contact", 0}, {"instance", I}, {"callid", I}, {"event", I},
    {"parameter", I}, {"www", 0}, {"user_agent", 0}, {"adr", 0}, {"state", 0}, {"dv", 0},
    {"buttons", 0},
};

column_decl const regidx_columns[] = {
    {"user", I}, {"reg", I}, {"event", 0},
};

column_decl const dial_plan_columns[] = {
    {"name", 0}, {"domain", I}, {"global", 0},
};

column_decl const dial_plan_entry_columns[] = {
    {"id", I}, {"preference", 0}, {"trunk", 0}, {"pattern", 0}, {"replacement", 0}, {"cmc", 0},
    {"sf", 0}, {"dis", 0},
};

column_decl const cobjs_columns[] = {
    {"id", I}, {"leg", 0}, {"from", 0}, {"to", 0}, {"t0", 0}, {"t1", 0}, {"ss", 0}, {"st", 0},
    {"dw", 0}, {"dr", 0}, {"dt", 0}, {"hs", 0}, {"dh", 0}, {"tr", 0}, {"state", 0}, {"type", I},
    {"is", I}, {"if", 0}, {"i1", 0}, {"i2", 0}, {"i3", 0}, {"i4", I}, {"i5", 0}, {"i6", 0},
    {"i7", 0}, {"i8", 0}, {"iu", I}, {"ia", I}, {"domain", I}, {"clip", 0}, {"lang", 0},
    {"history", 0}, {"diversion", 0}, {"loop", 0}, {"cmc", 0}, {"priority", 0}, {"tp", 0},
    {"cdrid", 0}, {"refer_obj", 0}, {"dialplan", 0},
};

column_decl const legs_columns[] = {
    {"ref", I}, {"id", I}, {"cid", I}, {"ext", I}, {"trunk", I}, {"reg", 0}, {"inbound", 0},
    {"from", 0}, {"to", 0}, {"state", 0}, {"start", 0}, {"connect", I}, {"stamp", 0},
    {"last", 0}, {"party", 0}, {"cu", 0}, {"cr", 0}, {"cp", 0}, {"cd", 0}, {"cc", 0},
    {"sec", 0}, {"codec", 0}, {"tap", 0}, {"listener", I}, {"source", 0}, {"rec", 0},
    {"recu", 0}, {"rm", 0}, {"pic", 0}, {"prio", 0}, {"stat", 0}, {"number", 0}, {"reason", 0},
    {"redirect", 0}, {"cell_leg", 0},
};

column_decl const synced_contacts_columns[] = {
    {"domain", I}, {"user", I}, {"display_number", 0}, {"number", I}, {"number2", I},
    {"mobile", I}, {"first", 0}, {"name", 0}, {"type", 0}, {"agent", 0},
};

column_decl const adrbook_columns[] = {
    {"domain", I}, {"user", I}, {"number", I}, {"mobile", I}, {"first", 0}, {"name", 0},
    {"speed", I}, {"display_number", 0}, {"display_mopbile", 0}, {"type", 0}, {"cmc", I},
    {"comment", 0}, {"expires", I}, {"agent", 0},
};

column_decl const messages_columns[] = {
    {"user", I}, {"from", 0}, {"to", 0}, {"start", I}, {"duration", 0}, {"new", 0},
    {"urgent", 0}, {"type", 0}, {"filename", I}, {"comment", I}, {"callid", I}, {"avail", 0},
    {"when", 0},
};

column_decl const trunks_columns[] = {
    {"name", 0}, {"type", 0}, {"domain", I}, {"uuid", 0}, {"dir", 0}, {"dis", 0}, {"global", 0},
    {"reg_display", 0}, {"reg_account", 0}, {"reg_registrar", 0}, {"wrtc_dest_name", 0},
    {"wrtc_dest_number", 0}, {"reg_keep", 0}, {"reg_user", 0}, {"reg_pass", E}, {"require", 0},
    {"icid", 0}, {"bcp", 0}, {"outbound_proxy", 0}, {"remote_party", 0}, {"dial_extension", 0},
    {"status", 0}, {"minor", 0}, {"trusted", 0}, {"redirect", 0}, {"rfcrtp", 0}, {"rtcpxr", 0},
    {"use_uuid", 0}, {"ring180", 0}, {"failover", 0}, {"glob", 0}, {"request_timeout", 0},
    {"codecs", 0}, {"codec_lock", 0}, {"expires", 0}, {"fraction", 0}, {"minimum", 0},
    {"send_email", 0}, {"from_user", 0}, {"tel", 0}, {"analog", 0}, {"rtp_begin", 0},
    {"rtp_end", 0}, {"prack", 0}, {"use_epid", 0}, {"dtmf", 0}, {"cur", 0}, {"aadr", 0},
    {"interoffice", 0}, {"dialplan", 0}, {"dtmf_mode", 0}, {"hru", 0}, {"hf", 0}, {"ht", 0},
    {"hpai", 0}, {"hppi", 0}, {"hrpi", 0}, {"hpr", 0}, {"hcv", 0}, {"ignore_18x_sdp", 0},
    {"cid_update", 0}, {"user_defined_hdr", 0}, {"hd", 0}, {"cobusy", 0}, {"codest", 0},
};

column_decl const colines_columns[] = {
    {"trunk", I}, {"type", 0}, {"leg", I}, {"user", I}, {"ts", 0}, {"on", 0}, {"ov", 0},
    {"oh", 0}, {"in", 0}, {"iv", 0}, {"ih", 0},
};

column_decl const lamps_columns[] = {
    {"user", I}, {"state", 0}, {"from", 0}, {"to", 0}, {"number", 0},
};

column_decl const mohs_columns[] = {
    {"name", 0}, {"type", 0}, {"file", 0}, {"string", 0}, {"domain", 0},
};

column_decl const audiofiles_columns[] = {
    {"name", 0}, {"atype", 0}, {"desc", 0}, {"domain", 0}, {"date", 0}, {"who", 0},
};

column_decl const button_lists_columns[] = {
    {"name", 0}, {"domain", I}, {"user", I},
};

column_decl const buttons_columns[] = {
    {"profile", I}, {"number", I}, {"type", 0}, {"parameter", 0}, {"user", I}, {"line", I},
    {"label", I},
};

column_decl const pnp_parms_columns[] = {
    {"name", I}, {"value", 0}, {"active", 0}, {"display", 0}, {"vendor", 0},
};

column_decl const accesslist_columns[] = {
    {"adr", 0}, {"mask", 0}, {"type", 0}, {"reason", 0}, {"expires", I}, {"comment", 0},
};

column_decl const webpages_columns[] = {
    {"name", I}, {"domain", 0}, {"user", 0}, {"content", 0}, {"timestamp", 0}, {"editor", 0},
};

column_decl const certificates_columns[] = {
    {"private", E}, {"public", 0}, {"subject", I}, {"type", 0},
};

column_decl const locations_columns[] = {
    {"name", 0}, {"domain", 0}, {"ttype", 0}, {"tvalue", I}, {"e911_num", 0}, {"e911_ani", 0},
    {"street", 0}, {"city", 0}, {"state", 0}, {"zip", 0}, {"country", 0}, {"user", 0},
};

column_decl const cdrt_columns[] = {
    {"cid", I}, {"f", 0}, {"t", 0}, {"o", 0}, {"r", 0}, {"l", I}, {"i", I}, {"u", 0}, {"d", I},
    {"s", 0}, {"c", 0}, {"e", 0}, {"p", 0}, {"vq", 0}, {"cmc", 0}, {"rec", 0}, {"ruser", 0},
    {"y", 0}, {"x", 0}, {"tc", 0}, {"mos", 0},
};

column_decl const cdr_columns[] = {
    {"i", I}, {"d", 0}, {"f", 0}, {"t", 0}, {"t0", 0}, {"t1", 0}, {"t2", 0},
};

column_decl const cdre_columns[] = {
    {"cid", I}, {"i", I}, {"f", 0}, {"t", 0}, {"o", 0}, {"u", I}, {"r", 0}, {"d", 0},
    {"idle", 0}, {"s", 0}, {"c", 0}, {"e", 0}, {"p", 0}, {"vq", 0}, {"ct", 0}, {"cmc", 0},
    {"rec", 0}, {"y", 0}, {"xc", 0},
};

column_decl const cdri_columns[] = {
    {"cid", I}, {"y", 0}, {"u", I}, {"e", I}, {"f", 0}, {"t", 0}, {"d", I}, {"l", 0}, {"s", 0},
    {"di", 0}, {"dr", 0}, {"dt", 0}, {"dh", 0}, {"dl", 0}, {"r", 0}, {"ic", 0},
};

column_decl const recs_columns[] = {
    {"c", I}, {"t", I}, {"f", I}, {"a", I}, {"e", I}, {"d", I},
};

column_decl const rates_columns[] = {
    {"trunk", I}, {"name", 0}, {"prefix", I}, {"price", 0}, {"period", 0}, {"upfront", 0},
};

column_decl const outbounds_columns[] = {
    {"number", 0}, {"status", 0}, {"time", 0}, {"user", I},
};

}  // namespace

schema_table_decl const schema_tables[schema_table_count] = {
    {"domains", domains_columns, 142},
    {"domain_alias", domain_alias_columns, 2},
    {"users", users_columns, 23},
    {"user_alias", user_alias_columns, 4},
    {"admins", admins_columns, 5},
    {"extensions", extensions_columns, 126},
    {"login", login_columns, 5},
    {"macs", macs_columns, 3},
    {"cells", cells_columns, 2},
    {"attendants", attendants_columns, 77},
    {"autocallback", autocallback_columns, 5},
    {"callingcards", callingcards_columns, 6},
    {"hunts", hunts_columns, 16},
    {"hoots", hoots_columns, 9},
    {"srvflags", srvflags_columns, 15},
    {"ivrnodes", ivrnodes_columns, 10},
    {"acds", acds_columns, 69},
    {"conferences", conferences_columns, 8},
    {"orbits", orbits_columns, 5},
    {"schedules", schedules_columns, 13},
    {"wipers", wipers_columns, 4},
    {"registrations", registrations_columns, 19},
    {"regidx", regidx_columns, 3},
    {"dial_plan", dial_plan_columns, 3},
    {"dial_plan_entry", dial_plan_entry_columns, 8},
    {"cobjs", cobjs_columns, 40},
    {"legs", legs_columns, 35},
    {"synced_contacts", synced_contacts_columns, 10},
    {"adrbook", adrbook_columns, 14},
    {"messages", messages_columns, 13},
    {"trunks", trunks_columns, 65},
    {"colines", colines_columns, 11},
    {"lamps", lamps_columns, 5},
    {"mohs", mohs_columns, 5},
    {"audiofiles", audiofiles_columns, 6},
    {"button_lists", button_lists_columns, 3},
    {"buttons", buttons_columns, 7},
    {"pnp_parms", pnp_parms_columns, 5},
    {"accesslist", accesslist_columns, 6},
    {"webpages", webpages_columns, 6},
    {"certificates", certificates_columns, 4},
    {"locations", locations_columns, 12},
    {"cdrt", cdrt_columns, 21},
    {"cdr", cdr_columns, 7},
    {"cdre", cdre_columns, 19},
    {"cdri", cdri_columns, 16},
    {"recs", recs_columns, 6},
    {"rates", rates_columns, 6},
    {"outbounds", outbounds_columns, 4},
};

}  // namespace vantrel
