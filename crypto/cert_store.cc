// The certificate store and the default certificate.

#include "crypto/cert_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <map>

#include "crypto/self_signed.h"
#include "crypto/tls_log.h"
#include "foundation/format.h"

namespace vantrel {

mutex certificate_store_mutex;

namespace {

std::map<str, certificate>& store() {
  static std::map<str, certificate> map;  // guarded by certificate_store_mutex
  return map;
}

char const* const default_certificate_file = "default_certificate.pem";
char const* const default_private_key_file = "default_private_key.pem";

// The whole file, or empty when it is missing or unreadable. `secret` files
// are refused when group or others may read them.
str read_small_file(char const* path, bool secret) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return str();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 1024 * 1024) {
    close(fd);
    return str();
  }
  if (secret && (st.st_mode & 077) != 0) {
    close(fd);
    tls_log(2, 0, str_format("Key file %S must not be readable by group or others (mode 0600)",
                             str::arg_cstr(path)));
    return str();
  }
  str content;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    content.append(buffer, static_cast<int>(n));
  }
  close(fd);
  return content;
}

certificate read_default() {
  str certificates_pem, private_key_pem;
  certificate_store::default_pem(certificates_pem, private_key_pem);
  certificate c;
  (void)certificate_from_pem(c, cert_type_domain, certificates_pem, private_key_pem);
  return c;
}

}  // namespace

str certificate_key(str const& type, str const& domain) {
  if (type == cert_type_default) return str(cert_type_default);
  return str_format("%s %s", str::arg_str(type), str::arg_str(domain.to_lower()));
}

bool has_certificate(str const& type, str const& domain) {
  str key = certificate_key(type, domain);
  mutex_guard guard(certificate_store_mutex, "has_certificate", __LINE__);
  return store().count(key) != 0;
}

certificate get_certificate(str const& type, str const& domain) {
  str key = certificate_key(type, domain);
  certificate result;
  mutex_guard guard(certificate_store_mutex, "get_certificate", __LINE__);
  auto it = store().find(key);
  if (it != store().end()) {
    result = it->second;
  } else if (type == cert_type_domain) {
    it = store().find(str(cert_type_default));
    if (it != store().end()) result = it->second;
  }
  return result;
}

namespace certificate_store {

certificate import(str const& type, str const& domain, str const& certificates_pem,
                   str const& private_key_pem) {
  str key = certificate_key(type, domain);
  certificate c;
  if (!certificate_from_pem(c, cert_type_default, certificates_pem, private_key_pem))
    return certificate();
  mutex_guard guard(certificate_store_mutex, "import", __LINE__);
  store()[key] = c;
  return c;
}

void remove(str const& type, str const& domain) {
  str key = certificate_key(type, domain);
  mutex_guard guard(certificate_store_mutex, "remove", __LINE__);
  store().erase(key);
  if (key == cert_type_default) store()[key] = read_default();
}

void init() {
  certificate c = read_default();
  mutex_guard guard(certificate_store_mutex, "init", __LINE__);
  store()[str(cert_type_default)] = c;
}

namespace {

// Writes a new file of mode 0600 whole or not at all: a temporary file,
// synced, then linked under the name (which fails when the name exists, so
// nothing is replaced). False when it exists or cannot be written.
bool write_new_file(char const* path, str const& content) {
  str const temporary = str_format("%S.new", str::arg_cstr(path));
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  ok = ok && ::write(fd, content.get_bytes(), content.length()) == content.length();
  ok = fsync(fd) == 0 && ok;
  close(fd);
  ok = ok && link(temporary.c_str(), path) == 0;
  unlink(temporary.c_str());
  return ok;
}

// The key of a key file whose certificate was never written (a first start
// cut short between the two files).
bool read_key_file(rsa_keypair& key) {
  str_list const der = pem_decode_blocks(read_small_file(default_private_key_file, true),
                                         "BEGIN RSA PRIVATE KEY", "END RSA PRIVATE KEY");
  if (der.empty()) return false;
  certificate const c(str(cert_type_default), str_list(), der.front());
  if (c.get_key_n().empty() || c.get_key_d().empty()) return false;
  rsa_set_private_key(key, c.get_key_d(), c.get_key_e(), c.get_key_n(), c.get_key_p(),
                      c.get_key_q());
  return true;
}

}  // namespace

bool make_default_if_missing(str_list const& names, str_list const& addresses) {
  if (access(default_certificate_file, F_OK) == 0 || names.empty()) return false;
  rsa_keypair key;
  bool const stored_key = access(default_private_key_file, F_OK) == 0;
  if (stored_key ? !read_key_file(key) : !rsa_generate_key(2048, key)) return false;
  str const certificate_pem =
      self_signed_certificate_pem(key, names, addresses, static_cast<int64_t>(time(nullptr)), 3650);
  if (certificate_pem.empty() ||
      (!stored_key && !write_new_file(default_private_key_file, rsa_private_key_pem(key)))) {
    tls_log(1, 0, str_format("Could not store a new default certificate in %S",
                             str::arg_cstr(default_private_key_file)));
    return false;
  }
  if (!write_new_file(default_certificate_file, certificate_pem)) {
    tls_log(1, 0, str_format("Could not store a new default certificate in %S",
                             str::arg_cstr(default_certificate_file)));
    return false;
  }
  str shown;
  for (str const& n : names) shown += shown.empty() ? n : str(", ") + n;
  tls_log(1, 0, str_format("Made a self-signed default certificate for %s with a new 2048-bit RSA key "
                           "(%S, %S)",
                           str::arg_str(shown), str::arg_cstr(default_certificate_file),
                           str::arg_cstr(default_private_key_file)));
  return true;
}

void default_pem(str& certificates_pem, str& private_key_pem) {
  str file_certificates = read_small_file(default_certificate_file, false);
  str file_key = read_small_file(default_private_key_file, true);
  if (!file_certificates.empty() && !file_key.empty()) {
    certificates_pem = file_certificates;
    private_key_pem = file_key;
    return;
  }
  if (!file_certificates.empty() || access(default_private_key_file, F_OK) == 0) {
    tls_log(2, 0, str_format("Using the built-in default certificate: %S and %S are both needed",
                             str::arg_cstr(default_certificate_file),
                             str::arg_cstr(default_private_key_file)));
  }
  certificates_pem = builtin_certificate_pem();
  private_key_pem = builtin_private_key_pem();
}

}  // namespace certificate_store
}  // namespace vantrel
