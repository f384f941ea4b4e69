// The web dictionary: the fallback chain, placeholders, the dictionary file
// written and read back, the JSON actions "dict-load" and "dict-save", and
// the dictionary service (a python3 peer on loopback).
#include "web/server/dictionary.h"
#include "web/server/dictionary_actions.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/http_client_hooks.h"
#include "web/server/sessions.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::read_bytes;
using testing_web::s;
using testing_web::write_file;

// The level of the first logged line holding the text; -1 when none.
int logged_level(std::string const& text) {
  int level = -1;
  log_mutex.lock("logged_level", __LINE__);
  for (auto const& e : get_global_log().entries) {
    if (level < 0 && std::string(e.message.view()).find(text) != std::string::npos) level = e.level;
  }
  log_mutex.unlock("logged_level", __LINE__);
  return level;
}

class dictionary_env {
 public:
  dictionary_env() {
    web_dictionary.files.clear();
    web_dictionary.languages.clear();
    testing_config::start_log_capture();
  }
  ~dictionary_env() {
    web_dictionary.files.clear();
    web_dictionary.languages.clear();
    dictionary_service_url = str();
    http_client_hook.reset();
  }
  testing_web::web_env web;
};

std::string const versioned = "html/dict-5.1.1.txt";

TEST(web_server_dictionary, fallback_chain) {
  dictionary_env env;
  // Entries that several steps could answer, so that only the order of the
  // steps picks the text.
  dict_set("page.htm", "title", "de", "Titel");
  dict_set("page.htm", "title", "en", "Title");
  dict_set("", "title", "de", "Common Titel");
  dict_set("", "title", "fr", "Titre commun");
  dict_set("", "title", "en", "Common title");
  dict_set("", "yes", "de", "Ja");
  dict_set("", "yes", "en", "Yes");
  dict_set("", "no", "en", "No");
  dict_set("dom_trunks.htm", "both", "fr", "Les deux");
  dict_set("dom_trunks.htm", "both", "en", "Both");
  dict_set("dom_trunks.htm", "gateway", "en", "Gateway");
  dict_set("page.htm", "dom_trunks.htm#both", "en", "Page both");
  dict_set("", "dom_trunks.htm#both", "fr", "Commun");
  dict_set("page.htm", "braces", "de", "{}");
  dict_set("page.htm", "braces", "en", "Braces");
  dict_set("", "english_braces", "", "{}");  // an empty language is "en"
  struct {
    char const* file;
    char const* item;
    char const* language;
    char const* want;
    int log_level;  // of the miss, -1 for none
  } const cases[] = {
      {"page.htm", "title", "de", "Titel", -1},                   // 1: the file
      {"page.htm", "dom_trunks.htm#both", "fr", "Les deux", -1},  // 2: before the common file
      {"page.htm", "yes", "de", "Ja", -1},                        // 3: the common file
      {"page.htm", "title", "sp", "Title", -1},                   // 4: the file in English
      {"other.htm", "title", "sp", "Common title", -1},           // 5: the common file in English
      {"other.htm", "dom_trunks.htm#gateway", "fr", "Gateway", -1},  // 6
      {"other.htm", "dom_trunks.htm##both", "de", "Both", -1},       // a run of "#" is one
      {"page.htm", "braces", "de", "", -1},                          // "{}" stops the chain
      {"page.htm", "english_braces", "de", "", -1},
      {"page.htm", "braces", "fr", "Braces", -1},
      {"page.htm", "yes", "", "Yes", -1},
      {"page.htm", "missing", "de", "", 8},
      {"page.htm", "missing", "en", "", 4},
      {"page.htm", "missing", "", "", 4},
  };
  for (auto const& c : cases) {
    testing_config::start_log_capture();
    EXPECT_EQ(s(translate(c.file, c.item, c.language)), c.want) << c.item << " " << c.language;
    std::string const miss = std::string("Dictionary: Item ") + c.file + " " + c.item +
                             (c.log_level == 8 ? std::string(" ") + c.language : std::string()) +
                             " not found";
    EXPECT_EQ(logged_level(miss), c.log_level) << c.item << " " << c.language;
  }

  // Exact hits only, without a log line.
  testing_config::start_log_capture();
  EXPECT_EQ(s(translate_if_found("", "yes", "de")), "Ja");
  EXPECT_EQ(s(translate_if_found("page.htm", "yes", "de")), "");
  EXPECT_EQ(s(translate_if_found("page.htm", "title", "")), "Title");
  EXPECT_EQ(s(translate_if_found("page.htm", "braces", "de")), "");
  EXPECT_EQ(s(translate_if_found("nofile", "x", "de")), "");
  EXPECT_TRUE(testing_config::logged_messages().empty());
  // Lookups create nothing.
  EXPECT_EQ(web_dictionary.files.count(str("other.htm")), 0u);
  EXPECT_EQ(web_dictionary.languages.count(str("sp")), 0u);
}

