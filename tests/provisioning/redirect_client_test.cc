// The provisioning redirect client: which requests leave for which MAC
// lists (the HTTP client recorded), and the whole way through the queued
// HTTP client to a python3 xmlrpc.server behind TLS 1.0 in a private
// network namespace.
#include "provisioning/redirect_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "clients/http_client.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/cert_store.h"
#include "foundation/encoding.h"
#include "foundation/timeout.h"
#include "provisioning/redirect_service.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/netns.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::read_bytes;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;

struct posted {
  int domain;
  std::string context;
  std::string url;
  std::string headers;
  std::string body;
};
std::vector<posted> posts;

void record_post(int domain, str const& context, str const& scheme, str const& host,
                 str const& path, str const& method, str const& body, str const& headers,
                 webclient_callback) {
  posts.push_back({domain, s(context), s(scheme) + "://" + s(host) + s(path) + " " + s(method),
                   s(headers), s(body)});
}

// "deregisterPhone 001122AABBCC" for a posted request: the method and its
// string parameters.
std::string call_of(posted const& p) {
  std::string const& b = p.body;
  size_t const m = b.find("<methodName>redirect.") + 21;
  std::string out = b.substr(m, b.find("</methodName>") - m);
  for (size_t at = 0; (at = b.find("<string>", at)) != std::string::npos; at++)
    out += " " + b.substr(at + 8, b.find("</string>", at) - at - 8);
  return out;
}

std::vector<std::string> calls() {
  std::vector<std::string> out;
  for (posted const& p : posts) out.push_back(call_of(p));
  return out;
}

void add_mac(int account, char const* mac) {
  int const row = tables::macs.create_row(false);
  tables::macs.set(row, "adr", mac);
  tables::macs.set(row, "user", decimal(account));
}

