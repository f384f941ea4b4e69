// The SOAP administration dispatcher and its operation table.
#include "cti/soap_admin.h"

#include "config/table.h"
#include "cti/access.h"
#include "cti/account_requests.h"
#include "cti/admin_requests.h"
#include "cti/conference_requests.h"
#include "cti/csta_calls.h"
#include "cti/csta_features.h"
#include "cti/internal/credentials.h"
#include "cti/internal/parameters.h"
#include "cti/registration_requests.h"
#include "cti/table_requests.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

// The handlers that need no session take the content alone.
template <str (*handler)(str const&)>
str content_only(session&, str const& content) {
  return handler(content);
}

constexpr soap_access admin_only = soap_access::admin;
constexpr soap_access acts = soap_access::act;
constexpr soap_access watches = soap_access::watch;

// Rows without a handler come with the CSTA request set.
soap_operation const operations[] = {
    {"ReferCallRequest", acts, content_only<soap_admin_refer_call>, nullptr, refer_call_account},
    {"DBSet", admin_only, content_only<soap_admin_db_set>},
    {"DBGet", admin_only, content_only<soap_admin_db_get>},
    {"GetRegistrations", admin_only, content_only<soap_admin_get_registrations>},
    {"GetRegistrationCount", admin_only, content_only<soap_admin_get_reg_count>},
    {"DBSearch", admin_only, content_only<soap_admin_db_search>},
    {"SetExtensionParameterRequest", admin_only, content_only<soap_admin_set_extension_parameter>},
    {"ResetExtensionParameterRequest", admin_only, content_only<soap_admin_reset_extension>},
    {"DBIndex", admin_only, content_only<soap_admin_db_index>},
    {"makecall", watches, nullptr, soap_csta_make_call},
    {"ClearCall", watches, nullptr, soap_csta_clear_call},
    {"DirectedPickup", watches, nullptr, soap_csta_directed_pickup},
    {"transfercall", watches, nullptr, soap_csta_transfer_call},
    {"getdonotdisturb", watches, nullptr, soap_csta_get_dnd},
    {"setdonotdisturb", acts, nullptr, soap_csta_set_dnd},
    {"getforwarding", watches, nullptr, soap_csta_get_forwarding},
    {"setforwarding", acts, nullptr, soap_csta_set_forwarding},
    {"CreateExtension", admin_only, content_only<soap_admin_create_extension>},
    {"DeleteExtension", admin_only, content_only<soap_admin_delete_extension>},
    {"CreatePaging", admin_only, content_only<soap_admin_create_paging>},
    {"DeletePaging", admin_only, content_only<soap_admin_delete_paging>},
    {"CreateDialplan", admin_only, content_only<soap_admin_create_dialplan>},
    {"DeleteDialplan", admin_only, content_only<soap_admin_delete_dialplan>},
    {"CreateTrunk", admin_only, content_only<soap_admin_create_trunk>},
    {"DeleteTrunk", admin_only, soap_admin_delete_trunk},
    {"AddCredit", admin_only, content_only<soap_admin_add_credit>},
    {"AgentLogin", acts, content_only<soap_admin_agent_login>, nullptr, agent_request_account},
    {"AgentLogout", acts, content_only<soap_admin_agent_logout>, nullptr, agent_request_account},
    {"CountRegistrations", admin_only, content_only<soap_admin_count_registrations>},
    {"CreateDomain", admin_only, content_only<soap_admin_create_domain>},
    {"DeleteDomain", admin_only, content_only<soap_admin_delete_domain>},
    {"CreateAccount", admin_only, content_only<soap_admin_create_account>},
    {"ModifyAccount", admin_only, content_only<soap_admin_modify_account>},
    {"DeleteAccount", admin_only, content_only<soap_admin_delete_account>},
    {"ScheduleConference", acts, content_only<soap_admin_schedule_conference>, nullptr,
     conference_request_account},
    {"ModifyConference", acts, content_only<soap_admin_modify_conference>, nullptr,
     conference_request_account},
    {"DeleteConference", acts, content_only<soap_admin_delete_conference>, nullptr,
     conference_request_account},
};
static_assert(sizeof operations / sizeof operations[0] == 37);

