// Software update against python3 -m http.server and openssl s_server
// -tls1 -WWW, inside a private network namespace with only lo up: good and
// bad fingerprints, a 404, deletions first, another platform's list, an
// executable over http (refused) and over https (installed, +x, backup
// kept), a failed write, and names outside the working folder.
#include "server/software_update.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "config/settings.h"
#include "crypto/cert_store.h"
#include "crypto/digest.h"
#include "server/hooks.h"
#include "server/web_fetch.h"
#include "tests/server/netns.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing_config::logged;
using testing_config::read_bytes;
using testing_config::run_command;
using testing_config::s;

void write_all(std::string const& path, std::string const& data) {
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string md5(std::string const& data) { return s(md5_hex(str(std::string_view(data)))); }

std::string data_file(char const* name) { return std::string(VANTREL_TEST_DATA) + "/crypto/" + name; }

// A server process in the namespace, started in `folder`, stopped at the
// end.
using server_process = testing_support::netns_process;

// Waits (at most 10 s) until something listens on 127.0.0.1:port; the
// calling thread must be in the namespace.
bool wait_for_port(int port) {
  for (int i = 0; i < 100; i++) {
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool const ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    usleep(100000);
  }
  return false;
}

// The HTTP client as the update sees it, without its queue: the fetch
// runs at once and the callback follows on this thread.
void fetch_now(int, str const& key, str const& url, void (*callback)(str const&, int, str const&)) {
  web_fetch_result const r = web_fetch(url, 10000);
  callback(key, r.status, r.body);
}

int failing_write(str const&, str const&) { return 0; }

class software_update : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
    // The working folder is a sub-folder, so that "../" stays inside the
    // test's own folder.
    ASSERT_EQ(mkdir("w", 0700), 0);
    ASSERT_EQ(chdir("w"), 0);
    work = dir.path + "/w";
    served = dir.path + "/served";
    fs::create_directories(served);
    set_setting_defaults();
    testing_config::start_log_capture();
    clients_hook.install({.http_client_get_url = fetch_now});
    certificate_store::init();
    (void)certificate_store::import("server", "Vantrel Test Root", str(std::string_view(read_bytes(data_file("root.pem")))), str());
    download_links.clear();
  }
  void TearDown() override {
    clients_hook.reset();
    update_write_file = saved_writer;
    program_name = saved_program;
  }

  // Runs `body` on a thread inside the namespace with the two servers up.
  void with_servers(std::function<void()> const& body) {
    server_process http(ns.name(), served, {"python3", "-m", "http.server", "8000", "--bind", "127.0.0.1"});
    server_process https(ns.name(), served,
                         {"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:4433", "-tls1", "-cipher",
                          "AES128-SHA:@SECLEVEL=0", "-WWW", "-cert", data_file("server.pem"), "-key",
                          data_file("server_key.pem"), "-cert_chain", data_file("inter.pem")});
    std::thread t([&] {
      if (!ns.enter_this_thread() || !wait_for_port(8000) || !wait_for_port(4433)) {
        ADD_FAILURE() << "servers did not come up";
        return;
      }
      testing_config::ctrl_lock lock;
      body();
    });
    t.join();
  }

  void list(std::string const& name, std::string const& xml) { write_all(served + "/" + name, xml); }
  std::string file_entry(std::string const& base, std::string const& link, std::string const& name,
                         std::string const& hash, std::string const& extra = "") {
    return "<file link=\"" + base + link + "\" name=\"" + name + "\" hash=\"" + hash + "\"" + extra + "/>";
  }

  testing_support::private_netns ns;
  testing_config::temp_workdir dir;
  std::string work;
  std::string served;
  decltype(update_write_file) saved_writer = update_write_file;
  str saved_program = program_name;
};

constexpr char http_base[] = "http://127.0.0.1:8000/";
constexpr char https_base[] = "https://127.0.0.1:4433/";

