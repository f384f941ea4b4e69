#pragma once
// Fixture of the agent-queue tests: call control's incoming-call fixture
// (domains, extensions 201 and 202, the stepped clock, the posted engine
// requests) with queue 500 of domain "a.example", agents, call objects of
// the queue and the log lines with their levels.

#include <string>
#include <vector>

#include "apps/acd/acd_call.h"
#include "apps/acd/neighbours.h"
#include "routing/outbound/neighbours.h"
#include "tests/call_control/incoming_fixture.h"
#include "tests/fixtures/acd_queue_recorders.h"
#include "tests/fixtures/outbound_recorders.h"

namespace vantrel::testing_acd {

using testing_calls::clock_ms;
using testing_calls::posted_request;
using testing_calls::step_s;
using testing_config::s;
using testing_rows::decimal;

class acd_test : public testing_calls::incoming_test {
 protected:
  void SetUp() override {
    incoming_test::SetUp();
    reset_apps_acd_hooks();
    testing_acd_queue::install_acd_neighbour_recorders();
    reset_outbound_hooks();
    testing_outbound_recorders::install_outbound_recorders();
    clear_outbound_standin_records();
    acd_standin_calls.clear();
    requests().clear();
    acd_http_hook.install({.http_client_request = record_request});
    queue = make_queue("500");
    set_queue(queue, "soap_welcome", "http://reports.test/acd");
  }
  void TearDown() override {
    reset_apps_acd_hooks();
    reset_outbound_hooks();
    incoming_test::TearDown();
  }

  // A queue account of domain A with its `acds` row.
  int make_queue(char const* name) { return make_account(a, name, "acds"); }
  static void set_queue(int account, char const* column, char const* value) {
    tables::acds.set(tables::users.get(account, "id").to_int(), column, value);
  }
  static std::string queue_value(int account, char const* column) {
    return s(tables::acds.get(tables::users.get(account, "id").to_int(), column));
  }

  // A call of the queue with the caller's leg "d1" as primary leg.
  int make_queue_call(int owner) {
    int const call = make_call(a, "q1@host");
    tables::cobjs.set(call, "type", "acd");
    tables::cobjs.set(call, "iu", decimal(owner));
    add_leg(call, "d1", "c1@x", ext201);
    tables::cobjs.write_row(call, false);
    return call;
  }

  // The log since the last call, as "<level> <message>".
  static std::vector<std::string> take_log() { return testing_config::take_leveled_log(); }
  static bool has_line(std::vector<std::string> const& lines, std::string const& line) {
    return testing_config::has_line(lines, line);
  }

  static std::vector<std::string> take_standin_calls() {
    std::vector<std::string> out = acd_standin_calls;
    acd_standin_calls.clear();
    return out;
  }

  // One request handed to the HTTP client.
  struct http_request {
    int domain = 0;
    std::string scheme, host, path, method, body, headers;
    void (*callback)(int, str const&) = nullptr;
  };
  static std::vector<http_request>& requests() {
    static std::vector<http_request> all;
    return all;
  }
  static void record_request(int domain, str const&, str const& scheme, str const& host,
                             str const& path, str const& method, str const& body,
                             str const& headers, void (*callback)(int, str const&)) {
    requests().push_back({domain, s(scheme), s(host), s(path), s(method), s(body), s(headers), callback});
  }
  // The text between <tag> and </tag> of the body; "-" when absent.
  static std::string element_of(std::string const& body, std::string const& tag) {
    auto const from = body.find("<" + tag + ">");
    if (from == std::string::npos) return "-";
    auto const begin = from + tag.size() + 2;
    auto const end = body.find("</" + tag + ">", begin);
    return end == std::string::npos ? "-" : body.substr(begin, end - begin);
  }
  // The reports sent since the last call as "state|reason" ("-" when none).
  static std::vector<std::string> take_reports() {
    std::vector<std::string> out;
    for (auto const& r : requests()) {
      out.push_back(element_of(r.body, "State") + "|" + element_of(r.body, "Reason"));
    }
    requests().clear();
    return out;
  }

  int queue = 0;
};

}  // namespace vantrel::testing_acd
