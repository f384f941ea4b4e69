#include "clients/crm.h"

#include <map>

#include "call_control/neighbours.h"
#include "clients/http_client.h"
#include "config/run_mutex.h"
#include "crypto/digest.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/json.h"
#include "foundation/json_escape.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "web/server/hooks.h"

namespace vantrel {
namespace {

// guarded by ctrl_run_mutex
std::map<str, crm>& crm_objects() {
  static std::map<str, crm> objects;
  return objects;
}

constexpr char hidden[] = "****";

str crm_key(str const& domain, str const& account) {
  return str_format("%s:%s", str::arg_str(domain), str::arg_str(account));
}

str esc(str const& value) { return json_escape(value); }

// The text with every occurrence of `secret` shown as "****".
str without_secret(str const& text, str const& secret) {
  if (secret.empty()) return text;
  str out;
  str rest = text;
  while (true) {
    int const at = rest.find(secret);
    if (at < 0) break;
    out += rest.leftstr(at);
    out += hidden;
    rest = rest.midstr(at + secret.length());
  }
  return out + rest;
}

// The callbacks' common part: the reply logged, the object of the context
// when valid.
// A login reply's "id" is the new session: hidden too.
bool crm_reply_object(str const& context, int code, str const& body, crm& object,
                      bool login = false) {
  object = get_crm_object(context);
  if (log_enabled(log_webclient, 5)) {
    str shown = without_secret(body, object.session_id);
    if (login) shown = without_secret(shown, json(body).get_member_string("id"));
    log_line(log_webclient, 5,
             str_format("CRM response: code=%d, body=%s", str::arg_int(code), str::arg_str(shown)));
  }
  if (object.valid_object()) return true;
  log_line(log_webclient, 5, "CRM: Could not find valid response object for corresponding request.");
  return false;
}

}  // namespace

crm get_crm_object(str const& key) {
  ctrl_run_mutex.must_own("get_crm_object", __LINE__);
  auto& objects = crm_objects();
  auto it = objects.find(key);
  if (it == objects.end()) it = objects.emplace(key, crm{}).first;
  return it->second;
}

str update_object(crm const& object) {
  ctrl_run_mutex.must_own("update_object", __LINE__);
  str const key = crm_key(object.domain, object.account);
  crm_objects()[key] = object;
  return key;
}

void clear_crm_objects() { crm_objects().clear(); }

str crm_query_literal(str const& name) {
  str out;
  for (int i = 0; i < name.length(); i++) {
    if (name[i] == '\'') out += '\'';
    out += static_cast<char>(name[i]);
  }
  return out;
}

void crm_send(crm const& object, str const& method, str const& rest_data, str const& shown,
              webclient_callback callback) {
  str const query = str_format("?method=%s&input_type=json&response_type=json&rest_data=",
                               str::arg_str(method));
  str const url = object.server_url + query + url_encode(rest_data);
  if (log_enabled(log_webclient, 5)) {
    log_line(log_webclient, 5,
             str_format("CRM send: %s", str::arg_str(object.server_url + query + url_encode(shown))));
  }
  str const key = update_object(object);
  str scheme;
  str host;
  str path;
  split_url(url, scheme, host, path);
  http_client_request(object.domain.to_int(), key, scheme, host, path, "POST", str(), str(),
                      callback);
}

void crm_login(crm object, str const& domain, str const& account, str const& user_name,
               str const& password, str const& server_url, str const& call_name,
               str const& description, str const& direction, str const& duration,
               str const& account_name, int update) {
  object.domain = domain;
  object.account = account;
  object.user_name = user_name;
  object.password = password;
  object.server_url = server_url;
  object.call_name = call_name;
  object.description = description;
  object.direction = direction;
  object.duration = duration;
  object.account_name = account_name;
  object.update = update;
  object.set_object_id(crm::crm_marker);
  char const* const format = "{\"user_auth\":{\"user_name\":\"%s\",\"password\":\"%s\"}}";
  str const user = esc(user_name);
  str const mask(hidden);
  crm_send(object, "login",
           str_format(format, str::arg_str(user), str::arg_str(md5_hex(password))),
           str_format(format, str::arg_str(user), str::arg_str(mask)), crm_login_callback);
}

void crm_on_login(crm object, str const& body) {
  json const reply(body);
  object.session_id = reply.get_member_string("id");
  object.user_id = reply.get_member_object("name_value_list")
                       .get_member_object("user_id")
                       .get_member_string("value");
  if (log_enabled(log_webclient, 5)) {
    log_line(log_webclient, 5,
             str_format("login response: sessionId=%S\nuserId=%s",
                        str::arg_cstr(object.session_id.empty() ? "" : hidden),
                        str::arg_str(object.user_id)));
  }
  crm_set_entry(object);
}

void crm_set_entry(crm object) {
  int64_t const ms = object.duration.to_int();
  str const hours = str_format("%d", str::arg_int(static_cast<int>(ms / 3600000)));
  str const minutes = str_format("%d", str::arg_int(static_cast<int>((ms / 60000) % 60)));
  bool const update = object.update == 1 && !object.call_record_id.empty() && ms >= 1;
  str const head =
      "{\"session\":\"%s\",\"module_name\":\"%s\",\"name_value_list\":{"
      "\"name\":{\"name\":\"name\",\"value\":\"%s\"},"
      "\"description\":{\"name\":\"description\",\"value\":\"%s\"},"
      "\"direction\":{\"name\":\"direction\",\"value\":\"%s\"},"
      "\"duration_hours\":{\"name\":\"duration_hours\",\"value\":\"%s\"},"
      "\"duration_minutes\":{\"name\":\"duration_minutes\",\"value\":\"%s\"},";
  str const tail = update ? str("\"id\":{\"name\":\"id\",\"value\":\"%s\"},"
                                "\"assigned_user_id\":{\"name\":\"assigned_user_id\",\"value\":\"%s\"}}}")
                          : str("\"assigned_user_id\":{\"name\":\"assigned_user_id\",\"value\":\"%s\"}}}");
  if (!update) object.call_record_id = str();
  str const format = head + tail;
  auto build = [&](str const& session) {
    str const values[] = {esc(session), "Calls", esc(object.call_name), esc(object.description),
                          esc(object.direction), hours, minutes,
                          esc(update ? object.call_record_id : object.user_id),
                          esc(object.user_id)};
    return update ? str_format(format.c_str(), str::arg_str(values[0]), str::arg_str(values[1]),
                               str::arg_str(values[2]), str::arg_str(values[3]),
                               str::arg_str(values[4]), str::arg_str(values[5]),
                               str::arg_str(values[6]), str::arg_str(values[7]),
                               str::arg_str(values[8]))
                  : str_format(format.c_str(), str::arg_str(values[0]), str::arg_str(values[1]),
                               str::arg_str(values[2]), str::arg_str(values[3]),
                               str::arg_str(values[4]), str::arg_str(values[5]),
                               str::arg_str(values[6]), str::arg_str(values[7]));
  };
  crm_send(object, "set_entry", build(object.session_id), build(hidden), crm_set_entry_callback);
}

void crm_on_set_entry(crm object, str const& body) {
  object.call_record_id = json(body).get_member_string("id");
  (void)update_object(object);
  if (!object.account_name.empty()) crm_find_account(object);
}

void crm_find_account(crm const& object) {
  char const* const format =
      "{\"session\":\"%s\",\"module_name\":\"%s\",\"query\":\"accounts.name='%s'\","
      "\"order_by\":\"name\",\"offset\":\"0\",\"select_fields\":[\"name\"]}";
  str const name = esc(crm_query_literal(object.account_name));
  str const module = "Accounts";
  crm_send(object, "get_entry_list",
           str_format(format, str::arg_str(esc(object.session_id)), str::arg_str(module),
                      str::arg_str(name)),
           str_format(format, str::arg_str(str(hidden)), str::arg_str(module), str::arg_str(name)),
           crm_account_list_callback);
}

void crm_on_account_list(crm object, str const& body) {
  json const reply(body);
  json const& list = reply.get_member_array("entry_list");
  static json const none;
  json const& first = list.get_array().empty() ? none : list.get_array().front();
  str const name =
      first.get_member_object("name_value_list").get_member_object("name").get_member_string(
          "value");
  if (!object.account_name.empty() && object.account_name == name) {
    object.account_record_id = first.get_member_string("id");
    (void)update_object(object);
    crm_set_relationship(object);
    return;
  }
  object.account_record_id = str();
  (void)update_object(object);
}

void crm_set_relationship(crm const& object) {
  if (object.account_record_id.empty()) return;
  char const* const format =
      "{\"session\":\"%s\",\"module_name\":\"%s\",\"module_id\":\"%s\",\"link_field_name\":"
      "\"%s\",\"related_ids\":[\"%s\"]}";
  str const module = "Accounts";
  str const link = "calls";
  str const id = esc(object.account_record_id);
  str const call = esc(object.call_record_id);
  crm_send(object, "set_relationship",
           str_format(format, str::arg_str(esc(object.session_id)), str::arg_str(module),
                      str::arg_str(id), str::arg_str(link), str::arg_str(call)),
           str_format(format, str::arg_str(str(hidden)), str::arg_str(module), str::arg_str(id),
                      str::arg_str(link), str::arg_str(call)),
           crm_relationship_callback);
}

void crm_login_callback(str const& context, str const&, str const&, int code, str const& body,
                        std::vector<namepair> const&) {
  crm object;
  if (crm_reply_object(context, code, body, object, true)) crm_on_login(object, body);
}

void crm_set_entry_callback(str const& context, str const&, str const&, int code,
                            str const& body, std::vector<namepair> const&) {
  crm object;
  if (crm_reply_object(context, code, body, object)) crm_on_set_entry(object, body);
}

void crm_account_list_callback(str const& context, str const&, str const&, int code,
                               str const& body, std::vector<namepair> const&) {
  crm object;
  if (crm_reply_object(context, code, body, object)) crm_on_account_list(object, body);
}

void crm_relationship_callback(str const& context, str const&, str const&, int code,
                               str const& body, std::vector<namepair> const&) {
  crm object;
  (void)crm_reply_object(context, code, body, object);
}

namespace {

crm stored_or_new(str const& key) {
  crm const stored = get_crm_object(key);
  return stored.valid_object() ? stored : crm{};
}

}  // namespace

void crm_login_for_call(crm_call_fields const& f) {
  crm_login(stored_or_new(crm_key(f.domain, f.account)), f.domain, f.account, f.username,
            f.password, f.address, f.number, str(), f.direction, f.duration, f.cmc,
            f.final ? 1 : 0);
}

void crm_login_for_note(crm_call_note const& n) {
  if (n.account.empty()) return;
  crm_login(stored_or_new(crm_key(n.domain, n.account)), n.domain, n.account, n.username,
            n.password, n.address, n.subject, n.description, n.direction, n.start, str(), 0);
}

}  // namespace vantrel
