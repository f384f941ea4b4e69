// Domain export and import: a fixture domain with every kind of account,
// files and references; the archive as tar and xmllint read it; the import
// into a new domain with new ids, the same file bytes and re-pointed
// references; a second import; crafted archives.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "admin/install.h"
#include "apps/voicemail/install.h"
#include "apps/voicemail/messages.h"
#include "config/backup.h"
#include "config/domain_archive.h"
#include "config/schema.h"
#include "config/settings.h"
#include "config/tar_file.h"
#include "config_test_util.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "tests/fixtures/number_form_hooks.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace tables;
using testing_config::ctrl_lock;
using testing_config::logged;
using testing_config::read_bytes;
using testing_config::run_command;
using testing_config::s;
using testing_config::start_log_capture;
using testing_config::temp_workdir;

str d(int n) { return str_format("%d", str::arg_int(n)); }

int row(table& t, std::initializer_list<std::pair<char const*, str>> columns) {
  int const id = t.create_row(false);
  for (auto const& [c, v] : columns) t.set(id, c, v);
  t.write_row(id, false);
  return id;
}

void file(str const& path, std::string const& bytes) {
  ASSERT_TRUE(save_file(str(std::string_view(bytes)), path));
}

// An account with its type row; returns the users row id.
int account(int domain, char const* name, char const* type, table& t,
            std::initializer_list<std::pair<char const*, str>> columns, char const* display = "") {
  int const type_row = row(t, columns);
  int const user = users.create_row(false);
  int const alias = row(user_alias, {{"user", d(user)}, {"domain", d(domain)}, {"name", name}, {"display", display}});
  users.set(user, "alias", d(alias));
  users.set(user, "domain", d(domain));
  users.set(user, "type", type);
  users.set(user, "id", d(type_row));
  users.write_row(user, false);
  return user;
}

struct fixture_ids {
  int domain, ext, ext2, acd, att, ivr, coline, trunk, plan, entry, list, button, moh, location;
};

// The domain "source.example": two extensions (files, greetings, picture,
// messages, address book), an ACD, an attendant, an IVR node, a CO line,
// a trunk, a dial plan with an entry on the trunk and a button list with a
// button on the first extension.
fixture_ids make_fixture() {
  fixture_ids f{};
  f.domain = row(domains, {{"name", "source.example"}, {"email_cdr", "boss@source.example"}});
  row(domain_alias, {{"domain", d(f.domain)}, {"name", "source.example"}});
  row(domain_alias, {{"domain", d(f.domain)}, {"name", "alias.example"}});
  f.moh = row(mohs, {{"name", "Jazz"}, {"type", "file"}, {"file", "jazz.wav"}});
  f.location = row(locations, {{"name", "HQ"}, {"domain", d(f.domain)}});
  f.trunk = row(trunks, {{"name", "Carrier"}, {"domain", d(f.domain)}, {"uuid", "u-1"}, {"reg_pass", "secret"}});
  f.plan = row(dial_plan, {{"name", "Plan A"}, {"domain", d(f.domain)}});
  f.entry = row(dial_plan_entry, {{"id", d(f.plan)}, {"trunk", d(f.trunk)}, {"pattern", "*"}});
  f.list = row(button_lists, {{"name", "Desk"}, {"domain", d(f.domain)}});
  domains.set(f.domain, "default_dialplan", d(f.plan));
  domains.set(f.domain, "moh", d(f.moh));
  domains.set(f.domain, "default_location", d(f.location));
  domains.write_row(f.domain, false);
  row(adrbook, {{"domain", d(f.domain)}, {"name", "Domain Book"}, {"number", "100"}});

  f.ext = account(f.domain, "40", "extensions", extensions,
                  {{"password", "pw & <secret>"}, {"mb_pin", "1234"}, {"name_use", "true"},
                   {"personal_greetings", "1 2 3"}, {"profile", "0"},
                   {"picture", "http://{x-pre-http}/images/extensions-pic.bmp"}},
                  "Anna & Co");
  int const ext_row = users.get(f.ext, "id").to_int();
  extensions.set(ext_row, "profile", d(f.list));
  extensions.set(ext_row, "personal", personal_greeting_file(f.ext, "3"));
  extensions.write_row(ext_row, false);
  users.set(f.ext, "dial_plan", d(f.plan));
  users.set(f.ext, "location", d(f.location));
  users.write_row(f.ext, false);
  row(user_alias, {{"user", d(f.ext)}, {"domain", d(f.domain)}, {"name", "anna"}, {"display", "Anna"}});
  file(name_recording_file(f.ext), "name-recording");
  file(personal_greeting_file(f.ext, "2"), "greeting-two");
  file(personal_greeting_file(f.ext, "3"), "greeting-three");
  file("recordings/extensions-pic.bmp", "BM-picture");
  for (int i = 1; i <= 2; i++) {
    str const wav = str_format("recordings/m%d.wav", str::arg_int(i));
    file(wav, "message-" + std::to_string(i));
    row(messages, {{"user", d(f.ext)}, {"filename", wav}, {"from", "x"}});
  }
  row(adrbook, {{"domain", d(f.domain)}, {"user", d(f.ext)}, {"name", "Personal"}, {"number", "200"}});

  f.ext2 = account(f.domain, "41", "extensions", extensions, {{"profile", "0"}});

  f.acd = account(f.domain, "50", "acds", acds,
                  {{"wavfile0", "recordings/a0.wav"}, {"wavfile1", "recordings/a1.wav"},
                   {"wavfile2", "recordings/a2.wav"}, {"wavfile3", "recordings/missing.wav"},
                   {"moh", d(f.moh)}, {"usage", "busy"}});
  for (int i = 0; i < 3; i++) file(str_format("recordings/a%d.wav", str::arg_int(i)), "acd-" + std::to_string(i));
  f.att = account(f.domain, "60", "attendants", attendants,
                  {{"wavfile", "recordings/att.wav"}, {"wf1", "recordings/att1.wav"}});
  file("recordings/att.wav", "attendant");
  file("recordings/att1.wav", "attendant-1");
  f.ivr = account(f.domain, "70", "ivrnodes", ivrnodes, {{"wavfile", "audio_en/ivr.wav"}});
  file("audio_en/ivr.wav", "ivr-prompt");
  f.coline = account(f.domain, "80", "colines", colines, {{"trunk", d(f.trunk)}, {"leg", "9"}});
  f.button = row(buttons, {{"profile", d(f.list)}, {"user", d(f.ext)}, {"label", "Anna"}});
  return f;
}

