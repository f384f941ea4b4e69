// The session downloads through the real dispatcher on a loopback
// connection: who may have which voice message, recording, audio file,
// certificate, archive and graph; what is refused falls through to the page
// server. The archives, the certificate and the pictures are read by tar,
// openssl and python3. The public files of the running program are in
// downloads_program_test.cc.
#include "web/server/downloads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/cert_store.h"
#include "server/hooks.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/hooks.h"
#include "web/server/text_helpers.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::run_command;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::make_trunk;
using testing_web::s;
using testing_web::write_file;

std::vector<std::string> marked_read;

// The page server and the form handler: what a refused download gets.
void page_server(http_request& c, str const& name, str const&, int, int) {
  send_status_response(c, 200, str("Ok"), str("text/html"), str("page ") + name);
}
void form_handler(http_request& c, str const& path) { page_server(c, path, str(), 0, 0); }

str mailbox_data(int account, str const& file) {
  return file == "personal1" ? str_format("greeting of %d", str::arg_int(account)) : str();
}
str attendant_data(int account, str const& file) {
  return str_format("attendant %d %s", str::arg_int(account), str::arg_str(file));
}
// "<call-id>|<row>" of each mark.
void mark_read(str const& call_id, int row) {
  marked_read.push_back(s(call_id) + "|" + std::to_string(row));
}
// Account 41 may play the recordings of account 40.
int account_41_hears_40;
int permission(int account, int target, str const& name, int) {
  return account == account_41_hears_40 && target == account_41_hears_40 - 1 && name == "playrec";
}
str mos_picture(int trunk, int account, int now) {
  return letter_bar_chart(str_format("a%c%c%c", str::arg_int('a' + trunk % 20),
                                     str::arg_int('a' + account % 20), str::arg_int('a' + now)));
}

class download_fixture {
 public:
  download_fixture() {
    marked_read.clear();
    testing_config::start_log_capture();
    declare_cdr_tables();  // recs
    web_templates_hook.install({.serve_web_file = page_server});
    web_forms_hook.install({.post_file = form_handler});
    testing_web_server::install_web_server_recorders();
    download_apps_hook.install({.mailbox_recording_data = mailbox_data,
                                .mark_message_read = mark_read,
                                .attendant_recording_data = attendant_data,
                                .has_permission = permission});
    records_hook.install({.mos_graph_image = mos_picture});
  }
  ~download_fixture() {
    for (int fd : clients) close(fd);
    web_templates_hook.reset();
    web_forms_hook.reset();
    download_apps_hook.reset();
    records_hook.reset();
  }

  // One request on a new loopback connection with the session's cookie
  // (none for an empty id); the whole answer.
  std::string get(std::string const& session_id, std::string const& target) {
    int const client = testing_web::connect_loopback(listener.port);
    clients.push_back(client);
    int const id = testing_web::accept_web(listener, 0);
    std::string request = "GET /" + target + " HTTP/1.1\r\nHost: pbx\r\n";
    if (!session_id.empty()) request += "Cookie: session=" + session_id + "\r\n";
    return testing_web::serve_exchange(client, id, request + "\r\n");
  }

  testing_web::web_env env;
  testing_web::loopback_listener listener;
  std::vector<int> clients;
};