TEST(web_server_dictionary, placeholders_and_session_language) {
  dictionary_env env;
  dict_set("", "calls", "en", "{0} has {1} calls, {0} again");
  dict_set("", "calls", "de", "{0} hat {1} Anrufe");
  dict_set("", "second_only", "en", "Only {1}");
  std::map<str, str> vars = {{"name", "Ann"}, {"count", "3"}};
  struct {
    char const* item;
    char const* language;
    char const* want;
  } const cases[] = {
      {"calls name count", "en", "Ann has 3 calls, {0} again"},  // first placeholder only
      {"calls  name\t \tcount\r\n", "de", "Ann hat 3 Anrufe"},
      {"calls name \t count", "de", "Ann hat  Anrufe"},  // "\t" names no variable
      {"calls name unset", "de", "Ann hat  Anrufe"},     // a variable not set is empty
      {"calls name", "de", "Ann hat {1} Anrufe"},
      {"second_only name count", "en", "Only {1}"},  // no {0}: {1} stays
  };
  for (auto const& c : cases) {
    EXPECT_EQ(s(translate_with_args("", c.item, c.language, vars)), c.want) << c.item;
  }

  // The session's "langsel" picks the language; its page variables fill
  // the placeholders; no session means English.
  session ann;
  ann.type = session::user;
  ann.variables = {{"langsel", "de"}, {"name", "Ann"}, {"count", "2"}};
  sessions[str("ann0000000000000000x")] = ann;
  EXPECT_EQ(s(translate_for_session("ann0000000000000000x", "", "calls name count")),
            "Ann hat 2 Anrufe");
  EXPECT_EQ(s(translate_for_session("nobody00000000000000", "", "calls name count")),
            " has  calls, {0} again");
  EXPECT_EQ(s(translate_for_session("nobody00000000000000", "", "second_only")), "Only {1}");
  sessions[str("ann0000000000000000x")].variables[str("langsel")] = "";
  EXPECT_EQ(s(translate_for_session("ann0000000000000000x", "", "second_only")), "Only {1}");
}