TEST_F(software_update, fingerprints_404_and_deletions_first) {
  write_all(served + "/good.txt", "new good");
  write_all(served + "/bad.txt", "tampered");
  write_all("bad.txt", "old bad");
  write_all("missing.txt", "old missing");
  write_all("gone.txt", "to delete");
  list("list.xml", "<?xml version=\"1.0\"?>\n<update-list>" +
                       file_entry(http_base, "good.txt", "web/good.txt", md5("new good")) +
                       file_entry(http_base, "bad.txt", "bad.txt", md5("what was meant")) +
                       file_entry(http_base, "missing.txt", "missing.txt", md5("x")) +
                       "<delete name=\"gone.txt\"/>"
                       "<file link=\"http://127.0.0.1:8000/other.txt\" name=\"other.txt\" hash=\"" +
                       md5("x") + "\" os=\"PowerMac\"/></update-list>");
  with_servers([&] {
    start_software_update(str(http_base) + "list.xml");
    EXPECT_EQ(swupdate_done, 1);
    EXPECT_EQ(swupdate_ok, 0);
    EXPECT_EQ(swupdate_report, 1);
  });
  EXPECT_EQ(read_bytes("web/good.txt"), "new good");
  EXPECT_EQ(read_bytes("bad.txt"), "old bad");
  EXPECT_EQ(read_bytes("missing.txt"), "old missing");
  EXPECT_FALSE(fs::exists("gone.txt"));
  EXPECT_FALSE(fs::exists("other.txt"));
  EXPECT_TRUE(logged("MD5 fingerprint did not match for file http://127.0.0.1:8000/bad.txt"));
  EXPECT_TRUE(logged("Received error code 404 for file http://127.0.0.1:8000/missing.txt"));
  // The deletion ran before the first download.
  auto const lines = testing_config::logged_messages();
  int removed = -1, first_request = -1;
  for (int i = 0; i < static_cast<int>(lines.size()); i++) {
    if (lines[i].find("Removing file gone.txt") != std::string::npos) removed = i;
    if (first_request < 0 && lines[i].find("Sending request for file") != std::string::npos) first_request = i;
  }
  EXPECT_GE(removed, 0);
  EXPECT_LT(removed, first_request);
}

TEST_F(software_update, lists_without_a_step_for_this_platform_or_unfetchable) {
  list("other.xml", "<update-list>" + file_entry(http_base, "x", "x", md5("x"), " os=\"PowerMac\"") +
                        "</update-list>");
  with_servers([&] {
    start_software_update(str(http_base) + "other.xml");
    EXPECT_EQ(swupdate_done, 1);
    EXPECT_EQ(swupdate_ok, 0);
    EXPECT_TRUE(logged("your OS Linux-x86_64 is not part of swupdate process"));
    start_software_update(str(http_base) + "no-such-list.xml");
    EXPECT_EQ(swupdate_done, 1);
    EXPECT_EQ(swupdate_ok, 0);
    EXPECT_TRUE(logged("software update error: received code 404."));
    // A list fetched from nowhere (nothing listens).
    start_software_update("http://127.0.0.1:9/list.xml");
    EXPECT_EQ(swupdate_done, 1);
    EXPECT_EQ(swupdate_ok, 0);
    // Answers nobody waits for change nothing.
    update_list_received(str(http_base) + "other.xml", 200, "<update-list/>");
    update_file_received(str(http_base) + "x", 200, "x");
    EXPECT_TRUE(logged("answer for http://127.0.0.1:8000/x ignored"));
  });
}