std::string body_of(std::string const& answer) {
  size_t const at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

std::string content_type(std::string const& answer) {
  size_t const at = answer.find("\r\nContent-Type: ");
  if (at == std::string::npos) return "";
  return answer.substr(at + 16, answer.find("\r\n", at + 16) - at - 16);
}

session made(session::session_t type, std::map<str, str> const& variables) {
  session x;
  x.type = type;
  x.variables = variables;
  return x;
}

TEST(web_server_downloads, who_may_have_which_download) {
  download_fixture f;
  int const d1 = make_domain("one.example");
  int const d2 = make_domain("two.example");
  int const a40 = make_account(d1, "40");
  int const a41 = make_account(d1, "41");
  int const a50 = make_account(d2, "50");
  int const aa = make_account(d1, "700", "attendants");
  account_41_hears_40 = a41;
  ASSERT_EQ(a41, a40 + 1);
  int const t1 = make_trunk(d1, "t1");
  int const t2 = make_trunk(d2, "t2");

  auto message = [](int user, char const* file, char const* fresh, char const* call) {
    int const m = tables::messages.create_row(false);
    tables::messages.set(m, "user", decimal(user));
    tables::messages.set(m, "filename", file);
    tables::messages.set(m, "new", fresh);
    tables::messages.set(m, "callid", call, true);
    return m;
  };
  int const m40 = message(a40, "recordings/m40.wav", "true", "call-40");
  int const m41 = message(a41, "recordings/m41.wav", "false", "call-41");
  int const m0 = message(0, "recordings/m41.wav", "true", "call-0");
  write_file("recordings/m40.wav", "RIFF m40");
  write_file("recordings/m41.wav", "RIFF m41");
  auto recording = [](str const& e, str const& a, int d, char const* file) {
    int const r = tables::recs.create_row(false);
    tables::recs.set(r, "e", e);
    tables::recs.set(r, "a", a);
    tables::recs.set(r, "d", decimal(d));
    tables::recs.set(r, "f", file, true);
    return r;
  };
  int const r40 = recording(decimal(a40), decimal(a50), d1, "recordings/r40.wav");
  int const r_other = recording("", "", d2, "recordings/r2.wav");  // no party, domain 2
  int const r_heard = recording("", decimal(a40), d1, "recordings/r40b.wav");
  int const r_missing = recording(decimal(a50), "", d2, "recordings/gone.wav");
  write_file("recordings/r40.wav", "RIFF r40");
  write_file("recordings/r2.wav", "RIFF r2");
  write_file("recordings/r40b.wav", "RIFF r40b");
  int const audio = tables::audiofiles.create_row(false);
  tables::audiofiles.set(audio, "name", "audio_moh/one.wav");
  tables::audiofiles.set(audio, "domain", decimal(d1), true);
  write_file("audio_moh/one.wav", "RIFF one");

  sessions[str("admin000000000000000")] = made(session::administrator, {});
  sessions[str("user4000000000000000")] =
      made(session::user, {{"id", decimal(a40)}, {"domain", decimal(d1)}});
  sessions[str("user4100000000000000")] =
      made(session::user, {{"id", decimal(a41)}, {"domain", decimal(d1)}});
  sessions[str("attendant00000000000")] =
      made(session::user, {{"id", decimal(aa)}, {"domain", decimal(d1)}});
  sessions[str("dom10000000000000000")] = made(session::domain, {{"domain", decimal(d1)}});
  sessions[str("dom20000000000000000")] = made(session::domain, {{"domain", decimal(d2)}});
  sessions[str("dom1trunk2xxxxxxxxxx")] =
      made(session::domain, {{"domain", decimal(d1)}, {"trunk", decimal(t2)}});
  sessions[str("dom1trunk1xxxxxxxxxx")] =
      made(session::domain, {{"domain", decimal(d1)}, {"trunk", decimal(t1)}});
  sessions[str("dom1ext40xxxxxxxxxxx")] =
      made(session::domain, {{"domain", decimal(d1)}, {"id", decimal(a40)}});
  sessions[str("dom2ext40xxxxxxxxxxx")] =
      made(session::domain, {{"domain", decimal(d2)}, {"id", decimal(a40)}});

  std::string const m = "message.wav?msg=";
  std::string const rec = "playrec.wav?file=";
  struct {
    char const* session;
    std::string target;
    std::string body;  // "" : refused, the page server answers
  } const rows[] = {
      {"user4000000000000000", m + std::to_string(m40), "RIFF m40"},
      {"user4100000000000000", m + std::to_string(m40), ""},  // another account's
      {"admin000000000000000", m + std::to_string(m40), ""},  // no account of its own
      {"user4100000000000000", m + std::to_string(m41), "RIFF m41"},
      {"user4000000000000000", m + std::to_string(m0), ""},
      {"user4000000000000000", m + "0", ""},
      {"user4000000000000000", rec + std::to_string(r40), "RIFF r40"},
      {"user4100000000000000", rec + std::to_string(r40), ""},  // no party, no permission
      {"user4100000000000000", rec + std::to_string(r_heard), "RIFF r40b"},  // permission
      {"admin000000000000000", rec + std::to_string(r_other), "RIFF r2"},
      {"dom20000000000000000", rec + std::to_string(r_other), "RIFF r2"},
      {"dom10000000000000000", rec + std::to_string(r_other), ""},  // another domain's
      {"user4000000000000000", rec + std::to_string(r_other), ""},
      {"admin000000000000000", rec + "999", ""},
      {"admin000000000000000", rec + std::to_string(r_missing), ""},
      {"user4000000000000000", "playback.wav?file=personal1", "greeting of " + std::to_string(a40)},
      {"attendant00000000000", "playback.wav?file=intro",
       "attendant " + std::to_string(aa) + " intro"},
      {"admin000000000000000", "playback.wav?file=audiofile_" + std::to_string(audio), "RIFF one"},
      {"dom10000000000000000", "playback.wav?file=audiofile_" + std::to_string(audio), "RIFF one"},
      {"dom20000000000000000", "playback.wav?file=audiofile_" + std::to_string(audio), ""},
      {"admin000000000000000", "playback.wav?file=audiofile_0", ""},
      {"admin000000000000000", "playback.wav?file=personal1", ""},
      {"dom10000000000000000", "pbx.tar", ""},
      {"dom10000000000000000", "domain.tar?domain=" + std::to_string(d1), ""},
      {"admin000000000000000", "domain.tar?domain=nowhere.example", ""},
      {"admin000000000000000", "domain.tar?domain=0", ""},
      {"dom10000000000000000", "certificate.cert?id=1", ""},
      {"dom10000000000000000", "performance.bmp", ""},
      {"dom10000000000000000", "calls.bmp", ""},
      {"dom1trunk2xxxxxxxxxx", "calls.bmp", ""},  // a trunk of another domain
      {"dom10000000000000000", "registrations.bmp", ""},
      {"dom10000000000000000", "traffic.bmp", ""},
      {"dom10000000000000000", "mos.bmp", ""},
      {"dom1trunk2xxxxxxxxxx", "mos.bmp", ""},
      {"user4000000000000000", "mos.bmp", ""},  // not a domain session
      {"dom2ext40xxxxxxxxxxx", "mos.bmp", ""},  // an extension of another domain
  };
  for (auto const& r : rows) {
    std::string const answer = f.get(r.session, r.target);
    std::string const want =
        r.body.empty() ? "page " + r.target.substr(0, r.target.find('?')) : r.body;
    EXPECT_EQ(body_of(answer), want) << r.session << " " << r.target << "\n" << answer;
    if (!r.body.empty()) {
      EXPECT_EQ(content_type(answer), "audio/wav") << r.target;
    }
  }
  // The new message was marked read after it was sent, once, by its row
  // too (a message without a Call-ID is marked alone).
  EXPECT_EQ(marked_read, std::vector<std::string>{"call-40|" + std::to_string(m40)});
  EXPECT_TRUE(logged("Play request received for audio_moh/one.wav"));
  std::string const gone =
      "Recording recordings/gone.wav not found on the system. Please verify if this file exists "
      "on the file system";
  EXPECT_TRUE(logged(gone));
  EXPECT_EQ(s(sessions[str("admin000000000000000")].variables[str("err_web")]), gone);

  // Graphs that are allowed, read as BMP pictures by python3 (one run for
  // all: it starts slowly on a busy machine).
  struct {
    char const* session;
    char const* target;
    char const* size;  // width and height
  } const graphs[] = {
      {"admin000000000000000", "performance.bmp", "241 101"},
      {"admin000000000000000", "calls.bmp", "241 101"},
      {"dom1trunk1xxxxxxxxxx", "calls.bmp", "241 101"},
      {"admin000000000000000", "registrations.bmp", "241 101"},
      {"admin000000000000000", "traffic.bmp", "241 101"},
      {"admin000000000000000", "mos.bmp", "4 1"},  // trunk 0, account 0
      {"dom1trunk1xxxxxxxxxx", "mos.bmp", "4 1"},  // its domain's trunk
      {"dom1ext40xxxxxxxxxxx", "mos.bmp", "4 1"},  // an extension of its domain
  };
  std::string files;
  std::string want;
  for (size_t i = 0; i < std::size(graphs); i++) {
    std::string const answer = f.get(graphs[i].session, graphs[i].target);
    EXPECT_EQ(content_type(answer), "image/bmp") << graphs[i].session << " " << graphs[i].target;
    std::string const name = "graph" + std::to_string(i) + ".bmp";
    write_file(name, body_of(answer));
    files += " " + name;
    want += name + " " + graphs[i].size + "\n";
  }
  write_file("bmp.py",
             "import struct, sys\n"
             "for name in sys.argv[1:]:\n"
             "    data = open(name, 'rb').read()\n"
             "    ok = data[:2] == b'BM' and struct.unpack('<I', data[2:6])[0] == len(data)\n"
             "    w, h = struct.unpack('<ii', data[18:26]) if ok else (0, 0)\n"
             "    print(name, w, h)\n");
  EXPECT_EQ(run_command("python3 bmp.py" + files), want);
}

TEST(web_server_downloads, archives_and_certificate) {
  download_fixture f;
  int const d1 = make_domain("one.example");
  int const d2 = make_domain("two.example");
  make_domain("localhost");
  make_account(d1, "40");
  make_account(d2, "50");
  tables::domain_alias.set(tables::domain_alias.create_row(false), "name", "alias.two.example");
  tables::domain_alias.set(tables::domain_alias.last_id(), "domain", decimal(d2), true);
  ctrl_write_registry(setting::sys_name, "test pbx", true);  // writes pbx.xml
  int const cert = tables::certificates.create_row(false);
  tables::certificates.set(cert, "public", certificate_store::builtin_certificate_pem(), true);
  sessions[str("admin000000000000000")] = made(session::administrator, {});
  std::string const admin = "admin000000000000000";

  // The whole configuration: tar lists the settings file.
  std::string answer = f.get(admin, "pbx.tar");
  EXPECT_EQ(content_type(answer), "application/x-tar");
  write_file("pbx.tar", body_of(answer));
  std::string const listing = run_command("tar -tf pbx.tar");
  EXPECT_NE(listing.find("pbx.xml"), std::string::npos) << listing;
  EXPECT_NE(listing.find("domains/"), std::string::npos) << listing;

  // One domain by name, by alias and by number; its own rows only.
  for (std::string const& which :
       {std::string("two.example"), std::string("ALIAS.two.example"), std::to_string(d2)}) {
    answer = f.get(admin, "domain.tar?domain=" + which);
    ASSERT_EQ(content_type(answer), "application/x-tar") << which;
    write_file("domain.tar", body_of(answer));
    std::string const document = run_command("tar -xOf domain.tar domain.xml");
    EXPECT_NE(document.find("two.example"), std::string::npos) << which << document;
    EXPECT_NE(document.find("50"), std::string::npos) << which;
    EXPECT_EQ(document.find("one.example"), std::string::npos) << which;
  }

  // The certificate as DER, read by openssl.
  answer = f.get(admin, "certificate.cert?id=" + std::to_string(cert));
  EXPECT_EQ(content_type(answer), "application/x-x509-ca-cert");
  write_file("cert.der", body_of(answer));
  std::string const subject = run_command("openssl x509 -inform DER -in cert.der -noout -subject");
  EXPECT_EQ(subject.rfind("subject=", 0), 0u) << subject;
  EXPECT_EQ(body_of(f.get(admin, "certificate.cert?id=" + std::to_string(cert + 1))),
            "page certificate.cert");
}

}  // namespace
}  // namespace vantrel
