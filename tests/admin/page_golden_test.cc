// The list pages' fragments against the stored ones in
// tests/data/admin/pages/, one per command and case; each stored HTML
// fragment must read cleanly with `xmllint --html` (inside a table), each
// XML one with `xmllint`, each JSON one with python3's json. Set
// VANTREL_WRITE_GOLDEN=1 to write the files anew (then read the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "admin/install.h"
#include "admin/pages/account_page_data.h"
#include "admin/pages/audio_lists.h"
#include "admin/pages/call_lists.h"
#include "admin/pages/domain_lists.h"
#include "admin/pages/recording_lists.h"
#include "config/schema.h"
#include "config/settings.h"
#include "server/timezone.h"
#include "tests/admin/admin_test_util.h"
#include "tests/admin/page_lists_util.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_admin::session_of;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::set_ext;

std::string pieces_text(std::vector<str> const& pieces) {
  std::string out;
  for (str const& p : pieces) out += s(p);
  return out;
}

// One stored fragment: its file name and how to make it from fresh tables.
struct golden_case {
  char const* file;
  std::function<std::string()> make;
};

// Two domains, their accounts, trunks, records and calls.
struct golden_world {
  int d = 0, other = 0, ext = 0, ext2 = 0, group = 0, room = 0;
};

golden_world two_domains() {
  golden_world w;
  w.d = make_domain("pbx.example");
  w.other = make_domain("b.example");
  w.ext = make_account(w.d, "100");
  w.ext2 = make_account(w.d, "101");
  make_account(w.other, "200");
  tables::extensions.set(tables::users.get(w.ext, "id").to_int(), "first_name", "Ann", true);
  return w;
}

