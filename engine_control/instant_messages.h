#pragma once
// SIP MESSAGE across the two halves: SendMessage (call control has the
// engine send a request to registered devices) and Message (the engine
// received a MESSAGE). The control-side reader sorts a Message by content
// type into configuration messages (always refused), phone button messages,
// SOAP user-information documents and instant messages, and answers
// GetUserInformation and SetUserInformation with pictures kept as files.
// Thread-safety: soap_send_message runs under srv_run_mutex; soap_message
// and everything it calls under ctrl_run_mutex (tables). Hook groups are
// installed before threads start.

#include <map>
#include <set>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// The namespace of the GetUserInformation answer's prefix `m`.
extern char const* const user_information_namespace;
// Pictures at most this long are sent in a GetUserInformation answer.
constexpr int max_answer_picture = 16383;

// ---- writers -------------------------------------------------------------------------

// Control side: one ID per registration Call-ID (the set's order), then the
// request and one OtherHeader per further header (the map's order).
void post_send_message(std::set<str> const& ids, str const& method, str const& from,
                       str const& to, str const& call_id, str const& type, str const& body,
                       std::map<str, str> const& headers);
// Engine side: a MESSAGE the SIP intake accepted; `id` is the Call-ID of
// the sender's registration binding ("" when none).
void out_message(str const& from, str const& to, str const& type, str const& body,
                 str const& subject, str const& id);

// ---- decoded messages ----------------------------------------------------------------

struct send_message_input {
  std::set<str> ids;
  str call_id;
  str from;
  str to;
  str method;
  str type;
  str body;
  std::map<str, str> headers;
};
send_message_input read_send_message(str const& content);

struct message_input {
  str from;
  str to;
  str type;
  str body;
  str subject;
  str id;
};
message_input read_message(str const& content);

// The part of a Content-Type value before ";", blanks, tabs, CR and LF
// trimmed.
str message_content_type(str const& type);

// ---- engine side ---------------------------------------------------------------------

// Owner sip/registrar: sends a request of `method` to the registered
// contact of the binding whose Call-ID is `id`, with the given From (a tag
// added when it has none), To, Call-ID, further headers, content type and
// body. Returns 0 when no binding has that Call-ID (so does a missing
// owner).
struct message_engine_hooks {
  int (*send_binding_request)(str const& id, str const& method, str const& to, str const& from,
                              str const& call_id, str const& type, str const& body,
                              std::map<str, str> const& headers) = nullptr;
};
extern hook_set<message_engine_hooks> message_engine_hook;

// Reader of SendMessage (in the request table).
void soap_send_message(str const& content);

// ---- control side --------------------------------------------------------------------

// The services of other owners that the Message reader uses. No defaults:
// until the owners install theirs a lookup finds nothing (0 or empty).
struct message_control_hooks {
  // Owner admin: the enabled account of a From or To header value.
  int (*find_account_by_header)(str const& header) = nullptr;
  // Owner admin: the enabled account of that name in the domain; 0 when none.
  int (*find_account)(int domain, str const& name) = nullptr;
  int (*is_extension)(int account) = nullptr;
  // Owner sip/registrar/control (admin installs them): the primary alias
  // name, the display name and the domain of an account.
  str (*get_user_name)(int account) = nullptr;
  str (*get_display_name)(int account) = nullptr;
  int (*get_user_domain)(int account) = nullptr;
  // Owner admin: an account setting (for an extension, its column). No
  // default: without admin the tag line is not stored.
  void (*set_account_setting)(int account, str const& name, str const& value) = nullptr;
  // Owner apps/group: sends a text or document from one account to the
  // registrations of another (`registration` 0: all of them).
  void (*send_instant_message)(int from_account, int to_account, int registration,
                               str const& body, str const& type, str const& subject) = nullptr;
  // Owner apps/features: a button message of a phone.
  void (*handle_button_message)(int registration, str const& from, str const& to,
                                str const& body) = nullptr;
};
extern hook_set<message_control_hooks> message_control_hook;

// Reader of Message (in the event table).
void soap_message(str const& content);
// A SOAP document from the phone of registration row `registration`.
void handle_message_soap(int registration, str const& from, str const& to, str const& body);
void set_user_information(int account, str const& content);
void get_user_information(int registration, int account, str const& content);
// The answer document of GetUserInformation; `picture` holds the file's
// bytes (a picture longer than max_answer_picture leaves the element out).
str user_information_document(str const& requested, str const& user, str const& domain,
                              str const& name, str const& title, str const& tagline,
                              str const& picture);

// "recordings/extensions<N>.jpg" and the column value naming it.
str picture_file_name(int account);
str picture_address(int account);
// The file a `picture` column names: its last path element below
// "recordings/"; "" when the column names anything else.
str picture_file_of_column(str const& column);

}  // namespace vantrel