TEST(web_server_dictionary, save_and_load_round_trip) {
  dictionary_env env;
  // A file of another writer: bare LF and CR LF lines, an empty header cell
  // that is skipped, a language beyond the usual four, cells in quotes (a
  // tab and a line break inside), "{}", a row without a key, empty first
  // cells continuing the file before.
  write_file(versioned,
             "\t\tit\t\ten\tde\n"
             "\tyes\tSi\tYes\tJa\r\n"
             "page.htm\ttitle\t\"Ti\ttolo\"\tTitle\t{}\n"
             "\tnote\t\"line\r\nbreak\"\t\"say \"\"hi\"\"\"\t\r\n"
             "\t\tno key\tignored\n"
             "zz.htm\tx\t\tX\t\n");
  load_dictionary("dict.txt");
  EXPECT_EQ(s(ctrl_read_registry(setting::languages_web)), "it en de");
  struct {
    char const* file;
    char const* item;
    char const* language;
    char const* want;
  } const loaded[] = {
      {"", "yes", "it", "Si"},
      {"", "yes", "de", "Ja"},
      {"page.htm", "title", "it", "Ti\ttolo"},
      {"page.htm", "title", "de", ""},
      {"page.htm", "note", "it", "line\r\nbreak"},
      {"page.htm", "note", "en", "say \"hi\""},
      {"zz.htm", "x", "en", "X"},
  };
  for (auto const& c : loaded) {
    EXPECT_EQ(s(translate(c.file, c.item, c.language)), c.want) << c.item << " " << c.language;
  }
  bool found = false;
  EXPECT_EQ(s(dict_find("page.htm", "title", "de", false, found)), "{}");  // stored as read
  EXPECT_EQ(web_dictionary.files[str("page.htm")].items.count(str()), 0u);

  // Written back: the four usual languages first, then the others in order;
  // tabs and line breaks as blanks; quotes where needed.
  dict_set("page.htm", "tabbed", "fr", "a\tb\nc");
  dict_set("", "yes", "nl", "Ja");
  ASSERT_EQ(save_dictionary(), 1);
  std::string const saved =
      "\t\ten\tde\tfr\tsp\tit\tnl\r\n"
      "\tyes\tYes\tJa\t\t\tSi\tJa\r\n"
      "page.htm\tnote\t\"say \"\"hi\"\"\"\t\t\t\tline  break\t\r\n"
      "\ttabbed\t\t\ta b c\t\t\t\r\n"
      "\ttitle\tTitle\t{}\t\t\tTi tolo\t\r\n"
      "zz.htm\tx\tX\t\t\t\t\t\r\n";
  EXPECT_EQ(read_bytes(versioned), saved);

  // Read again, every text is in its language.
  web_dictionary.files.clear();
  web_dictionary.languages.clear();
  load_dictionary("dict.txt");
  EXPECT_EQ(s(ctrl_read_registry(setting::languages_web)), "en de fr sp it nl");
  EXPECT_EQ(s(translate("page.htm", "note", "en")), "say \"hi\"");
  EXPECT_EQ(s(translate("page.htm", "note", "it")), "line  break");
  EXPECT_EQ(s(translate("page.htm", "tabbed", "fr")), "a b c");
  EXPECT_EQ(s(translate("", "yes", "nl")), "Ja");
  EXPECT_EQ(s(translate("page.htm", "title", "de")), "");
  ASSERT_EQ(save_dictionary(), 1);
  EXPECT_EQ(read_bytes(versioned), saved);

  // Without the versioned file the built-in dictionary is read; without
  // either the dictionary is empty.
  std::filesystem::remove(versioned);
  load_dictionary("dict.txt");
  EXPECT_EQ(s(ctrl_read_registry(setting::languages_web)), "en de fr sp");
  EXPECT_EQ(s(translate("dom_trunks.htm", "register", "fr")), "Register");
  EXPECT_EQ(s(translate("", "dom_trunks.htm#both", "fr")), "Both");
  EXPECT_EQ(s(translate("timezones.xml", "America/New_York", "de")), "America/New York");
  load_dictionary("");
  EXPECT_TRUE(web_dictionary.files.empty());
  EXPECT_EQ(s(ctrl_read_registry(setting::languages_web)), "");
}

session typed(session::session_t type, char const* lang) {
  session x;
  x.type = type;
  x.variables[str("lang")] = lang;
  return x;
}

// The hosts the saves handed to the HTTP client.
std::vector<std::string> posted_hosts;
void record_host(int, str const&, str const&, str const& host, str const&, str const&, str const&,
                 str const&, http_reply_callback) {
  posted_hosts.push_back(s(host));
}