class domain_archive : public ::testing::Test {
 protected:
  domain_archive() {
    EXPECT_EQ(mkdir("w", 0700), 0);
    EXPECT_EQ(chdir("w"), 0);
    start_log_capture();
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    declare_rates_table();
    declare_outbounds_table();
    // The import makes its accounts through administration, as the
    // program does.
    install_admin_hooks();
    install_apps_voicemail_hooks();
  }

  str export_of(int domain) {
    std::vector<str> pieces;
    EXPECT_TRUE(export_domain(domain, pieces));
    str out;
    for (str const& p : pieces) out += p;
    return out;
  }

  int new_domain(char const* name) { return row(domains, {{"name", name}}); }

  // The account of the domain with that name.
  int named(int domain, char const* name) { return find_domain_account(domain, name); }

  temp_workdir dir;
  ctrl_lock lock;
};

TEST_F(domain_archive, export_reads_as_tar_and_xml) {
  fixture_ids const f = make_fixture();
  str const archive = export_of(f.domain);
  std::ofstream("../domain.tar", std::ios::binary) << s(archive);
  EXPECT_EQ(run_command("tar -xOf ../domain.tar domain.xml | xmllint --noout -"), "");
  // Twelve files: the members come in byte order of their numbers.
  std::string const listing = run_command("tar -tf ../domain.tar");
  EXPECT_EQ(listing, "domain.xml\n1\n10\n11\n12\n2\n3\n4\n5\n6\n7\n8\n9\n");
  std::string const xml = run_command("tar -xOf ../domain.tar domain.xml");
  fs::remove("../domain.tar");
  // References by name, secrets in clear, escaping, files by number.
  for (char const* part : {"<default_dialplan>Plan A</default_dialplan>", "<moh>Jazz</moh>",
                           "<default_location>HQ</default_location>", "<alias>alias.example</alias>",
                           "<password>pw &amp; &lt;secret&gt;</password>", "<pd>Anna &amp; Co</pd>",
                           "<primary>40</primary>", "<alias>anna</alias><ad>Anna</ad>",
                           "<dial_plan>Plan A</dial_plan>", "<location>HQ</location>",
                           "<trunk>Carrier</trunk>", "<user>40</user>", "<profilename>Desk</profilename>"}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  }
  for (char const* gone : {"<uuid>", "<usage>", "<leg>", "wavfile3", "missing.wav", "recordings/"}) {
    EXPECT_EQ(xml.find(gone), std::string::npos) << gone;
  }
}