void run_operation(soap_operation const* rows, int count, session& s, xml_tree const& element,
                   int& status, str& reason, str& reply) {
  str const name = soap_local_name(element.get_name());
  for (int i = 0; i < count; i++) {
    soap_operation const& row = rows[i];
    if (!name.equal_nocase(row.element)) continue;
    if (row.csta) {
      row.csta(s, element.get_value(), status, reason, reply);
      return;
    }
    if (!row.administer) continue;
    if (!soap_operation_allowed(row, s, element.get_value())) continue;
    int const failures = config_write_failures();
    reply = row.administer(s, element.get_value());
    status = 200;
    reason = "Ok";
    // A change that did not reach the disk (a full disk) is not answered
    // as done: it stays in memory and is written when it can be (a retry
    // every 15 s, and at a stop), but the caller must not count on it.
    if (config_write_failures() != failures) {
      log_line(log_soap, 2,
               str_format("SOAP: %s could not be written to disk",
                          str::arg_str(name)));
      status = 500;
      reason = "Internal Server Error";
      reply = soap_envelope(str(
          "<env:Fault><faultcode>env:Server</faultcode><faultstring>The change could not be "
          "written to disk</faultstring></env:Fault>"));
    }
    return;
  }
}

template <class function>
void each_element(str content, function f) {
  while (!content.empty()) {
    xml_tree const child(xml_cut_element(content), true);
    if (!child.get_name().empty()) f(child);
  }
}

// What the request log shows of a body: its "Password" elements masked,
// and nothing of a request that carries a credential column's value (an
// element of that name, SetExtensionParameterRequest's `Parameter` or a
// `Column` naming one).
str loggable_body(xml_tree const& root, str const& body) {
  bool credential = false;
  each_element(root.get_value(), [&](xml_tree const& part) {
    if (!soap_local_name(part.get_name()).equal_nocase("Body")) return;
    each_element(part.get_value(), [&](xml_tree const& element) {
      credential = credential || cti_internal::carries_credential(element.get_value());
    });
  });
  return credential ? str("(not shown: the request sets a credential)") : mask_passwords(body);
}

}  // namespace

soap_operation const* soap_operations() { return operations; }

int soap_operation_count() { return static_cast<int>(sizeof operations / sizeof operations[0]); }

bool soap_operation_allowed(soap_operation const& row, session const& s, str const& content) {
  if (session::is_admin(s.type)) return true;
  if (row.access == soap_access::admin) return false;
  int const account = row.target ? row.target(content) : 0;
  return row.access == soap_access::act ? session_may_act_on(s, account)
                                        : session_may_watch(s, account);
}

void soap_admin_dispatch(soap_operation const* rows, int count, session& s, str const& body,
                         int& status, str& reason, str& reply) {
  xml_tree const root(body, true);
  if (log_enabled(log_soap, 5)) {
    log_line(log_soap, 5, str("Receive SOAP request via HTTP interface"),
             loggable_body(root, body));
  }
  if (!soap_local_name(root.get_name()).equal_nocase("Envelope")) {
    status = 500;
    reason = "Not Implemented";
    log_line(
        log_soap, 5,
        str_format("SOAP: Unrecognized type %s, expect envelope", str::arg_str(root.get_name())));
    return;
  }
  each_element(root.get_value(), [&](xml_tree const& part) {
    if (!soap_local_name(part.get_name()).equal_nocase("Body")) return;
    each_element(part.get_value(), [&](xml_tree const& element) {
      run_operation(rows, count, s, element, status, reason, reply);
    });
  });
}

void soap_admin_request(session& s, str const& body, int& status, str& reason, str& reply) {
  soap_admin_dispatch(operations, soap_operation_count(), s, body, status, reason, reply);
}

}  // namespace vantrel
