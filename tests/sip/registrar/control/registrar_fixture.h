#pragma once
// Fixture of the tests of the registrar's control side: a fresh working
// folder with empty tables, the control lock held, every hook group reset
// and the recorders installed (calls recorded), notices and statistics samples recorded,
// the log captured; helpers that make domains and accounts and read back
// what was posted to the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "admin/install.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/fields.h"
#include "engine_control/queues.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/control/neighbours.h"
#include "tests/config/config_test_util.h"
#include "tests/engine_control/soap_test_util.h"
#include "tests/fixtures/key_recorders.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/fixtures/registrar_recorders.h"

namespace vantrel::testing_registrar {

using testing_config::s;

inline str decimal(int n) { return str_format("%d", str::arg_int(n)); }

// One request posted to the engine: its element name and decoded fields.
struct posted_request {
  std::string name;
  str content;
  std::string text(char const* field) const { return s(soap_fields(content).text(field)); }
  int number(char const* field) const { return soap_fields(content).integer(field, -1); }
};

struct notice {
  int domain;
  int event;
  std::string subject;
  std::string body;
};

inline std::vector<notice>& notices() {
  static std::vector<notice> list;
  return list;
}
inline std::vector<std::string>& statistics_samples() {
  static std::vector<std::string> list;
  return list;
}

class registrar_test : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    tables::adrbook.clear();  // read late, so declare_tables leaves it alone
    reset_registrar_hooks();
    accounts_hook.reset();
    install_admin_hooks();
    registrar_standin_calls.clear();
    // CTI's settings notices, recorded as the other recorders record.
    registrar_cti_hook.install(
        {.csta_notify_settings = [](int account, str const& name, str const& value) {
          registrar_standin_calls.push_back(str_format("csta_notify_settings(%d,%s,%s)",
                                                       str::arg_int(account), str::arg_str(name),
                                                       str::arg_str(value)));
        }});
    // The voice mail's NOTIFY senders, recorded the same way.
    registrar_voicemail_hooks voicemail = registrar_voicemail_hook.installed();
    voicemail.notify_message_summary = [](int account, int row) {
      registrar_standin_calls.push_back(str_format("notify_message_summary(%d,%d)",
                                                   str::arg_int(account), str::arg_int(row)));
    };
    voicemail.send_account_notify = [](int account, int row, str const& event, str const& type,
                                       str const& body) {
      registrar_standin_calls.push_back(
          str_format("send_account_notify(%d,%d,%s,%s,%s)", str::arg_int(account), str::arg_int(row),
                     str::arg_str(event), str::arg_str(type), str::arg_str(body)));
    };
    voicemail.notify_feature_event = [](int account, int dnd, int cfa, int cfb, int cfn, int row) {
      registrar_standin_calls.push_back(
          str_format("notify_feature_event(%d,%d,%d,%d,%d,%d)", str::arg_int(account),
                     str::arg_int(dnd), str::arg_int(cfa), str::arg_int(cfb), str::arg_int(cfn),
                     str::arg_int(row)));
    };
    voicemail.notify_xml_message_summary = [](int account, int row) {
      registrar_standin_calls.push_back(str_format("notify_xml_message_summary(%d,%d)",
                                                   str::arg_int(account), str::arg_int(row)));
    };
    registrar_voicemail_hook.install(voicemail);
    // The first NOTIFYs of presence and dialog subscriptions (the phone
    // features'), recorded the same way.
    registrar_features_hooks features = registrar_features_hook.installed();
    features.notify_account_watchers = [](int account, int row) {
      registrar_standin_calls.push_back(str_format("notify_account_watchers(%d,%d)",
                                                   str::arg_int(account), str::arg_int(row)));
    };
    features.notify_dialog_list = [](int watcher, int row) {
      registrar_standin_calls.push_back(str_format("notify_dialog_list(%d,%d)",
                                                   str::arg_int(watcher), str::arg_int(row)));
    };
    features.notify_presence_list = [](int watcher, int row) {
      registrar_standin_calls.push_back(str_format("notify_presence_list(%d,%d)",
                                                   str::arg_int(watcher), str::arg_int(row)));
    };
    registrar_features_hook.install(features);
    testing_keys::install_registrar_key_recorders();
    testing_registrar_recorders::install_registrar_recorders();
    notices().clear();
    statistics_samples().clear();
    clear_soap_queues();
    voicemail_hook.install({.send_event_notification = [](int domain, int event, str const& subject,
                                                          str const& body, str const&) {
      notices().push_back({domain, event, s(subject), s(body)});
    }});
    statistics_hook.install({.stat_set_max = [](int64_t, int rows, int bindings) {
      statistics_samples().push_back(std::to_string(rows) + "/" + std::to_string(bindings));
    }});
    testing_config::start_log_capture();
  }
  void TearDown() override {
    voicemail_hook.reset();
    statistics_hook.reset();
    reset_registrar_hooks();
    clear_soap_queues();
  }

  static int make_domain(char const* name) { return testing_rows::make_domain(name); }
  static int make_account(int domain, char const* name, char const* type = "extensions") {
    return testing_rows::make_account(domain, name, type);
  }
  static void set_ext(int account, char const* column, char const* value) {
    testing_rows::set_ext(account, column, value);
  }
  static std::string reg(int row, char const* column) {
    return s(tables::registrations.get(row, column));
  }

  // Every request posted to the engine since the last call, oldest first.
  static std::vector<posted_request> take_posted() {
    testing_soap::recording_readers readers;
    srv_run_mutex.lock("take_posted", __LINE__);
    for (str text = take_request_text(); !text.empty(); text = take_request_text()) {
      handle_soap_request(text);
    }
    srv_run_mutex.unlock("take_posted", __LINE__);
    std::vector<posted_request> out;
    for (auto const& m : readers.log) out.push_back({m.name, m.content});
    return out;
  }
  // The calls recorded since the last call, then forgotten.
  static std::vector<std::string> take_calls() {
    std::vector<std::string> out;
    for (str const& c : registrar_standin_calls) out.push_back(s(c));
    registrar_standin_calls.clear();
    return out;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

}  // namespace vantrel::testing_registrar