TEST_F(software_update, executables_only_over_https) {
  std::string const program = "#!/bin/sh\necho new\n";
  write_all(served + "/tool", program);
  write_all("tool", "old tool");
  write_all("bin/vantrel", "old program");
  program_name = str(work + "/bin/vantrel");
  auto list_from = [&](std::string const& base) {
    return "<update-list>" +
           file_entry(base, "tool", "tool", md5(program), " type=\"executable\" rename=\"backup/tool.old\"") +
           file_entry(base, "tool", "vantrel", md5(program), " rename=\"bin/vantrel.old\"") +
           "</update-list>";
  };
  list("http-list.xml", list_from(http_base));
  list("https-list.xml", list_from(https_base));
  with_servers([&] {
    start_software_update(str(http_base) + "http-list.xml");
    EXPECT_EQ(swupdate_ok, 0);
    EXPECT_TRUE(logged("executable tool is installed only from a list fetched over https"));
    EXPECT_EQ(read_bytes("tool"), "old tool");
    EXPECT_EQ(read_bytes("bin/vantrel"), "old program");
    start_software_update(str(https_base) + "https-list.xml");
    EXPECT_EQ(swupdate_done, 1);
    EXPECT_EQ(swupdate_ok, 1);
  });
  EXPECT_EQ(read_bytes("tool"), program);
  EXPECT_EQ(read_bytes("backup/tool.old"), "old tool");
  EXPECT_EQ(read_bytes("bin/vantrel"), program);
  EXPECT_EQ(read_bytes("bin/vantrel.old"), "old program");
  struct stat st;
  ASSERT_EQ(stat("tool", &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  ASSERT_EQ(stat("bin/vantrel", &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  EXPECT_FALSE(fs::exists("tool.part"));
}

TEST_F(software_update, names_outside_the_folder_and_a_failed_write) {
  write_all(served + "/data.txt", "new data");
  write_all("data.txt", "old data");
  write_all("../data.txt", "outside");
  std::string const hash = md5("new data");
  list("list.xml", "<update-list>" + file_entry(http_base, "data.txt", "data.txt", hash, " rename=\"data.bak\"") +
                       file_entry(http_base, "data.txt", "../escape.txt", hash) +
                       file_entry(http_base, "data.txt", work + "/abs.txt", hash) +
                       file_entry(http_base, "data.txt", "sub/../../up.txt", hash) +
                       file_entry(http_base, "data.txt", "ok.txt", hash, " rename=\"../away.txt\"") +
                       file_entry(http_base, "data.txt", "nohash.txt", "") +
                       "<delete name=\"../data.txt\"/></update-list>");
  list("one.xml", "<update-list>" + file_entry(http_base, "data.txt", "data.txt", hash, " rename=\"data.bak\"") +
                      "</update-list>");
  with_servers([&] {
    start_software_update(str(http_base) + "list.xml");
    EXPECT_EQ(swupdate_done, 1);
    EXPECT_EQ(swupdate_ok, 0);
    EXPECT_EQ(read_bytes("data.txt"), "new data");
    EXPECT_EQ(read_bytes("data.bak"), "old data");
    // A write that fails leaves the old file where it was.
    write_all("data.txt", "old data");
    fs::remove("data.bak");
    update_write_file = failing_write;
    start_software_update(str(http_base) + "one.xml");
    EXPECT_EQ(swupdate_done, 1);
    EXPECT_EQ(swupdate_ok, 0);
  });
  EXPECT_EQ(read_bytes("data.txt"), "old data");
  EXPECT_FALSE(fs::exists("data.bak"));
  EXPECT_FALSE(fs::exists("data.txt.part"));
  for (char const* absent : {"../escape.txt", "abs.txt", "../up.txt", "ok.txt", "../away.txt", "nohash.txt"}) {
    EXPECT_FALSE(fs::exists(absent)) << absent;
  }
  EXPECT_EQ(read_bytes("../data.txt"), "outside");
  fs::remove("../data.txt");
  EXPECT_TRUE(logged("../escape.txt is no file inside the working folder"));
  EXPECT_TRUE(logged("file nohash.txt has no MD5 fingerprint"));
  EXPECT_TRUE(logged("software update error: Could not write file data.txt"));
}

}  // namespace
}  // namespace vantrel
