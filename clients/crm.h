#pragma once
// The CRM client: every answered call of an extension with a `crm_address`
// is filed as a "Calls" record in the CRM over its REST interface (JSON in
// the query string): login, set_entry, then with a client matter code
// get_entry_list of Accounts and set_relationship. Requests go through the
// queued HTTP client; the replies arrive on the control timer thread, which
// sends the next request. Everything runs holding ctrl_run_mutex.

#include <vector>

#include "foundation/str.h"
#include "server/hooks.h"

namespace vantrel {

struct crm_call_fields;
struct crm_call_note;

// The CRM exchange of one account; a plain value kept per "domain:account".
struct crm {
  str domain;
  str account;
  str user_name;
  str password;  // only its MD5 is sent
  str server_url;
  str session_id;
  str user_id;
  str call_name;
  str description;
  str direction;  // "Inbound" or "Outbound"
  str duration;   // talk time in ms
  str call_record_id;
  str account_record_id;
  str account_name;  // the client matter code; empty: no link
  uint32_t object_id = 0;
  int update = 0;  // 1: update the record made at the start of talk

  void set_object_id(uint32_t id) { object_id = id; }
  bool valid_object() const { return object_id == crm_marker; }
  static constexpr uint32_t crm_marker = 123456;
};

// The store (for the life of the process). get_crm_object inserts and
// returns a default (not valid) object for an unknown key.
crm get_crm_object(str const& key);
str update_object(crm const& object);
void clear_crm_objects();

// Fills the object (keeping its session, user and record ids) and sends the
// login.
void crm_login(crm object, str const& domain, str const& account, str const& user_name,
               str const& password, str const& server_url, str const& call_name,
               str const& description, str const& direction, str const& duration,
               str const& account_name, int update);
// The callers' entries: a call at the start of talk and when its record is
// written (call control), and a call filed by hand ("add-to-crm"). Each takes
// the stored object of its key when valid, else a new one.
void crm_login_for_call(crm_call_fields const& fields);
void crm_login_for_note(crm_call_note const& note);

// One REST request: `rest_data` holds the JSON whose values are escaped
// already; it is percent-encoded into the query. `shown` is the same JSON
// with the secrets replaced, for the log.
void crm_send(crm const& object, str const& method, str const& rest_data, str const& shown,
              webclient_callback callback);
void crm_set_entry(crm object);
void crm_find_account(crm const& object);
void crm_set_relationship(crm const& object);
void crm_on_login(crm object, str const& body);
void crm_on_set_entry(crm object, str const& body);
void crm_on_account_list(crm object, str const& body);
void crm_login_callback(str const& context, str const& host, str const& path, int code,
                        str const& body, std::vector<namepair> const& headers);
void crm_set_entry_callback(str const& context, str const& host, str const& path, int code,
                            str const& body, std::vector<namepair> const& headers);
void crm_account_list_callback(str const& context, str const& host, str const& path, int code,
                               str const& body, std::vector<namepair> const& headers);
void crm_relationship_callback(str const& context, str const& host, str const& path, int code,
                               str const& body, std::vector<namepair> const& headers);

// The account name as a string literal of the CRM's query: every "'"
// doubled.
str crm_query_literal(str const& name);

}  // namespace vantrel