class redirect_client : public ::testing::Test {
 protected:
  redirect_client() {
    set_setting_defaults();
    declare_tables();
    testing_config::start_log_capture();
    ctrl_write_registry(setting::provuser, "pbx", false);
    ctrl_write_registry(setting::provpass, "secret", false);
    set_redirect_service("001122", "https://redirect.example.test:8083/xmlrpc");
    clients_hook.install({.http_client_request = record_post});
    first = make_domain("a.example");
    second = make_domain("b.example");
    alice = make_account(first, "40");
    bob = make_account(first, "41");
    carol = make_account(second, "50");
    posts.clear();
  }
  ~redirect_client() override {
    clients_hook.reset();
    set_redirect_service("", "");
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int first = 0, second = 0, alice = 0, bob = 0, carol = 0;
};

TEST_F(redirect_client, account_lists) {
  struct row {
    char const* what;
    char const* macs;
    int register_them;
    std::vector<std::string> expected;
  };
  add_mac(carol, "001122CCCCCC");
  add_mac(bob, "001122BBBBBB");
  row const rows[] = {
      {"one MAC, written with colons, dashes and lower case", "00:11:22-aa-bb-cc", 1,
       {"deregisterPhone 001122AABBCC", "registerPhone 001122AABBCC http://a.example"}},
      {"not the maker's", "aabbccddeeff", 1, {}},
      {"names no address", "*", 1, {}},
      {"a MAC of another domain drops all", "001122AAAAAA 001122CCCCCC", 1, {}},
      {"withdrawals stop at another account's MAC",
       "001122AAAAAA 001122BBBBBB 001122DDDDDD", 0,
       {"deregisterPhone 001122AAAAAA"}},
      {"two MACs, the second not the maker's", "001122AAAAAA 112233445566", 1,
       {"deregisterPhone 001122AAAAAA", "registerPhone 001122AAAAAA http://a.example"}},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    posts.clear();
    prov_redirect_account_macs(alice, r.macs, r.register_them);
    EXPECT_EQ(calls(), r.expected);
  }
  EXPECT_TRUE(logged("MAC 001122CCCCCC already used in different domain"));
  EXPECT_EQ(tables::certificates.size(), 0);  // nothing to install for the placeholders
}

TEST_F(redirect_client, requests_carry_credentials_and_go_to_the_service) {
  prov_redirect_account_macs(alice, "001122AABBCC", 1);
  ASSERT_EQ(posts.size(), 2u);
  std::string const basic = s(base64_encode("pbx:secret", 0));
  for (posted const& p : posts) {
    EXPECT_EQ(p.domain, first);
    EXPECT_EQ(p.context, std::to_string(first));
    EXPECT_EQ(p.url, "https://redirect.example.test:8083/xmlrpc POST");
    EXPECT_EQ(p.headers, "Authorization: Basic " + basic + "\r\nContent-Type: text/xml\r\n");
  }
  EXPECT_EQ(posts[1].body,
            "<?xml version='1.0'?>\r\n<methodCall>\r\n<methodName>redirect.registerPhone"
            "</methodName>\r\n<params>\r\n<param>\r\n<value><string>001122AABBCC</string>"
            "</value>\r\n</param>\r\n<param>\r\n<value><string>http://a.example</string>"
            "</value>\r\n</param>\r\n</params>\r\n</methodCall>\r\n");
  EXPECT_TRUE(logged("Prov request: <?xml"));

  // Without credentials nothing leaves.
  posts.clear();
  ctrl_write_registry(setting::provpass, "", false);
  prov_redirect_account_macs(alice, "001122AABBCC", 1);
  EXPECT_TRUE(posts.empty());
}

TEST_F(redirect_client, changed_list_withdraws_old_then_new_then_registers) {
  // What the account form does when "mac" changes from one to another.
  prov_redirect_account_macs(alice, "001122000001", 0);
  prov_redirect_account_macs(alice, "001122000002", 1);
  EXPECT_EQ(calls(), (std::vector<std::string>{"deregisterPhone 001122000001",
                                               "deregisterPhone 001122000002",
                                               "registerPhone 001122000002 http://a.example"}));
}

TEST_F(redirect_client, delete_and_sync) {
  add_mac(carol, "001122CCCCCC");
  add_mac(alice, "001122AAAAAA");
  add_mac(alice, "AABBCCDDEEFF");
  add_mac(bob, "001122BBBBBB");
  prov_redirect_delete_account(alice);
  EXPECT_EQ(calls(), std::vector<std::string>{"deregisterPhone 001122AAAAAA"});

  // One list per domain in domain order, also with empty credentials.
  posts.clear();
  ctrl_write_registry(setting::provuser, "", false);
  ctrl_write_registry(setting::provpass, "", false);
  prov_redirect_sync_all();
  EXPECT_EQ(calls(),
            (std::vector<std::string>{
                "deregisterPhoneList 001122AAAAAA 001122BBBBBB",
                "registerPhoneList 001122AAAAAA 001122BBBBBB http://a.example",
                "deregisterPhoneList 001122CCCCCC",
                "registerPhoneList 001122CCCCCC http://b.example"}));
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[0].domain, first);
  EXPECT_EQ(posts[2].domain, second);
  EXPECT_EQ(posts[0].headers,
            "Authorization: Basic " + s(base64_encode(":", 0)) + "\r\nContent-Type: text/xml\r\n");
}

TEST_F(redirect_client, provisioning_url) {
  struct row {
    char const* provredirect;
    char const* domain_name;
    char const* url;
  };
  row const rows[] = {
      {"", "", "http://a.example"},
      {"https://prov.example.test/cfg", "", "https://prov.example.test/cfg"},
      {"https://prov.example.test/cfg", "true", "http://a.example"},
  };
  for (row const& r : rows) {
    ctrl_write_registry(setting::provredirect, r.provredirect, false);
    ctrl_write_registry(setting::provision_domain_name, r.domain_name, false);
    EXPECT_EQ(s(prov_redirect_url(first)), r.url) << r.provredirect << " " << r.domain_name;
  }
  posts.clear();
  prov_redirect_account_macs(alice, "001122AABBCC", 1);
  EXPECT_EQ(calls().back(), "registerPhone 001122AABBCC http://a.example");
}

