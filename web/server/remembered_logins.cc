// Remembered log-ins: server-drawn secrets kept as SHA-256 hashes.
#include "web/server/remembered_logins.h"

#include <map>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/encoding.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

// More are not kept: the ones nearest their end go first.
constexpr size_t max_remembered = 10000;

struct kept_login {
  remembered_login login;
  int64_t expires = 0;  // seconds since 1970
  str bind;             // SHA-256 of the secret and the password, hex
};

// Hash of the secret -> the log-in; guarded by ctrl_run_mutex.
std::map<str, kept_login> kept;
bool loaded = false;

str hash_hex(str const& text) { return bytes_to_hex(sha256_raw(text), 0); }

int64_t now_seconds() { return static_cast<int64_t>(atimestamp::now().get_time()); }

str decimal(int64_t n) { return str(std::to_string(n)); }

// The password the log-in proves now; empty when it has none (or is gone).
str current_password(remembered_login const& login) {
  switch (login.type) {
    case 0:
      return login.name == ctrl_read_registry(setting::pw_user)
                 ? ctrl_read_registry(setting::pw_pass)
                 : str();
    case 1:
    case 2: {
      table const& admins = tables::admins;
      if (!admins.has_row(login.admin_row)) return str();
      int const domain = admins.get(login.admin_row, "domain").to_int();
      if (login.type == 1 ? domain != 0 : (domain != login.domain || !tables::domains.has_row(domain)))
        return str();
      return admins.get(login.admin_row, "password");
    }
    case 3: {
      if (!tables::users.has_row(login.account) || tables::users.get(login.account, "disabled") == "true" ||
          !call_hook(accounts_hook, &accounts_hooks::is_extension, login.account))
        return str();
      return call_hook(accounts_hook, &accounts_hooks::get_extension_value, login.account,
                       str("web_pass"));
    }
    default: return str();
  }
}

str bind_of(str const& secret, str const& password) { return hash_hex(secret + ":" + password); }

void save_kept() {
  str text;
  for (auto const& [hash, k] : kept) {
    text += str_format("%s %d %s %d %d %d %s %s\n", str::arg_str(hash), str::arg_int(k.login.type),
                       str::arg_str(decimal(k.expires)), str::arg_int(k.login.account),
                       str::arg_int(k.login.admin_row), str::arg_int(k.login.domain),
                       str::arg_str(k.bind), str::arg_str(url_encode(k.login.name)));
  }
  if (!save_file(text, str(remembered_logins_file))) {
    log_line(log_webserver, 1,
             str_format("Web Server: Could not write %S", str::arg_cstr(remembered_logins_file)));
  }
}

void drop_expired(int64_t now) {
  for (auto it = kept.begin(); it != kept.end();) {
    it = it->second.expires <= now ? kept.erase(it) : std::next(it);
  }
}

// Reads the file once; lines that do not read whole are skipped.
void load_kept() {
  if (loaded) return;
  loaded = true;
  str rest = load_file(str(remembered_logins_file), 1);
  while (!rest.empty()) {
    int const end = rest.find("\n");
    str const line = end < 0 ? rest : rest.leftstr(end);
    rest = end < 0 ? str() : rest.midstr(end + 1);
    str const hash = line.word(0, ' ');
    str const bind = line.word(6, ' ');
    if (hash.length() != 64 || bind.length() != 64) continue;
    kept_login k;
    k.login.type = line.word(1, ' ').to_int();
    k.expires = std::atoll(line.word(2, ' ').c_str());
    k.login.account = line.word(3, ' ').to_int();
    k.login.admin_row = line.word(4, ' ').to_int();
    k.login.domain = line.word(5, ' ').to_int();
    k.bind = bind;
    k.login.name = decode_query_lines(line.word(7, ' '));
    kept[hash] = k;
  }
  drop_expired(now_seconds());
}

}  // namespace

str remember_login(remembered_login const& login, int seconds) {
  load_kept();
  str const password = current_password(login);
  if (password.empty() || seconds <= 0) return str();
  int64_t const now = now_seconds();
  drop_expired(now);
  while (kept.size() >= max_remembered) {
    auto oldest = kept.begin();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->second.expires < oldest->second.expires) oldest = it;
    }
    kept.erase(oldest);
  }
  str const secret = random_string(remember_secret_length);
  kept_login k;
  k.login = login;
  k.expires = now + seconds;
  k.bind = bind_of(secret, password);
  kept[hash_hex(secret)] = k;
  save_kept();
  return secret;
}

bool remembered_login_of(str const& secret, remembered_login& out) {
  if (secret.length() != remember_secret_length) return false;
  load_kept();
  auto const it = kept.find(hash_hex(secret));
  if (it == kept.end()) return false;
  if (it->second.expires <= now_seconds() ||
      bind_of(secret, current_password(it->second.login)) != it->second.bind ||
      current_password(it->second.login).empty()) {
    // Expired, or its password changed since: never again.
    kept.erase(it);
    save_kept();
    return false;
  }
  out = it->second.login;
  return true;
}

void forget_remembered_login(str const& secret) {
  if (secret.empty()) return;
  load_kept();
  if (kept.erase(hash_hex(secret)) != 0) save_kept();
}

int remembered_login_count() {
  load_kept();
  return static_cast<int>(kept.size());
}

}  // namespace vantrel
