#pragma once
// Fixture of the busy-lamp and presence tests: the features' fixture with
// helpers that make call objects, legs and subscriptions, and the NOTIFYs
// posted to the engine read back as (Call-ID, package, type, body).

#include <string>
#include <vector>

#include "config/schema.h"
#include "engine_control/queues.h"
#include "foundation/xml.h"
#include "tests/apps/features/features_fixture.h"
#include "tests/fixtures/number_form_hooks.h"

namespace vantrel::testing_features {

struct sent_notify {
  std::string call_id;
  std::string event;
  std::string type;
  std::string body;
};

class presence_test : public features_test {
 protected:
  void SetUp() override {
    features_test::SetUp();
    clear_soap_queues();
  }

  // A call object of the domain in the state, with its From and To.
  static int call(int domain, char const* state, char const* from = "\"Ann\" <sip:201@a.example>",
                  char const* to = "<sip:202@a.example>") {
    int const c = tables::cobjs.create_row(false);
    tables::cobjs.set(c, "domain", testing_rows::decimal(domain));
    tables::cobjs.set(c, "state", state);
    tables::cobjs.set(c, "from", from);
    tables::cobjs.set(c, "to", to, true);
    return c;
  }
  // A leg of the call with its SIP Call-ID and extension; the first leg of
  // a call becomes its primary one.
  static int leg(int c, char const* call_id, int ext = 0) {
    int const l = tables::legs.create_row(false);
    tables::legs.set(l, "ref", testing_rows::decimal(c));
    tables::legs.set(l, "cid", call_id);
    if (ext != 0) tables::legs.set(l, "ext", testing_rows::decimal(ext));
    tables::legs.write_row(l, false);
    if (tables::cobjs.get(c, "leg").empty()) tables::cobjs.set(c, "leg", testing_rows::decimal(l), true);
    return l;
  }
  // A live subscription (or binding, event "") of `subscriber` to `target`.
  static int subscription(int target, int subscriber, char const* event, char const* call_id) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", testing_rows::decimal(target));
    tables::registrations.set(row, "fuser", testing_rows::decimal(subscriber));
    tables::registrations.set(row, "domain", tables::users.get(subscriber, "domain"));
    tables::registrations.set(row, "event", event);
    tables::registrations.set(row, "contact", "sip:phone@127.0.0.1:5070");
    tables::registrations.set(row, "callid", call_id, true);
    return row;
  }
  static std::string dv(int row) { return s(tables::registrations.get(row, "dv")); }

  // The NOTIFYs posted since the last call, in order; other requests are
  // kept by kind in `others`.
  std::vector<sent_notify> sent() {
    std::vector<sent_notify> out;
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
      std::string const text(t.view());
      size_t const tag_start = text.find("<sns:");
      size_t const tag_end = text.find_first_of("> ", tag_start + 5);
      std::string const kind = text.substr(tag_start + 5, tag_end - tag_start - 5);
      if (kind != "SendNotify") {
        others.push_back(text);
        continue;
      }
      out.push_back({element(text, "CallID"), element(text, "Event"), element(text, "Type"),
                     element(text, "Body")});
    }
    return out;
  }
  static std::string element(std::string const& xml, std::string const& name) {
    size_t const a = xml.find("<" + name + ">");
    if (a == std::string::npos) return "<none>";
    size_t const b = xml.find("</" + name + ">", a);
    std::string const raw = xml.substr(a + name.size() + 2, b - a - name.size() - 2);
    return s(xml_unescape(str(raw.c_str())));
  }

  std::vector<std::string> others;
};

}  // namespace vantrel::testing_features