TEST(web_server_dictionary, dict_load_and_dict_save) {
  dictionary_env env;
  posted_hosts.clear();
  http_client_hook.install({.http_client_request = record_host});
  sessions[str("admin000000000000000")] = typed(session::administrator, "de");
  sessions[str("admin100000000000000")] = typed(session::admin, "");
  sessions[str("user0000000000000000")] = typed(session::user, "de");
  sessions[str("domain00000000000000")] = typed(session::domain, "de");
  dict_set("dom_trunks.htm", "both", "en", "Both");
  dict_set("dom_trunks.htm", "both", "de", "Beide");
  struct {
    char const* session;
    char const* request;
    int status;
    char const* body;
  } const loads[] = {
      {"admin000000000000000", R"({"id":"both","page":"dom_trunks.htm"})", 200,
       R"({"original":"Both","translation":"Beide"})"},
      {"admin000000000000000", R"({"id":"dom_trunks.htm#both","page":"x.htm"})", 200,
       R"({"original":"Both","translation":"Beide"})"},
      {"admin100000000000000", R"({"id":"dom_trunks.htm#both"})", 200,
       R"({"original":"Both","translation":"Both"})"},
      {"user0000000000000000", R"({"id":"dom_trunks.htm#both"})", 403, ""},
      {"domain00000000000000", R"({"id":"dom_trunks.htm#both"})", 403, ""},
      {"nobody00000000000000", R"({"id":"dom_trunks.htm#both"})", 403, ""},
  };
  for (auto const& c : loads) {
    int status = 200;
    str text("OK");
    str body;
    json_dict_load(c.session, json(str(c.request)), status, text, body);
    EXPECT_EQ(status, c.status) << c.session << " " << c.request;
    EXPECT_EQ(s(text), c.status == 403 ? "Forbidden" : "OK") << c.session;
    EXPECT_EQ(s(body), c.body) << c.session << " " << c.request;
  }

  // Saves: refused sessions and names change nothing and write no file.
  struct {
    char const* session;
    char const* request;
    int status;
  } const refused[] = {
      {"user0000000000000000", R"({"id":"both","page":"dom_trunks.htm","text":"x"})", 403},
      {"nobody00000000000000", R"({"id":"both","page":"dom_trunks.htm","text":"x"})", 403},
      {"admin000000000000000", R"({"id":"a\tb","page":"p.htm","text":"x"})", 400},
      {"admin000000000000000", R"({"id":"ab\r","page":"p.htm","text":"x"})", 400},
      {"admin000000000000000", R"({"id":"a\nb","page":"p.htm","text":"x"})", 400},
      {"admin000000000000000", R"({"id":"both","page":"\"p.htm","text":"x"})", 400},
      {"admin000000000000000", R"({"id":"bo\"th","page":"p.htm","text":"x"})", 400},
  };
  for (auto const& c : refused) {
    testing_config::start_log_capture();
    int status = 200;
    str text("OK");
    str body;
    json_dict_save(c.session, json(str(c.request)), status, text, body);
    EXPECT_EQ(status, c.status) << c.request;
    EXPECT_EQ(s(text), c.status == 403 ? "Forbidden" : "Bad Request") << c.request;
    EXPECT_EQ(logged("Dictionary: refused to store item"), c.status == 400) << c.request;
  }
  EXPECT_EQ(web_dictionary.files.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(versioned));

  // An administrator saves: stored in the session's language ("en" for an
  // empty one), written to the file, sent to the service (none here).
  testing_config::start_log_capture();
  struct {
    char const* session;
    char const* request;
    char const* file;
    char const* item;
    char const* language;
    char const* text;
  } const saves[] = {
      {"admin000000000000000", R"({"id":"both","page":"dom_trunks.htm","text":"Alle beide"})",
       "dom_trunks.htm", "both", "de", "Alle beide"},
      {"admin100000000000000", R"({"id":"p.htm#title","text":"Title"})", "p.htm", "title", "en",
       "Title"},
  };
  for (auto const& c : saves) {
    int status = 200;
    str text("OK");
    str body;
    json_dict_save(c.session, json(str(c.request)), status, text, body);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(s(translate_if_found(c.file, c.item, c.language)), c.text) << c.request;
  }
  EXPECT_NE(read_bytes(versioned).find("dom_trunks.htm\tboth\tBoth\tAlle beide\t"),
            std::string::npos);
  EXPECT_NE(read_bytes(versioned).find("p.htm\ttitle\tTitle\t"), std::string::npos);
  // Without a service address the client gets an empty host (which it
  // refuses with "HTTP address is empty").
  ASSERT_FALSE(posted_hosts.empty());
  for (std::string const& host : posted_hosts) EXPECT_EQ(host, "");
}

// The service: a python3 HTTP server on loopback that keeps every request
// body and answers "get-latest" with a list.
class service_peer {
 public:
  service_peer() {
    std::ofstream(script_) << R"(import http.server, json, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        with open('service-requests', 'ab') as f:
            f.write(self.path.encode() + b' ' + self.headers['Content-Type'].encode() + b'\n')
            f.write(body + b'\n--\n')
        if json.loads(body).get('action') == 'get-latest':
            reply = b'[1, {"file":"","entry":"yes","lang":"de","content":"Jawohl"}]'
        else:
            reply = b'{}'
        self.send_response(200)
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
with open('service-port.tmp', 'w') as f:
    f.write(str(server.server_port))
import os
os.rename('service-port.tmp', 'service-port')
server.serve_forever()
)";
    peer_ =
        std::make_unique<testing_web::peer_process>(std::vector<std::string>{"python3", script_});
    // Up to 15 s: python3 starts slowly on a loaded machine.
    for (int i = 0; i < 750 && port_ == 0; i++) {
      testing_web::pause_ms(20);
      port_ = atoi(read_bytes("service-port").c_str());
    }
  }
  int port() const { return port_; }
  std::string requests() const { return read_bytes("service-requests"); }

 private:
  std::string script_ = "service.py";
  std::unique_ptr<testing_web::peer_process> peer_;
  int port_ = 0;
};