// The whole way: the queued HTTP client, TLS 1.0 with the test CA's
// certificate, and a python3 XML-RPC server that keeps each call with its
// credentials.
char const xmlrpc_peer[] = R"(
import base64, ssl, sys, xmlrpc.server
out = open(sys.argv[1], "a")
class handler(xmlrpc.server.SimpleXMLRPCRequestHandler):
    rpc_paths = ("/xmlrpc",)
    def do_POST(self):
        auth = self.headers.get("Authorization", "")
        user = base64.b64decode(auth[6:]).decode() if auth.startswith("Basic ") else "-"
        out.write("auth " + user + "\n"); out.flush()
        super().do_POST()
def call(name):
    def f(*args):
        out.write(name + " " + " ".join(args) + "\n"); out.flush()
        return True
    return f
server = xmlrpc.server.SimpleXMLRPCServer(("127.0.0.1", 8083), handler, logRequests=False)
for name in ("redirect.deregisterPhone", "redirect.registerPhone"):
    server.register_function(call(name), name)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.minimum_version = ssl.TLSVersion.TLSv1
ctx.maximum_version = ssl.TLSVersion.TLSv1
ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
ctx.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
)";

TEST_F(redirect_client, registration_reaches_an_xmlrpc_service_over_tls) {
  testing_support::private_netns ns;
  if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
  certificate_store::init();
  (void)certificate_store::import(
      "server", "Vantrel Test Root",
      str(std::string_view(read_bytes(std::string(VANTREL_TEST_DATA) + "/crypto/root.pem"))),
      str());
  std::string const chain = dir.path + "/chain.pem";
  std::string const data = std::string(VANTREL_TEST_DATA) + "/crypto/";
  testing_config::run_command("cat " + data + "server.pem " + data + "inter.pem > " + chain);
  std::string const calls_file = dir.path + "/calls.txt";
  std::string const output = dir.path + "/peer.txt";
  pid_t const peer = fork();
  if (peer == 0) {
    int const ns_fd = open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns_fd < 0 || setns(ns_fd, CLONE_NEWNET) != 0) _exit(127);
    int const out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execlp("python3", "python3", "-c", xmlrpc_peer, calls_file.c_str(), chain.c_str(),
           (data + "server_key.pem").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 100 && read_bytes(output).find("ready") == std::string::npos; i++)
    usleep(100000);
  ASSERT_NE(read_bytes(output).find("ready"), std::string::npos) << read_bytes(output);

  clients_hook.install({.http_client_request = http_client_request});
  set_redirect_service("001122", "https://127.0.0.1:8083/xmlrpc");
  prov_redirect_account_macs(alice, "00-11-22-aa-bb-cc", 1);
  std::atomic<int> stop{0};
  ctrl_run_mutex.unlock("test", __LINE__);
  std::thread timers([&] { ctrl_timeout_queue.run(&ctrl_run_mutex, "test_timers", stop); });
  std::thread worker([&] {
    if (ns.enter_this_thread()) serve_web_requests();
  });
  worker.join();
  for (int i = 0; i < 100 && !logged("Prov response: <?xml"); i++) usleep(20000);
  stop = 1;
  ctrl_timeout_queue.wake();
  timers.join();
  ctrl_run_mutex.lock("test", __LINE__);
  kill(peer, SIGTERM);
  waitpid(peer, nullptr, 0);

  EXPECT_EQ(read_bytes(calls_file),
            "auth pbx:secret\nredirect.deregisterPhone 001122AABBCC\n"
            "auth pbx:secret\nredirect.registerPhone 001122AABBCC http://a.example\n")
      << read_bytes(output);
  // The service's answers are logged.
  EXPECT_TRUE(logged("Prov response: <?xml"));
}

}  // namespace
}  // namespace vantrel