std::vector<golden_case> golden_cases() {
  return {
      // Domains and registrations.
      {"domain_list_one_domain.html",
       [] {
         make_domain("pbx.example");
         return s(domain_list_rows("dom.htm", "edit.htm"));
       }},
      {"domain_other_name_list_one_domain.html",
       [] { return s(other_domains_select(make_domain("pbx.example"), "dom.htm")); }},
      {"domain_other_name_list_two_domains.html",
       [] {
         golden_world const w = two_domains();
         return s(other_domains_select(w.d, "dom.htm"));
       }},
      {"domain_list_three_names.html",
       [] {
         golden_world const w = two_domains();
         testing_pages::add_domain_alias(w.d, "alt.example");
         testing_pages::add_domain_alias(w.d, "0.example");
         testing_pages::add_registration(w.d, w.ext, "", true);
         return s(domain_list_rows("dom.htm", "edit.htm"));
       }},
      {"json_domains.json",
       [] {
         golden_world const w = two_domains();
         testing_pages::add_domain_alias(w.d, "alt.example");
         tables::users.set(w.ext2, "disabled", "true", true);
         return s(domains_json());
       }},
      {"json_user_list_all.json",
       [] {
         golden_world const w = two_domains();
         make_account(w.d, "q", "acds");
         return s(account_list_json(w.d, "all"));
       }},
      {"json_user_list_extensions.json",
       [] {
         ctrl_write_registry(setting::password_policy, "medium", false);
         golden_world const w = two_domains();
         set_ext(w.ext, "password", "1234");
         set_ext(w.ext, "mb_pin", "1111");
         set_ext(w.ext, "pnp_open", "0000000000000001");  // long past
         set_ext(w.ext, "mac", "0004f2aabbcc");
         set_ext(w.ext, "dnd", "true");
         set_ext(w.ext2, "password", "Xk9#mQ2$vL7!pR4&");
         set_ext(w.ext2, "web_pass", "Xk9#mQ2$vL7!pR4&");
         set_ext(w.ext2, "cfa", "\"<b>\"\n");
         testing_pages::add_registration(w.d, w.ext2, "", false);
         return s(account_list_json(w.d, "extensions"));
       }},
      {"list_registrations_no_start.json",
       [] {
         golden_world const w = two_domains();
         int const r = testing_pages::add_registration(w.d, w.ext, "", false);
         tables::registrations.set(r, "user_agent", "<script>alert(1)</script>", true);
         std::vector<str> out;
         domain_registrations_json(w.d, out);
         return pieces_text(out);
       }},
      {"reg_list.html",
       [] {
         golden_world const w = two_domains();
         testing_pages::add_registration(w.d, w.ext, "", false);
         int const r = testing_pages::add_registration(w.d, w.ext2, "dialog", false);
         tables::registrations.set(r, "adr", "", true);
         tables::registrations.set(r, "user_agent", "<script>alert(1)</script>", true);
         return s(registration_rows());
       }},
      // Call lists.
      {"missed_only.html",
       [] {
         golden_world const w = two_domains();
         testing_pages::add_extension_record(w.ext, 1772913900, true);
         testing_pages::add_extension_record(w.ext, 1772914000, true);
         return s(ext_call_log(w.ext, call_log_kind::missed));
       }},
      {"allcalls_only_missed.html",
       [] {
         golden_world const w = two_domains();
         testing_pages::add_extension_record(w.ext, 1772913900, true);
         return s(ext_call_log(w.ext, call_log_kind::others));
       }},
      {"allcalls_newest_30_missed.html",
       [] {
         golden_world const w = two_domains();
         for (int i = 0; i < 10; i++) testing_pages::add_extension_record(w.ext, 1772920000 + i, false);
         for (int i = 0; i < 30; i++) testing_pages::add_extension_record(w.ext, 1772930000 + i, true);
         return s(ext_call_log(w.ext, call_log_kind::others));
       }},
      {"allcalls_no_connect.html",
       [] {
         golden_world const w = two_domains();
         testing_pages::add_extension_record(w.ext, 1772913900, false);
         int const r = testing_pages::add_extension_record(w.ext, 1772914000, false);
         tables::cdre.set(r, "c", "", true);
         return s(ext_call_log(w.ext, call_log_kind::others));
       }},
      {"call_history_system.html",
       [] {
         golden_world const w = two_domains();
         int const trunk = testing_rows::make_trunk(w.d, "Carrier A");
         int const r = testing_pages::add_trunk_record(w.d, "in-1");
         tables::cdrt.set(r, "i", decimal(trunk), true);
         testing_pages::add_trunk_record(w.other, "in-2");
         return s(trunk_call_history_rows(session_of(session::administrator, w.d), false, 0, 30));
       }},
      {"call_history_domain.html",
       [] {
         golden_world const w = two_domains();
         testing_pages::add_trunk_record(w.d, "in-1");
         testing_pages::add_trunk_record(w.other, "in-2");
         int const out = testing_pages::add_trunk_record(w.d, "out-1");
         tables::cdrt.set(out, "o", "out");
         tables::cdrt.set(out, "f", "\"Ann\" <sip:100@pbx.example>");
         tables::cdrt.set(out, "t", "<sip:+15550100@carrier.example>", true);
         return s(trunk_call_history_rows(session_of(session::domain, w.d), true, w.d, 30));
       }},
      {"call_history_x.html",
       [] {
         golden_world const w = two_domains();
         int const r = testing_pages::add_trunk_record(w.d, "in-1");
         tables::cdrt.set(r, "x", "fwd", true);
         return s(trunk_call_history_rows(session_of(session::domain, w.d), true, w.d, 30));
       }},
      {"call_list_links.html",
       [] {
         golden_world const w = two_domains();
         int const c = testing_pages::add_call(w.d, "\"\\\"><img src=x onerror=alert(1)>\" <sip:+15550100@carrier.example>",
                                               "<sip:100@pbx.example>");
         tables::cobjs.set(c, "ia", decimal(w.ext), true);
         testing_pages::add_call(w.d, "<sip:101@pbx.example>", "<sip:100@pbx.example>");
         return s(active_call_rows(session_of(session::domain, w.d), true, "dom_calls.htm", w.d));
       }},
      {"conf_status_no_moderator.html",
       [] {
         golden_world const w = two_domains();
         int const room = make_account(w.d, "conf", "conferences");
         tables::domains.set(w.d, "lang_web", "de", true);
         int const r = tables::schedules.create_row(false);
         tables::schedules.set(r, "id", decimal(room));
         tables::schedules.set(r, "name", "Weekly <sync>");
         tables::schedules.set(r, "start", "1772913900");
         tables::schedules.set(r, "end", "1772917500");
         tables::schedules.set(r, "status", "pending");
         tables::schedules.set(r, "record", "true", true);
         return s(conference_schedule_rows(w.d, room));
       }},
      {"list_outbounds_unknown_table.html",
       [] {
         golden_world const w = two_domains();
         int const r = tables::outbounds.create_row(false);
         tables::outbounds.set(r, "user", decimal(w.ext), true);
         return s(outbound_list_rows("nosuchtable", w.ext, w.d));
       }},
      // Recordings, messages, direct numbers and templates.
      {"cdr_file.csv",
       [] {
         ctrl_write_registry(setting::cdr_field_seperator, ";", false);
         std::string out;
         for (int i = 0; i < 2; i++) {
           if (!append_cdr_to_file("cdr/a.csv", str_format("pbx.example;c%d\r\n", str::arg_int(i))))
             return std::string("append failed");
         }
         std::ofstream("cdr/empty.csv").close();
         if (!append_cdr_to_file("cdr/empty.csv", "pbx.example;c3\r\n")) return std::string("failed");
         return testing_config::read_bytes("cdr/a.csv") + testing_config::read_bytes("cdr/empty.csv");
       }},
      {"domain_part_of_address.txt",
       [] {
         make_domain("pbx.example");
         std::string out;
         for (char const* text : {"a@b.example", "a@@b.example", "a", ""})
           out += std::string(text) + " -> " + s(domain_part_of_address(text)) + "\n";
         testing_pages::add_domain_alias(1, "alt.example");
         out += "a (two names) -> " + s(domain_part_of_address("a")) + "\n";
         return out;
       }},
      {"list_recordings_no_count.json",
       [] {
         golden_world const w = two_domains();
         testing_pages::add_recording(w.d, "c1", 0, w.ext);
         testing_pages::add_call_record(w.d, "c1");
         std::vector<str> out;
         recordings_json(w.ext, 0, out);
         return pieces_text(out);
       }},
      {"list_recordings_playrec.json",
       [] {
         golden_world const w = two_domains();
         int const group = make_account(w.d, "q", "acds");
         int const other_group = make_account(w.d, "r", "acds");
         set_ext(w.ext, "playrec", "q");
         testing_pages::add_recording(w.d, "c1", 0, w.ext);
         testing_pages::add_recording(w.d, "c2", group, 0);
         testing_pages::add_recording(w.d, "c3", other_group, w.ext2);
         for (char const* cid : {"c1", "c2", "c3"}) testing_pages::add_call_record(w.d, cid);
         std::vector<str> out;
         recordings_json(w.ext, 10, out);
         return pieces_text(out);
       }},
      {"json_messages.json",
       [] {
         golden_world const w = two_domains();
         int const m = tables::messages.create_row(false);
         tables::messages.set(m, "user", decimal(w.ext));
         tables::messages.set(m, "from", "\"A\\\" <sip:1@x>");
         tables::messages.set(m, "duration", "12");
         tables::messages.set(m, "new", "true", true);
         std::vector<str> out;
         messages_json(w.ext, out);
         return pieces_text(out);
       }},
      {"did_list.html",
       [] {
         golden_world const w = two_domains();
         make_account(w.d, "+4930123");
         make_account(w.d, "123456");
         make_account(w.other, "+1555012");
         return s(did_rows());
       }},
      {"custom_templates_list_none.html",
       [] { return s(custom_template_rows(true, false, make_domain("pbx.example"), 0, "en")); }},
      {"custom_templates_list.html",
       [] {
         int const d = make_domain("pbx.example");
         int const p = tables::webpages.create_row(false);
         tables::webpages.set(p, "name", "a');alert(1);('.htm");
         tables::webpages.set(p, "domain", decimal(d));
         tables::webpages.set(p, "timestamp", "2026-03-07 21:05", true);
         return s(custom_template_rows(true, false, d, 0, "en"));
       }},
      // Music on hold and audio files.
      {"moh_list.html",
       [] {
         int const d = make_domain("pbx.example");
         for (int i = 1; i <= 12; i++) {
           int const m = tables::mohs.create_row(false);
           tables::mohs.set(m, "name", i == 3 || i == 12 ? "Jazz" : "Other");
           tables::mohs.set(m, "type", "file");
           tables::mohs.set(m, "file", i == 12 ? "a\"b<c.wav" : "m.wav", true);
         }
         tables::mohs.set(12, "domain", decimal(d), true);
         return s(moh_rows(session_of(session::administrator, d), "moh.htm"));
       }},
      {"audio_list.html",
       [] {
         int const d = make_domain("pbx.example");
         int const f = tables::audiofiles.create_row(false);
         tables::audiofiles.set(f, "name", "a.wav");
         tables::audiofiles.set(f, "atype", "true");
         tables::audiofiles.set(f, "desc", "Welcome & <b>hello</b>");
         tables::audiofiles.set(f, "date", "2026-03-07");
         tables::audiofiles.set(f, "who", "admin");
         int const g = tables::audiofiles.create_row(false);
         tables::audiofiles.set(g, "name", "b.wav");
         tables::audiofiles.set(g, "domain", decimal(d), true);
         return s(audio_file_rows(session_of(session::administrator, d), "audio.htm"));
       }},
      {"moh_form_after_newmoh.txt",
       [] {
         session sess = session_of(session::administrator, make_domain("pbx.example"));
         int const m = tables::mohs.create_row(false);
         tables::mohs.set(m, "name", "Jazz", true);
         load_moh_vars(sess, m);
         load_moh_vars(sess, 0);
         std::string out;
         for (auto const& [name, value] : sess.variables) out += s(name) + "=" + s(value) + "\n";
         return out;
       }},
      // Phones, pictures and the calls as XML.
      {"mac_list.html",
       [] {
         golden_world const w = two_domains();
         set_ext(w.ext, "mac", "0004f2aabbcc");
         int const hunt = make_account(w.d, "h", "hunts");
         tables::hunts.set(tables::users.get(hunt, "id").to_int(), "mac", "0004f2000001", true);
         return s(mac_rows(w.d));
       }},
      {"account_picture_two_tokens.html",
       [] {
         golden_world const w = two_domains();
         set_ext(w.ext, "picture", "{x-pre-http}/pic/{x-pre-http}&x=\"1\".png");
         return s(account_picture_img("http://192.0.2.1", w.ext));
       }},
      {"call_list_xml_two_legs.xml",
       [] {
         golden_world const w = two_domains();
         int const a = testing_rows::make_trunk(w.d, "A");
         int const b = testing_rows::make_trunk(w.d, "B");
         int const c = testing_pages::add_call(w.d, "\" &amp\" <sip:+15550100@carrier.example>",
                                               "<sip:100@pbx.example>");
         tables::cobjs.set(c, "ia", decimal(w.ext), true);
         testing_pages::add_leg(c, a, "PCMU/8000");
         testing_pages::add_leg(c, b, "G729/8000");
         return s(call_list_xml(true, w.d));
       }},
      {"call_list_xml_no_calls.xml", [] { return s(call_list_xml(false, 0)); }},
  };
}

