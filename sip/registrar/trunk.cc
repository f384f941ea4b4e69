// The trunk records, their tables, the registration identity, the line
// token and the access-failure counter.

#include "sip/registrar/trunk.h"

#include <fcntl.h>
#include <unistd.h>

#include "config/run_mutex.h"
#include "crypto/hmac.h"
#include "engine_control/trunk_messages.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

void post_trunk_status(str const& name, str const& message, str const& minor, str const& report) {
  out_trunk_status(name, message, minor, report);
}

char const* const trunk_key_file = "trunk.key";
constexpr int trunk_key_size = 16;

// The installation secret, read or made on first use (guarded by srv_run_mutex).
str& loaded_key() {
  static str* key = new str();
  return *key;
}

// Reads the key file; makes it with fresh random bytes when it is missing.
// A file that cannot be read or made leaves a random secret for this run
// only (tokens then change at the next start) and logs it.
str installation_key() {
  str& key = loaded_key();
  if (!key.empty()) return key;
  int fd = ::open(trunk_key_file, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    unsigned char buf[trunk_key_size];
    ssize_t const n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n == trunk_key_size) {
      key = str(buf, trunk_key_size);
      return key;
    }
    log_line(log_trunk, 2, str_format("Trunk key file %s is damaged; using a key for this run",
                                      str::arg_str(str(trunk_key_file))));
    key = random_bytes(trunk_key_size);
    return key;
  }
  key = random_bytes(trunk_key_size);
  fd = ::open(trunk_key_file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool written = false;
  if (fd >= 0) {
    written = ::write(fd, key.get_bytes(), trunk_key_size) == trunk_key_size;
    ::close(fd);
    if (!written) ::unlink(trunk_key_file);
  }
  if (!written)
    log_line(log_trunk, 2, str_format("Trunk key file %s could not be written; using a key for this run",
                                      str::arg_str(str(trunk_key_file))));
  return key;
}

}  // namespace

hook_set<trunk_hooks> trunk_hook{trunk_hooks{.trunk_status = post_trunk_status,
                                             .send_trunk_register = send_trunk_register_named}};

void trunk::log(int level, str const& message) const {
  log_line(log_trunk, level, message);
  if (domain > 0 && log_domain_enabled(log_trunk, level, domain))
    log_add_message(log_trunk, level, domain, message);
}

trunk_table& srvtrunks() {
  static trunk_table* table = new trunk_table();
  return *table;
}

trunk_index& trunk_lines() {
  static trunk_index* index = new trunk_index();
  return *index;
}

trunk_index& trunk_call_ids() {
  static trunk_index* index = new trunk_index();
  return *index;
}

int srvtrunks_size() {
  srv_run_mutex.lock("srvtrunks_size", __LINE__);
  int const n = static_cast<int>(srvtrunks().size());
  srv_run_mutex.unlock("srvtrunks_size", __LINE__);
  return n;
}

trunk_table::iterator find_from_index(trunk_index& index, str const& key) {
  srv_run_mutex.must_own("find_from_index", __LINE__);
  auto const i = index.find(key);
  if (i == index.end()) return srvtrunks().end();
  return srvtrunks().find(i->second);
}

void index_trunk(trunk const& t, trunk_index& index, str const& key) {
  srv_run_mutex.must_own("index_trunk", __LINE__);
  index[key] = t.name;
}

str trunk_line_token(str const& name) {
  return bytes_to_hex(hmac_md5(installation_key(), name), 0).leftstr(8);
}

void trunk_forget_key() { loaded_key().clear(); }

void init_trunk_identity(trunk& t) {
  srv_run_mutex.must_own("init_trunk_identity", __LINE__);
  if (!t.call_id.empty()) return;
  t.call_id = random_string(8) + "@pbx";
  t.from_tag = str(random_number(), 0);
  t.line = trunk_line_token(t.name);
  index_trunk(t, trunk_lines(), t.line);
  index_trunk(t, trunk_call_ids(), t.call_id);
  call_hook(trunk_hook, &trunk_hooks::new_dialog_cseq, t.call_id, t.from_tag);
}

void set_trunk_line(trunk& t, str const& token) {
  srv_run_mutex.must_own("set_trunk_line", __LINE__);
  t.line = token;
  index_trunk(t, trunk_lines(), token);
}

int set_trunk_reg_state(str const& name, int value) {
  srv_run_mutex.must_own("set_trunk_reg_state", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i == srvtrunks().end()) return 0;
  i->second.reg_state = value;
  return 1;
}

namespace {

trunk* counted_trunk(str const& name) {
  if (name == "lo") return nullptr;
  auto const i = srvtrunks().find(name);
  return i == srvtrunks().end() ? nullptr : &i->second;
}

}  // namespace

void increase_service_access_fail_count(str const& name) {
  srv_run_mutex.must_own("increase_service_access_fail_count", __LINE__);
  if (trunk* t = counted_trunk(name)) t->access_failures++;
}

void reset_service_access_fail_count(str const& name) {
  srv_run_mutex.must_own("reset_service_access_fail_count", __LINE__);
  if (trunk* t = counted_trunk(name)) t->access_failures = 0;
}

int get_service_access_fail_count(str const& name) {
  srv_run_mutex.must_own("get_service_access_fail_count", __LINE__);
  trunk* t = counted_trunk(name);
  return t ? t->access_failures : 0;
}

void delete_trunk(str const& name) {
  srv_run_mutex.must_own("delete_trunk", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i == srvtrunks().end()) return;
  trunk const& t = i->second;
  if (!t.line.empty()) trunk_lines().erase(t.line);
  if (!t.call_id.empty()) {
    trunk_call_ids().erase(t.call_id);
    call_hook(trunk_hook, &trunk_hooks::delete_dialog_cseq, t.call_id, t.from_tag);
  }
  srvtrunks().erase(i);
}

void remove_all_trunks() {
  srv_run_mutex.must_own("remove_all_trunks", __LINE__);
  while (!srvtrunks().empty()) delete_trunk(str(srvtrunks().begin()->first));
  trunk_lines().clear();  // former tokens of "wrtc" trunks
}

}  // namespace vantrel
