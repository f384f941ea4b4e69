# Included by ctest after the discovered tests (tests/CMakeLists.txt): the
# tests that need more of the machine than one slot of `ctest -j`, and the
# long ones that should start early so that no single test ends the run
# alone. A name that no longer exists is ignored.

# The browser tests are the longest of their queue: they start first in it,
# so that they do not end the run one after another. (Two slots each would
# keep them waiting until the very end.) A load of calls and a clock
# measured against the wall take two slots, so that fewer tests run beside
# them; the load starts first of all, while every slot is free.
set_tests_properties(
  web_forms_accounts_program.browser_works_on_accounts
  web_forms_settings_program.browser_saves_settings
  web_forms_admin_pages_program.browser_switches_domains_and_runs_the_wizard
  web_forms_admin_pages_program.browser_uploads_music_and_a_certificate
  web_server_login_program.headless_browser
  web_templates_page_walk_program.menus_and_hostile_caller_names
  web_templates_call_pages_program.trunk_calls_and_strangers_texts_in_pages
  web_templates_pages_program.browser_probe_and_not_found
  web_forms_system_program.browser_saves_domain_log_levels
  web_forms_selections_program.messages_registrations_and_accounts_in_chromium
  web_templates_queue_monitor_program.two_browsers_see_the_same_cached_answers
  web_templates_dialplan_program.plan_and_trunk_pages_in_chromium
  tls_program.tls12_for_browsers_openssl_phones_and_trunks_tls10_kept_for_sip
  web_templates_hostile_values_program.no_script_runs_on_any_page_of_any_role
  web_forms_portal_program.forwarding_a_message_and_a_transfer_by_the_users_pages
  PROPERTIES COST 40)
# Whole-program tests without a browser that take 20 s or more under the
# sanitizers: early in their queue too, after the browsers.
set_tests_properties(
  ivr_node_program.a_cell_phone_confirms_with_key_one
  ivr_node_program.the_attendant_rings_101_keyed_by_events_and_by_tones
  fax_program.four_fax_machines_at_once
  unanswered_call_program.the_caller_leaves_a_message_the_owner_hears
  wake_up_program.a_wake_up_due_while_the_phone_is_away_rings_once_it_registers
  web_forms_accounts_program.killed_during_import
  server_daemon.kills_during_a_large_first_start_leave_whole_files
  sip_flood_program.honest_phone_is_served_through_an_invite_flood
  phone_audio.both_sides_hear_each_other_relayed_and_transcoded
  phone_audio.an_srtp_caller_over_tls_and_a_plain_callee_hear_each_other
  call_signalling.a_key_pressed_on_one_phone_reaches_the_other_as_an_rfc4733_event
  record_delivery_program.collectors_down_for_the_first_calls_get_every_record_once
  capacity_program.every_leg_serves_calls_round_after_round
  sip_ports_program.ports_held_at_the_start_open_on_the_retry_and_the_others_stay
  PROPERTIES COST 35)
set_tests_properties(rtp_clock_test PROPERTIES PROCESSORS 2)
# The call load spends a minute waiting for the engine to give up the
# answers that the abandoning caller never acknowledges, with the processor
# nearly idle: it starts first of all. (A resource lock given here is added
# to the test's, never taken away: ctest keeps the locks as a set.)
set_tests_properties(call_load_program.legs_of_cancelled_and_abandoned_calls_are_released
  PROPERTIES COST 1000)

# The one browser test outside the web folders also waits for their queue,
# so that two browsers never share the machine: it holds both queues.
set_tests_properties(tls_program.tls12_for_browsers_openssl_phones_and_trunks_tls10_kept_for_sip
  PROPERTIES RESOURCE_LOCK web_program)

# Unit-test suites that take ten seconds or more (timers, a reference run).
set_tests_properties(
  resolver_live
  prompts
  web_server_web_auth
  connection_tls
  connection
  moh_live
  tcp
  server_timezone
  delivery_test
  web_server_dispatcher
  PROPERTIES COST 20)
# The hostile values are typed into every form and looked for on every page
# of three roles in one browser: longer than the default time-out on a
# loaded machine.
set_tests_properties(web_templates_hostile_values_program.no_script_runs_on_any_page_of_any_role
  PROPERTIES TIMEOUT 600)
