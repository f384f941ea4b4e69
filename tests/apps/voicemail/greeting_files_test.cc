// Greetings, name, ringback and picture of an extension on the web pages:
// the template paths and links, playback, deletion and the upload form.

#include "apps/voicemail/greeting_files.h"

#include "apps/voicemail/messages.h"
#include "media/files/wav.h"
#include "tests/apps/voicemail/mailbox_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

class greeting_files_test : public mailbox_test {
 protected:
  std::string setting(char const* name) {
    return s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, owner, str(name)));
  }
  static str wav() { return wav_header(wav_code_pcm, 0); }
  std::string greeting(char const* n) { return s(personal_greeting_file(owner, n)); }
};

TEST_F(greeting_files_test, upload_choose_and_delete) {
  struct step {
    char const* what;
    char const* action;  // "edit" or "delete"
    char const* field;
    char const* value;   // "wav" for WAV data
    char const* greetings_before;
    char const* personal_before;
    char const* greetings_after;
    std::string personal_after;
  };
  std::string const one = greeting("1");
  std::string const three = greeting("3");
  step const steps[] = {
      {"upload 3 to '1'", "edit", "personal3", "wav", "1", "x", "1 3", "x"},
      {"upload 1 again", "edit", "personal1", "wav", "1 3", "x", "1 3", "x"},
      {"upload into an empty list", "edit", "personal2", "wav", "", "x", " 2", "x"},
      {"upload with blanks", "edit", "personal 4 ", "wav", "1", "x", "1 4", "x"},
      {"not WAV", "edit", "personal5", "hello", "1", "x", "1", "x"},
      {"empty", "edit", "personal5", "", "1", "x", "1", "x"},
      {"delete 1 of '3 1'", "delete", "personal1", "", "3 1", three.c_str(), "3", ""},
      {"delete drops duplicates", "delete", "personal2", "", "3 1 3", "x", "1 3", ""},
      {"choose unrecorded 2", "edit", "greeting", "2", "1 3", "x", "1 3", "x"},
      {"choose 3", "edit", "greeting", "3", "1 3", "x", "1 3", three},
      {"choose 6", "edit", "greeting", "6", "1 3", "x", "1 3", "x"},
      {"choose 0", "edit", "greeting", "0", "1 3", "x", "1 3", ""},
      {"choose 9", "edit", "greeting", "9", "1 3", "x", "1 3", ""},
      {"other field", "edit", "email", "wav", "1", "x", "1", "x"},
      {"other name", "delete", "voicemail", "", "1", "x", "1", "x"},
  };
  for (step const& t : steps) {
    SCOPED_TRACE(t.what);
    ext(owner, "personal_greetings", t.greetings_before);
    ext(owner, "personal", t.personal_before);
    str const value = std::string(t.value) == "wav" ? wav() : str(t.value);
    if (std::string(t.action) == "edit") edit_greeting_files(owner, t.field, value);
    else delete_greeting_file(owner, t.field);
    EXPECT_EQ(setting("personal_greetings"), t.greetings_after);
    EXPECT_EQ(setting("personal"), t.personal_after);
  }
  EXPECT_EQ(s(load_file(str(three.c_str()))), s(wav()));
  EXPECT_FALSE(file_exists(str(greeting("5").c_str())));
  // "greeting" 0 and 9 also set whether the name is said.
  edit_greeting_files(owner, "greeting", "0");
  EXPECT_EQ(setting("name_use"), "true");
  edit_greeting_files(owner, "greeting", "9");
  EXPECT_EQ(setting("name_use"), "false");
}

TEST_F(greeting_files_test, name_and_ringback) {
  edit_greeting_files(owner, "name", wav());
  EXPECT_EQ(setting("name_use"), "true");
  EXPECT_TRUE(file_exists(name_recording_file(owner)));
  edit_greeting_files(owner, "ringback", wav());
  EXPECT_EQ(s(tables::users.get(owner, "rf")), s(ringback_recording_file(owner)));
  EXPECT_EQ(s(greeting_file_content(owner, "ringback")), s(wav()));
  delete_greeting_file(owner, "name");
  delete_greeting_file(owner, "ringback");
  EXPECT_EQ(setting("name_use"), "false");
  EXPECT_FALSE(file_exists(name_recording_file(owner)));
  EXPECT_FALSE(file_exists(ringback_recording_file(owner)));
  EXPECT_EQ(s(tables::users.get(owner, "rf")), "");
}