TEST_F(domain_archive, import_into_a_new_domain_and_again) {
  fixture_ids const f = make_fixture();
  str const archive = export_of(f.domain);
  int const target = new_domain("target.example");
  // An extension that was there before keeps its button list.
  int const old_list = row(button_lists, {{"name", "Old"}, {"domain", d(target)}});
  int const old = account(target, "99", "extensions", extensions, {{"profile", d(old_list)}, {"profilename", "Gone"}});
  int const users_before = users.size();

  import_domain(target, archive);
  EXPECT_EQ(s(domains.get(target, "name")), "target.example");
  EXPECT_EQ(users.size(), users_before + 6);
  int const ext = named(target, "40");
  ASSERT_NE(ext, 0);
  EXPECT_NE(ext, f.ext);
  EXPECT_EQ(named(target, "anna"), ext);
  int const ext_row = users.get(ext, "id").to_int();
  EXPECT_NE(ext_row, users.get(f.ext, "id").to_int());
  EXPECT_EQ(s(extensions.get(ext_row, "password")), "pw & <secret>");
  EXPECT_EQ(s(extensions.get(ext_row, "mb_pin")), "1234");
  // Files: the same bytes under the new ids.
  EXPECT_EQ(read_bytes(s(name_recording_file(ext))), "name-recording");
  EXPECT_EQ(s(extensions.get(ext_row, "personal_greetings")), "1 2");
  EXPECT_EQ(read_bytes(s(personal_greeting_file(ext, "1"))), "greeting-two");
  EXPECT_EQ(read_bytes(s(personal_greeting_file(ext, "2"))), "greeting-three");
  EXPECT_EQ(extensions.get(ext_row, "personal"), personal_greeting_file(ext, "2"));
  EXPECT_EQ(s(extensions.get(ext_row, "picture")),
            "http://{x-pre-http}/images/extensions" + std::to_string(ext) + ".bmp");
  EXPECT_EQ(read_bytes("recordings/extensions" + std::to_string(ext) + ".bmp"), "BM-picture");
  auto const messages_of = messages.search("user", d(ext), 10, 0, false);
  ASSERT_EQ(messages_of.size(), 2u);
  int n = 1;
  for (int m : messages_of) {
    EXPECT_EQ(messages.get(m, "filename"), str_format("recordings/msg%d.wav", str::arg_int(m)));
    EXPECT_EQ(read_bytes(s(messages.get(m, "filename"))), "message-" + std::to_string(n++));
  }
  int const acd = named(target, "50");
  int const acd_row = users.get(acd, "id").to_int();
  EXPECT_EQ(s(acds.get(acd_row, "wavfile1")), "recordings/acd1_" + std::to_string(acd) + ".wav");
  EXPECT_EQ(read_bytes(s(acds.get(acd_row, "wavfile1"))), "acd-1");
  EXPECT_EQ(acds.get(acd_row, "moh"), d(f.moh));
  int const ivr = named(target, "70");
  EXPECT_EQ(read_bytes(s(ivrnodes.get(users.get(ivr, "id").to_int(), "wavfile"))), "ivr-prompt");
  int const att = named(target, "60");
  EXPECT_EQ(read_bytes(s(attendants.get(users.get(att, "id").to_int(), "wf1"))), "attendant-1");
  // References re-pointed to the new rows.
  int const trunk = trunks.find2("domain", d(target), "name", "Carrier");
  int const plan = dial_plan.find2("domain", d(target), "name", "Plan A");
  int const list = button_lists.find2("domain", d(target), "name", "Desk");
  ASSERT_NE(trunk, 0);
  ASSERT_NE(plan, 0);
  ASSERT_NE(list, 0);
  EXPECT_EQ(s(trunks.get(trunk, "reg_pass")), "secret");
  int const entry = dial_plan_entry.find("id", d(plan));
  EXPECT_EQ(dial_plan_entry.get(entry, "trunk"), d(trunk));
  int const button = buttons.find("profile", d(list));
  EXPECT_EQ(buttons.get(button, "user"), d(ext));
  int const coline = named(target, "80");
  EXPECT_EQ(colines.get(users.get(coline, "id").to_int(), "trunk"), d(trunk));
  EXPECT_TRUE(colines.get(users.get(coline, "id").to_int(), "leg").empty());
  EXPECT_EQ(users.get(ext, "dial_plan"), d(plan));
  EXPECT_EQ(extensions.get(ext_row, "profile"), d(list));
  EXPECT_EQ(domains.get(target, "default_dialplan"), d(plan));
  EXPECT_EQ(domains.get(target, "moh"), d(f.moh));
  EXPECT_EQ(extensions.get(users.get(old, "id").to_int(), "profile"), d(old_list));
  // Nothing of the source domain changed hands.
  EXPECT_EQ(named(f.domain, "40"), f.ext);
  EXPECT_EQ(dial_plan_entry.get(f.entry, "trunk"), d(f.trunk));

  // A second import refuses every account and copies the rest again.
  int const users_after = users.size();
  int const trunks_after = trunks.size();
  import_domain(target, archive);
  EXPECT_EQ(users.size(), users_after);
  EXPECT_TRUE(logged("Create User: The name 40 is already in use"));
  EXPECT_EQ(trunks.size(), trunks_after + 1);
}

