// The public files of the running program in a private network namespace,
// fetched with curl: phone files of the "tftp" folder (one answer up to
// 239,999 bytes, streamed from 240,000 on), pictures of the recordings
// folder (and nothing else from there), the letter bar charts, and names
// that would leave their folder; the session downloads after a log-in
// (voice messages of the session's own account only, the backup and the
// domain export to administrators only, a call recording to an extension
// whose `playrec` list names the recording's owner).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

void write_bytes(std::string const& path, std::string const& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

uint32_t little_endian(std::string const& data, size_t at) {
  if (data.size() < at + 4) return 0;
  auto const* p = reinterpret_cast<unsigned char const*>(data.data() + at);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(web_server_downloads_program, public_files) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  if (system("curl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs curl";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::string const small = random_bytes(239999, 1);
  std::string const large = random_bytes(240000, 2);
  std::string const picture = "\x89PNG\r\n\x1a\n" + random_bytes(100, 3);
  mkdir((f.dir + "/tftp").c_str(), 0700);
  mkdir((f.dir + "/recordings").c_str(), 0700);
  write_bytes(f.dir + "/tftp/small.bin", small);
  write_bytes(f.dir + "/tftp/large.bin", large);
  write_bytes(f.dir + "/recordings/pic.png", picture);
  write_bytes(f.dir + "/recordings/msg.wav", "RIFF a voice message");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();

  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  struct {
    char const* name;
    char const* target;
  } const fetches[] = {
      {"small", "tftp/small.bin"},      {"large", "tftp/large.bin"},
      {"missing", "tftp/missing.bin"},  {"png", "images/pic.png"},
      {"wav", "images/msg.wav"},        {"bmp", "performance/abz.bmp"},
      {"dots", "tftp/../pbx.xml"},      {"images_dots", "images/../pbx.xml"},
  };
  std::string script = "cd " + out + "\n";
  for (auto const& x : fetches) {
    script += std::string("curl -s --max-time 10 --path-as-is -D ") + x.name + ".head -o " +
              x.name + ".body http://127.0.0.1:8080/" + x.target + "\n";
  }
  script += "cmp small.body " + f.dir + "/tftp/small.bin && echo small same\n";
  script += "cmp large.body " + f.dir + "/tftp/large.bin && echo large same\n";
  std::ofstream(f.base.path + "/fetch.sh") << script;
  std::string const compared = run(f.ns.exec() + "sh " + f.base.path + "/fetch.sh");
  EXPECT_EQ(compared, "small same\nlarge same\n") << f.output();
  auto head = [&](char const* name) { return read_file(out + "/" + name + ".head"); };
  auto body = [&](char const* name) { return read_file(out + "/" + name + ".body"); };

  // Up to 239,999 bytes: one answer of the ordinary writer (keep-alive,
  // no caching); 240,000: the streamed header, the same length and bytes.
  EXPECT_NE(head("small").find("Content-Length: 239999\r\n"), std::string::npos) << head("small");
  EXPECT_NE(head("small").find("Connection: Keep-Alive\r\n"), std::string::npos);
  EXPECT_NE(head("large").find("Content-Length: 240000\r\n"), std::string::npos) << head("large");
  EXPECT_EQ(head("large").find("Keep-Alive"), std::string::npos) << head("large");
  EXPECT_EQ(head("missing").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << head("missing");
  EXPECT_NE(body("missing").find("File was not found"), std::string::npos);

  // A picture of the recordings folder, typed by its name; a voice message
  // there is not sent (without a session the request ends at the log-in).
  EXPECT_EQ(body("png"), picture);
  EXPECT_NE(head("png").find("Content-Type: image/png\r\n"), std::string::npos) << head("png");
  EXPECT_EQ(head("wav").rfind("HTTP/1.1 302", 0), 0u) << head("wav");
  EXPECT_EQ(body("wav").find("RIFF"), std::string::npos);

  // "abz": three columns, as high as "z" is above "a".
  std::string const bmp = body("bmp");
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_NE(head("bmp").find("Content-Type: image/bmp\r\n"), std::string::npos);
  EXPECT_EQ(little_endian(bmp, 18), 3u);
  EXPECT_EQ(little_endian(bmp, 22), 25u);

  // Names that would leave their folder read nothing there.
  for (char const* name : {"dots", "images_dots"}) {
    EXPECT_EQ(head(name).rfind("HTTP/1.1 302", 0), 0u) << name << head(name);
    EXPECT_EQ(body(name).find("pbx-config"), std::string::npos) << name;
  }
}

// The session downloads after a log-in with the form: a voice message of
// 100@localhost (account 1) and one of 300@localhost (account 3), a call
// recording of 300 and one of 200 (account 2), where 100's `playrec` list
// names 300; user 100 and the system administrator each fetch every
// download. What is refused goes on to the page server, which has no page
// of that name.
TEST(web_server_downloads_program, session_downloads) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  if (system("curl --version >/dev/null 2>&1") != 0 || system("tar --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs curl and tar";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  testing_login::write_login_configuration(f.dir, "");
  std::string const own = "RIFF own message " + random_bytes(64, 4);
  std::string const other = "RIFF other message " + random_bytes(64, 5);
  mkdir((f.dir + "/recordings").c_str(), 0700);
  write_bytes(f.dir + "/recordings/own.wav", own);
  write_bytes(f.dir + "/recordings/other.wav", other);
  std::string const recording_300 = "RIFF recording of 300 " + random_bytes(64, 6);
  write_bytes(f.dir + "/recordings/rec300.wav", recording_300);
  write_bytes(f.dir + "/recordings/rec200.wav", "RIFF recording of 200");
  testing_login::login_tables_of(f.dir, [] {
    int const extension_100 = tables::users.get(1, "id").to_int();
    tables::extensions.set(extension_100, "playrec", "300");
    tables::extensions.write_row(extension_100, false);
    declare_cdr_tables();  // recs
    for (auto const& [owner, file] : {std::pair{"3", "recordings/rec300.wav"},
                                      std::pair{"2", "recordings/rec200.wav"}}) {
      int const row = tables::recs.create_row(false);
      tables::recs.set(row, "a", owner);
      tables::recs.set(row, "e", owner);
      tables::recs.set(row, "d", "1");
      tables::recs.set(row, "f", file);
      tables::recs.write_row(row, false);
    }
    for (auto const& [user, file] :
         {std::pair{"1", "recordings/own.wav"}, std::pair{"3", "recordings/other.wav"}}) {
      int const row = tables::messages.create_row(false);
      tables::messages.set(row, "user", user);
      tables::messages.set(row, "filename", file);
      tables::messages.set(row, "new", "false");
      tables::messages.write_row(row, false);
    }
    ctrl_write_setting(setting::session_timeout, str("120"));
    (void)save_config();
  });
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::string const url = "http://127.0.0.1:8080";
  struct {
    char const* name;
    char const* target;
  } const fetches[] = {
      {"own_message", "message.wav?msg=1"},
      {"other_message", "message.wav?msg=2"},
      {"backup", "pbx.tar"},
      {"domain_by_name", "domain.tar?domain=pbx.example"},
      {"unknown_domain", "domain.tar?domain=none.example"},
  };
  std::string script = "cd " + out + "\n";
  for (auto const& [who, form] :
       {std::pair{"user", "login=1&login_account=100&login_password=pw100"},
        std::pair{"admin", "login=1&login_account=admin&login_password="}}) {
    std::string part = testing_login::login_into_jar(std::string(who) + ".jar", url, form);
    for (auto const& x : fetches) {
      std::string const name = std::string(who) + "_" + x.name;
      part += "curl -s -m 10 -b " + std::string(who) + ".jar -D " + name + ".h -o " + name +
              ".b '" + url + "/" + x.target + "' &\n";
    }
    script += "(\n" + part + "wait\n) &\n";
  }
  script += "wait\n";
  std::ofstream(f.base.path + "/fetch.sh") << script;
  // The call recordings are read some 10 s after the start (with the call
  // records): user 100 asks for 300's until it comes (at most 30 s), then
  // once for 200's.
  std::ofstream(f.base.path + "/recordings.sh")
      << "cd " << out << "\n"
      << "for i in $(seq 60); do\n"
      << "  curl -s -m 10 -b user.jar -D user_listed_recording.h -o user_listed_recording.b '"
      << url << "/playrec.wav?file=1'\n"
      << "  grep -q '^HTTP/1.1 200' user_listed_recording.h && break\n"
      << "  sleep 0.5\n"
      << "done\n"
      << "curl -s -m 10 -b user.jar -D user_unlisted_recording.h -o user_unlisted_recording.b '"
      << url << "/playrec.wav?file=2'\n";
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    run("timeout 40 " + f.ns.exec() + "sh " + f.base.path + "/fetch.sh");
    run("timeout 60 " + f.ns.exec() + "sh " + f.base.path + "/recordings.sh");
    server.stop(SIGTERM);
  }
  auto head = [&](std::string const& name) { return read_file(out + "/" + name + ".h"); };
  auto body = [&](std::string const& name) { return read_file(out + "/" + name + ".b"); };
  auto listing = [&](std::string const& name) {
    return run("tar -tf " + out + "/" + name + ".b 2>&1");
  };
  auto refused = [&](std::string const& name, char const* page) {
    EXPECT_EQ(testing_login::login_first_line(head(name)), "HTTP/1.1 404 Not Found")
        << name << head(name);
    EXPECT_NE(body(name).find(std::string("File ") + page + " not found"), std::string::npos)
        << name << body(name);
  };

  // The session's own message is sent; another account's is not, also not
  // to an administrator (messages belong to their account).
  EXPECT_EQ(testing_login::login_first_line(head("user_own_message")), "HTTP/1.1 200 Ok")
      << head("user_own_message");
  EXPECT_NE(head("user_own_message").find("Content-Type: audio/wav\r\n"), std::string::npos);
  EXPECT_EQ(body("user_own_message"), own);
  refused("user_other_message", "message.wav");
  refused("admin_other_message", "message.wav");
  EXPECT_EQ(body("admin_other_message").find("RIFF"), std::string::npos);

  // Regression: a recording reached only through the `playrec` list was
  // refused. 300's is sent to 100, 200's (not on the list) is not.
  EXPECT_EQ(testing_login::login_first_line(head("user_listed_recording")), "HTTP/1.1 200 Ok")
      << head("user_listed_recording") << f.output();
  EXPECT_EQ(body("user_listed_recording"), recording_300);
  refused("user_unlisted_recording", "playrec.wav");


  // The backup and the domain export: administrators only.
  EXPECT_EQ(testing_login::login_header_line(head("admin_backup"), "Content-Type"),
            "application/x-tar")
      << head("admin_backup");
  EXPECT_NE(("\n" + listing("admin_backup")).find("\npbx.xml\n"), std::string::npos)
      << listing("admin_backup");
  EXPECT_EQ(testing_login::login_header_line(head("admin_domain_by_name"), "Content-Type"),
            "application/x-tar")
      << head("admin_domain_by_name");
  EXPECT_NE(("\n" + listing("admin_domain_by_name")).find("\ndomain.xml\n"), std::string::npos)
      << listing("admin_domain_by_name");
  // That domain's rows (the web password of its 100), none of localhost's
  // (300's).
  std::string const domain_xml = run("tar -xOf " + out + "/admin_domain_by_name.b domain.xml 2>&1");
  EXPECT_NE(domain_xml.find("pbx100"), std::string::npos) << domain_xml;
  EXPECT_NE(domain_xml.find("+19785550100"), std::string::npos) << domain_xml;
  EXPECT_EQ(domain_xml.find("pw300"), std::string::npos) << domain_xml;
  refused("admin_unknown_domain", "domain.tar");
  for (char const* name : {"backup", "domain_by_name", "unknown_domain"}) {
    refused(std::string("user_") + name, std::string(name) == "backup" ? "pbx.tar" : "domain.tar");
    EXPECT_EQ(head(std::string("user_") + name).find("x-tar"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace vantrel