TEST_F(greeting_files_test, template_paths_links_and_playback) {
  ext(owner, "personal_greetings", "1");
  ASSERT_TRUE(save_file(wav(), str(greeting("1").c_str())));
  ASSERT_TRUE(save_file(wav(), str(greeting("4").c_str())));  // on disk, not listed
  // Listed greeting: path and links.
  EXPECT_EQ(s(ssi_wavfile(owner, "personal1", "ext.htm")), greeting("1"));
  EXPECT_EQ(s(ssi_wavlink(owner, "personal1", "ext.htm")),
            "<a href=\"playback.wav?file=personal1\" class=\"cText\" target=\"_blank\">"
            "<img src=\"img/speaker.png\"/></a><a href=\"ext.htm?deletewav=true&file=personal1\" "
            "onclick=\"return confirm_delete();\"><img src=\"img/delete.gif\" /></a>");
  // Not listed: no path nor link, but playback still returns it.
  EXPECT_EQ(s(ssi_wavfile(owner, "personal4", "ext.htm")), "");
  EXPECT_EQ(s(ssi_wavlink(owner, "personal4", "ext.htm")), "");
  EXPECT_EQ(s(greeting_file_content(owner, "personal4")), s(wav()));
  // Listed but no file; names that are no recording.
  ext(owner, "personal_greetings", "1 2");
  for (char const* name : {"personal2", "picture", "../pbx.xml", ""}) {
    EXPECT_EQ(s(ssi_wavfile(owner, name, "ext.htm")), "") << name;
    EXPECT_EQ(s(greeting_file_content(owner, name)), "") << name;
  }
  // A page name that breaks out of the attribute is escaped.
  std::string const link = s(ssi_wavlink(owner, "personal1", "\"><script>x</script>"));
  EXPECT_EQ(link.find("<script>"), std::string::npos) << link;
  EXPECT_NE(link.find("&#34;&#62;&#60;script&#62;"), std::string::npos) << link;
}

TEST_F(greeting_files_test, picture) {
  ASSERT_TRUE(save_file("GIF89a", "recordings/me.gif"));
  ext(owner, "picture", "http://{x-pre-http}/images/me.gif");
  EXPECT_EQ(s(picture_file(owner)), "recordings/me.gif");
  EXPECT_EQ(s(ssi_picfile(owner, "picture", "ext.htm")), "recordings/me.gif");
  EXPECT_EQ(s(ssi_picfile(owner, "name", "ext.htm")), "");
  EXPECT_EQ(s(ssi_piclink(owner, "picture", "ext.htm")),
            "<a href=\"ext.htm?deletepic=true&file=picture\" onclick=\"return confirm_delete();\">"
            "<img src=\"img/delete.gif\" /></a>");
  delete_greeting_file(owner, "picture");
  EXPECT_FALSE(file_exists("recordings/me.gif"));
  EXPECT_EQ(setting("picture"), "");
  // Values that do not name a bare file under recordings/: no file, and
  // deleting removes nothing but clears the setting.
  ASSERT_TRUE(save_file("<pbx/>", "pbx.xml"));
  ASSERT_TRUE(save_file("GIF89a", "recordings/me.gif"));
  for (char const* value : {"http://{x-pre-http}/images/../../pbx.xml", "http://{x-pre-http}/images/../pbx.xml",
                            "http://{x-pre-http}/images/sub/me.gif", "http://{x-pre-http}/images/",
                            "http://example.com/me.gif", "me.gif"}) {
    SCOPED_TRACE(value);
    ext(owner, "picture", value);
    EXPECT_EQ(s(picture_file(owner)), "");
    EXPECT_EQ(s(ssi_picfile(owner, "picture", "ext.htm")), "");
    EXPECT_EQ(s(ssi_piclink(owner, "picture", "ext.htm")), "");
    delete_greeting_file(owner, "picture");
    EXPECT_EQ(setting("picture"), "");
  }
  EXPECT_TRUE(file_exists("pbx.xml"));
  EXPECT_TRUE(file_exists("recordings/me.gif"));
}

TEST_F(greeting_files_test, accounts_that_are_no_extension) {
  int const queue = testing_rows::make_account(domain, "400", "acds");
  ASSERT_TRUE(save_file(wav(), personal_greeting_file(queue, "1")));
  ASSERT_TRUE(save_file(wav(), name_recording_file(queue)));
  for (char const* name : {"personal1", "name", "ringback", "picture"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s(ssi_wavfile(queue, name, "p.htm")), "");
    EXPECT_EQ(s(ssi_wavlink(queue, name, "p.htm")), "");
    EXPECT_EQ(s(ssi_picfile(queue, name, "p.htm")), "");
    EXPECT_EQ(s(ssi_piclink(queue, name, "p.htm")), "");
    EXPECT_EQ(s(greeting_file_content(queue, name)), "");
    delete_greeting_file(queue, name);
    edit_greeting_files(queue, name, wav());
  }
  EXPECT_TRUE(file_exists(name_recording_file(queue)));
  EXPECT_TRUE(file_exists(personal_greeting_file(queue, "1")));
  EXPECT_EQ(s(tables::users.get(queue, "rf")), "");
}

}  // namespace
}  // namespace vantrel::testing_mailbox