// The test's HTTP client: sends the request at once and hands the answer
// to the callback.
void post_now(int, str const&, str const&, str const& host, str const& path, str const& method,
              str const& body, str const& headers, http_reply_callback callback) {
  int const fd = testing_web::connect_loopback(host.word(1, ':').to_int());
  ASSERT_GE(fd, 0);
  std::string const request = s(method) + " " + s(path) + " HTTP/1.0\r\nHost: " + s(host) +
                              "\r\nContent-Length: " + std::to_string(body.length()) + "\r\n" +
                              s(headers) + "\r\n" + s(body);
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string answer;
  for (int64_t end = testing_web::now_ms() + 10000; testing_web::now_ms() < end;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char buffer[4096];
    ssize_t const n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  size_t const head_end = answer.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << answer;
  callback(atoi(answer.c_str() + answer.find(' ') + 1), str(answer.substr(head_end + 4)));
}

TEST(web_server_dictionary, service_upload_and_latest_translations) {
  dictionary_env env;
  service_peer peer;
  ASSERT_NE(peer.port(), 0) << "python3 did not start";
  dictionary_service_url =
      str_format("http://127.0.0.1:%d/translations", str::arg_int(peer.port()));
  http_client_hook.install({.http_client_request = post_now});
  dictionary_service_user = "site-7";
  sessions[str("admin000000000000000")] = typed(session::administrator, "fr");

  int status = 200;
  str text, body;
  json_dict_save("admin000000000000000",
                 json(str(R"({"id":"yes","page":"","text":"Oui \"d'accord\"\n"})")), status, text,
                 body);
  dictionary_service_user = str();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(peer.requests(),
            "/translations application/json\n"
            "{\"action\":\"add-translation\",\r\n\"file\":\"\",\r\n\"entry\":\"yes\",\r\n"
            "\"lang\":\"fr\",\r\n\"user\":\"site-7\",\r\n\"content\":\"Oui \\\"d'accord\\\"\\n\"}"
            "\n--\n");
  EXPECT_EQ(s(translate_if_found("", "yes", "fr")), "Oui \"d'accord\"\n");
  std::string const on_disk = read_bytes(versioned);
  EXPECT_NE(on_disk.find("\tyes\t\t\t\"Oui \"\"d'accord\"\" \"\t"), std::string::npos) << on_disk;

  // The newest translations: the list's object is taken, the number not;
  // the file stays as it was until the next save.
  std::filesystem::remove("service-requests");
  fetch_latest_translations();
  EXPECT_EQ(peer.requests(), "/translations application/json\n{\"action\":\"get-latest\"}\n--\n");
  EXPECT_EQ(s(translate_if_found("", "yes", "de")), "Jawohl");
  EXPECT_EQ(read_bytes(versioned), on_disk);
}

TEST(web_server_dictionary, latest_translations_that_change_nothing) {
  dictionary_env env;
  dict_set("", "yes", "de", "Ja");
  struct {
    int status;
    char const* body;
  } const replies[] = {
      {500, R"([{"file":"","entry":"yes","lang":"de","content":"Nein"}])"},
      {199, R"([{"file":"","entry":"yes","lang":"de","content":"Nein"}])"},
      {200, R"({"file":"","entry":"yes","lang":"de","content":"Nein"})"},
      {200, R"([1, "yes", [true]])"},
      {200, "not json"},
      {200, R"([{"file":"","entry":"y\tes","lang":"de","content":"Nein"}])"},
      {200, R"([{"file":"a\nb","entry":"yes","lang":"de","content":"Nein"}])"},
      {200, R"([{"file":"","entry":"yes","lang":"\"de","content":"Nein"}])"},
  };
  for (auto const& r : replies) {
    latest_translations_received(r.status, r.body);
    EXPECT_EQ(web_dictionary.files.size(), 1u) << r.body;
    EXPECT_EQ(web_dictionary.files[str()].items.size(), 1u) << r.body;
    EXPECT_EQ(web_dictionary.languages.size(), 1u) << r.body;
  }
  EXPECT_TRUE(logged("Dictionary: the service's item"));
  // A status of 299 is a success.
  latest_translations_received(299, R"([{"file":"","entry":"yes","lang":"de","content":"Doch"}])");
  EXPECT_EQ(s(translate_if_found("", "yes", "de")), "Doch");
  EXPECT_FALSE(std::filesystem::exists(versioned));
}

}  // namespace
}  // namespace vantrel