bool ends_with(std::string const& text, std::string const& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(admin_page_golden, fragments_match_and_parse) {
  bool const update = std::getenv("VANTREL_WRITE_GOLDEN") != nullptr;
  std::string const folder = std::string(VANTREL_TEST_DATA) + "/admin/pages/";
  testing_config::temp_workdir checks;
  std::string html_files, xml_files, json_files;
  int n = 0;
  for (golden_case const& c : golden_cases()) {
    std::string made;
    {
      set_setting_defaults();
      load_timezone_list(str(builtin_timezones_xml));
      testing_config::temp_workdir dir;
      testing_config::ctrl_lock lock;
      declare_tables();
      testing_pages::declare_late_tables();
      install_admin_hooks();
      testing_pages::install_dictionary();
      made = c.make();
      testing_pages::remove_dictionary();
    }
    std::string const path = folder + c.file;
    if (update) std::ofstream(path, std::ios::binary) << made;
    EXPECT_EQ(made, testing_config::read_bytes(path)) << c.file;
    std::string const check = checks.path + "/" + std::to_string(n++);
    std::string const file = std::string(c.file);
    if (ends_with(file, ".html")) {
      std::ofstream(check + ".html", std::ios::binary) << "<table>" << made << "</table>";
      html_files += " " + check + ".html";
    } else if (ends_with(file, ".xml")) {
      xml_files += " " + path;
    } else if (ends_with(file, ".json")) {
      json_files += " " + path;
    }
  }
  if (system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xmllint";
  EXPECT_EQ(testing_config::run_command("xmllint --html --noout" + html_files), "");
  EXPECT_EQ(testing_config::run_command("xmllint --noout" + xml_files), "");
  EXPECT_EQ(testing_config::run_command(
                "python3 -c 'import json,sys\nfor p in sys.argv[1:]: json.load(open(p))'" +
                json_files),
            "");
}

}  // namespace
}  // namespace vantrel
