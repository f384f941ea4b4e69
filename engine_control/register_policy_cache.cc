// The kept answers of GetRegisterPolicy.
#include "engine_control/register_policy_cache.h"

#include <string>
#include <unordered_map>

#include "config/schema.h"
#include "engine_control/registration.h"
#include "foundation/mutex.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

namespace {

// Plain copies: the answers outlive the texts they came from and are read
// on another thread, so they share no string with either half.
struct kept_answer {
  uint64_t stamp = 0;
  int domain = 0;
  std::string trusted;
  std::string realm;
  std::string username;
  std::string password;
};

struct policy_cache {
  mutex lock;
  std::unordered_map<std::string, kept_answer> answers;  // guarded by lock
};

policy_cache& cache() {
  static policy_cache* const c = new policy_cache;
  return *c;
}

// "user@host user@host" of the From and To URIs: what the policy is looked
// up by (the account, its domain, the realm and the user name).
std::string uri_key(sip_uri const& from, sip_uri const& to) {
  std::string key;
  for (sip_uri const* uri : {&from, &to}) {
    key += uri->get_user().view();
    key += '@';
    key += uri->get_host().view();
    key += ' ';
  }
  return key;
}

std::string address_key(str const& from, str const& to) {
  return uri_key(from_to_spec(from).addr_spec(), from_to_spec(to).addr_spec());
}

// The kept answer of `key` when it still holds; a stale one is erased.
bool kept_answer_of(std::string const& key, kept_answer& out) {
  uint64_t const now = account_tables_stamp();
  policy_cache& c = cache();
  mutex_guard guard(c.lock, "kept_answer_of", __LINE__);
  auto it = c.answers.find(key);
  if (it == c.answers.end()) return false;
  if (it->second.stamp != now) {
    c.answers.erase(it);
    return false;
  }
  out = it->second;
  return true;
}

}  // namespace

uint64_t account_tables_stamp() {
  // Of the extensions only the watched columns (password, auth_adr) count:
  // their other columns change with every call (the last call, the active
  // calls) and would make every kept answer stale.
  uint64_t latest = tables::extensions.watched_change_stamp();
  for (table const* t :
       {&tables::users, &tables::user_alias, &tables::domains, &tables::domain_alias}) {
    uint64_t const s = t->change_stamp();
    if (s > latest) latest = s;
  }
  return latest;
}

void remember_register_policy(str const& from, str const& to, uint64_t stamp, int domain,
                              str const& trusted, str const& realm, str const& username,
                              str const& password) {
  kept_answer answer{.stamp = stamp,
                     .domain = domain,
                     .trusted = std::string(trusted.view()),
                     .realm = std::string(realm.view()),
                     .username = std::string(username.view()),
                     .password = std::string(password.view())};
  std::string key = address_key(from, to);
  policy_cache& c = cache();
  mutex_guard guard(c.lock, "remember_register_policy", __LINE__);
  if (static_cast<int>(c.answers.size()) >= register_policy_cache_limit) c.answers.clear();
  c.answers.insert_or_assign(std::move(key), std::move(answer));
}

bool answer_register_policy(str const& call_id, str const& from, str const& to) {
  kept_answer answer;
  if (!kept_answer_of(address_key(from, to), answer)) return false;
  get_register_policy_input asked;
  asked.call_id = call_id;
  post_set_register_policy(1, answer.domain, asked, str(std::string_view(answer.trusted)),
                           str(std::string_view(answer.realm)),
                           str(std::string_view(answer.username)),
                           str(std::string_view(answer.password)));
  return true;
}

bool find_register_policy(sip_uri const& from, sip_uri const& to, kept_register_policy& out) {
  kept_answer answer;
  if (!kept_answer_of(uri_key(from, to), answer)) return false;
  out.domain = answer.domain;
  out.trusted = str(std::string_view(answer.trusted));
  out.realm = str(std::string_view(answer.realm));
  out.username = str(std::string_view(answer.username));
  out.password = str(std::string_view(answer.password));
  return true;
}

void clear_register_policy_cache() {
  policy_cache& c = cache();
  mutex_guard guard(c.lock, "clear_register_policy_cache", __LINE__);
  c.answers.clear();
}

int register_policy_cache_size() {
  policy_cache& c = cache();
  mutex_guard guard(c.lock, "register_policy_cache_size", __LINE__);
  return static_cast<int>(c.answers.size());
}

}  // namespace vantrel