TEST_F(domain_archive, crafted_archives_stay_inside_the_domain) {
  fixture_ids const f = make_fixture();
  int const target = new_domain("target.example");
  std::vector<int> other_rows;
  auto rows_of = [](table& t) {
    std::map<int, std::map<str, str>> out;
    for (int id = t.first_id(); id != 0; id = t.next_id(id)) t.get_row(id, out[id]);
    return out;
  };
  auto const users_before = rows_of(users);
  auto const messages_before = rows_of(messages);
  auto const entries_before = rows_of(dial_plan_entry);
  auto const buttons_before = rows_of(buttons);
  auto const adrbook_before = rows_of(adrbook);
  str const settings_before = load_file(settings_file_name, 1);
  str const xml = str_format(
      "<?xml version=\"1.0\"?>\r\n<domain>"
      "<users><type>extensions</type><domain>%d</domain><id>%d</id><alias>999</alias><primary>crafted</primary>"
      "<body><name_use>../pbx.xml</name_use><picture>../pbx.xml</picture>"
      "<messages><user>%d</user><filename>../pbx.xml</filename></messages>"
      "<adrbook><user>%d</user><domain>%d</domain><name>x</name></adrbook></body></users>"
      "<users><type>acds</type><primary>crafted-acd</primary><body><wavfile0>../pbx.xml</wavfile0>"
      "<wavfile1>recordings/m1.wav</wavfile1><wavfile2>7</wavfile2></body></users>"
      "<trunks><name>T</name><domain>%d</domain></trunks>"
      "<adrbook><user>%d</user><domain>%d</domain><name>y</name></adrbook>"
      "<dial_plan><name>P</name><domain>%d</domain><dial_plan_entry><id>%d</id><pattern>1</pattern></dial_plan_entry></dial_plan>"
      "<button_list><name>B</name><domain>%d</domain><buttons><profile>%d</profile><user>40</user></buttons></button_list>"
      "</domain>",
      str::arg_int(f.domain), str::arg_int(users.get(f.ext, "id").to_int()), str::arg_int(f.ext),
      str::arg_int(f.ext), str::arg_int(f.domain), str::arg_int(f.domain), str::arg_int(f.ext),
      str::arg_int(f.domain), str::arg_int(f.domain), str::arg_int(f.plan), str::arg_int(f.domain),
      str::arg_int(f.list));
  tar_file tar;
  ASSERT_TRUE(tar.add_file("domain.xml", xml));
  ASSERT_TRUE(tar.add_file("../pbx.xml", "member named like the settings file"));
  std::vector<str> pieces;
  ASSERT_TRUE(tar.finish(pieces));
  str archive;
  for (str const& p : pieces) archive += p;
  import_domain(target, archive);

  // Rows of the source domain are as they were.
  auto const users_after = rows_of(users);
  for (auto const& [id, r] : users_before) EXPECT_EQ(users_after.at(id), r) << "users " << id;
  for (auto const& [id, r] : messages_before) EXPECT_EQ(rows_of(messages).at(id), r);
  for (auto const& [id, r] : entries_before) EXPECT_EQ(rows_of(dial_plan_entry).at(id), r);
  for (auto const& [id, r] : buttons_before) EXPECT_EQ(rows_of(buttons).at(id), r);
  for (auto const& [id, r] : adrbook_before) EXPECT_EQ(rows_of(adrbook).at(id), r);
  EXPECT_EQ(load_file(settings_file_name, 1), settings_before);
  EXPECT_FALSE(fs::exists("../pbx.xml"));
  // The new rows belong to the target domain.
  int const crafted = named(target, "crafted");
  ASSERT_NE(crafted, 0);
  EXPECT_EQ(users.get(crafted, "domain"), d(target));
  EXPECT_NE(users.get(crafted, "id"), users.get(f.ext, "id"));
  // Member names are only keys: the member "../pbx.xml" lands in files
  // this system names.
  int const crafted_ext = users.get(crafted, "id").to_int();
  EXPECT_EQ(s(extensions.get(crafted_ext, "picture")),
            "http://{x-pre-http}/images/extensions" + std::to_string(crafted) + ".bmp");
  EXPECT_EQ(s(extensions.get(crafted_ext, "name_use")), "true");
  auto const crafted_messages = messages.search("user", d(crafted), 10, 0, false);
  ASSERT_EQ(crafted_messages.size(), 1u);
  int const m = *crafted_messages.begin();
  EXPECT_EQ(messages.get(m, "filename"), str_format("recordings/msg%d.wav", str::arg_int(m)));
  EXPECT_EQ(read_bytes(s(messages.get(m, "filename"))), "member named like the settings file");
  EXPECT_EQ(trunks.get(trunks.find("name", "T"), "domain"), d(target));
  EXPECT_EQ(dial_plan.get(dial_plan.find("name", "P"), "domain"), d(target));
  int const plan = dial_plan.find("name", "P");
  EXPECT_EQ(dial_plan_entry.get(dial_plan_entry.find("pattern", "1"), "id"), d(plan));
  int const list = button_lists.find("name", "B");
  EXPECT_EQ(button_lists.get(list, "domain"), d(target));
  int const button = buttons.find("profile", d(list));
  ASSERT_NE(button, 0);
  EXPECT_TRUE(buttons.get(button, "user").empty());  // "40" is no account of the target
  int const acd = named(target, "crafted-acd");
  int const acd_row = users.get(acd, "id").to_int();
  EXPECT_EQ(s(acds.get(acd_row, "wavfile0")), "recordings/acd0_" + std::to_string(acd) + ".wav");
  // A file name that is no member is not kept (it would let the archive
  // choose a file of this system); a member number would be.
  EXPECT_TRUE(acds.get(acd_row, "wavfile1").empty());
  EXPECT_EQ(s(acds.get(acd_row, "wavfile2")), "7");
}

TEST_F(domain_archive, archive_without_document_and_broken_archives) {
  fixture_ids const f = make_fixture();
  int const target = new_domain("target.example");
  int const before = users.size();
  import_domain(target, str("not a tar at all, not even close to one block of 512 bytes"));
  EXPECT_TRUE(logged("Configuration: This is not a tar file"));
  EXPECT_EQ(users.size(), before);
  std::map<str, str> members;
  EXPECT_FALSE(read_tar_members(str(std::string(512, '\0') + std::string(10, 'x')), members));
  // A folder member is not read.
  tar_file tar;
  ASSERT_TRUE(tar.add_file("a", "1"));
  ASSERT_TRUE(tar.add_directory("dir"));
  std::vector<str> pieces;
  ASSERT_TRUE(tar.finish(pieces));
  str archive;
  for (str const& p : pieces) archive += p;
  members.clear();
  EXPECT_FALSE(read_tar_members(archive, members));
  EXPECT_TRUE(logged("Configuration: Cannot read tar file dir/"));
  EXPECT_EQ(members.size(), 1u);
  EXPECT_EQ(domains.get(f.domain, "name"), "source.example");
}

}  // namespace
}  // namespace vantrel
