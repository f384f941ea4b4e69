#pragma once
// Fixture of the call-record tests: a fresh working folder with empty
// tables, the control lock held, a fixed clock and zone (Europe/Berlin, in
// summer time), recorders for the mail queue and the call-list notices, and
// helpers that make call objects and legs.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "routing/records/call_records.h"
#include "routing/records/mos_graph.h"
#include "routing/records/neighbours.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "tests/config/config_test_util.h"
#include "tests/engine_control/soap_test_util.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/fixtures/records_recorders.h"

namespace vantrel::testing_records {

using testing_config::s;
using testing_rows::decimal;

// 2024-06-10 12:00:00 UTC (14:00 in Berlin).
constexpr int64_t now_s = 1718020800;
inline atimestamp fixed_now() { return atimestamp::from_ms(uint64_t(now_s) * 1000); }
inline str time_text(int64_t seconds, int ms = 0) {
  return atimestamp::from_ms(uint64_t(seconds) * 1000 + uint64_t(ms)).to_str();
}

struct sent_mail {
  int account = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  std::vector<std::string> header_order;
};
inline std::vector<sent_mail>& mails() {
  static std::vector<sent_mail> m;
  return m;
}
inline std::vector<int>& call_list_notices() {
  static std::vector<int> n;
  return n;
}
inline int recorded_send_email(int account, str const& body, std::vector<namepair> const& headers) {
  sent_mail m;
  m.account = account;
  m.body = s(body);
  for (namepair const& h : headers) {
    m.headers[s(h.name)] = s(h.value);
    m.header_order.push_back(s(h.name));
  }
  mails().push_back(m);
  return 1;
}
inline void recorded_notify_call_list(int account) { call_list_notices().push_back(account); }

class records_test : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    // Rows stay in memory: these tests read the tables, not their files.
    for (table* t : record_tables()) {
      t->clear();
      t->write_to_fs(false);
    }
    load_timezone_list(str(builtin_timezones_xml));
    ctrl_write_setting(setting::timezone, "Europe/Berlin");
    records_clock = &fixed_now;
    clients_hook.install({.send_email_to_user = recorded_send_email});
    records_voicemail_hook.install({.notify_call_list = recorded_notify_call_list});
    install_records_admin_writers();
    mails().clear();
    call_list_notices().clear();
    while (!take_request_text().empty()) {
    }
    domain = testing_rows::make_domain("pbx.example");
    ext100 = testing_rows::make_account(domain, "100");
    ext101 = testing_rows::make_account(domain, "101");
  }
  void TearDown() override {
    for (table* t : record_tables()) t->write_to_fs(true);
    records_clock = &atimestamp::now;
    clients_hook.reset();
    records_voicemail_hook.reset();
    records_admin_hook.reset();
    ctrl_write_setting(setting::timezone, "GMT");
    while (!take_request_text().empty()) {
    }
  }

  static std::vector<table*> record_tables() {
    return {&tables::cdr, &tables::cdri, &tables::cdre, &tables::cdrt, &tables::recs};
  }

  // A call object with From "Ann" <sip:200@...> and To <sip:100@...>.
  int make_call(char const* id = "call-1@host") {
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "id", id);
    tables::cobjs.set(call, "domain", decimal(domain));
    tables::cobjs.set(call, "from", "\"Ann\" <sip:200@pbx.example>");
    tables::cobjs.set(call, "to", "<sip:100@pbx.example>");
    return call;
  }
  // A leg of the call that started `age` seconds ago and, when `talk` >= 0,
  // was answered `talk` seconds before now.
  int make_leg(int call, int age, int talk, int ext = 0, char const* trunk = "",
               bool inbound = false) {
    int const leg = tables::legs.create_row(false);
    tables::legs.set(leg, "ref", decimal(call));
    tables::legs.set(leg, "cid", "leg-cid@host");
    tables::legs.set(leg, "inbound", inbound ? "true" : "false");
    tables::legs.set(leg, "start", time_text(now_s - age, 250));
    if (talk >= 0) tables::legs.set(leg, "connect", time_text(now_s - talk, 900));
    if (ext) tables::legs.set(leg, "ext", decimal(ext));
    tables::legs.set(leg, "trunk", trunk);
    tables::legs.set(leg, "to", "<sip:100@pbx.example>;tag=x");
    tables::legs.set(leg, "source", "192.0.2.7");
    tables::legs.set(leg, "codec", "PCMU");
    return leg;
  }

  // The requests queued for the engine that delete files: their names.
  static std::vector<std::string> deleted_files() { return testing_soap::take_deleted_files(); }

  // "name=value" of the row's set columns in the order of `names`; a set
  // column missing from `names` is listed as "extra:name=value".
  static std::vector<std::string> row_columns(table const& t, int row,
                                              std::vector<std::string> const& names) {
    std::vector<std::string> out;
    for (std::string const& c : names) {
      str const v = t.get(row, str(c.c_str()));
      if (!v.empty()) out.push_back(c + "=" + s(v));
    }
    for (str const& c : t.column_names()) {
      bool listed = false;
      for (std::string const& n : names) listed = listed || n == s(c);
      if (!listed && !t.get(row, c).empty()) out.push_back("extra:" + s(c) + "=" + s(t.get(row, c)));
    }
    return out;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int domain = 0;
  int ext100 = 0;
  int ext101 = 0;
};

}  // namespace vantrel::testing_records
