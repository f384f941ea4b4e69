// Resolver file parsing: "nameserver" lines with address literals and the
// first domain of the last "search" line. Without any server the list stays
// empty; the resolver then reports that it has no server.
#include "net/resolv_conf.h"

#include <sys/stat.h>

#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/interfaces.h"
#include "net/ip_port.h"

namespace vantrel {

namespace {

// All guarded by interface_mutex.
std::list<str> dns_servers;
str default_domain;
str resolv_conf_text;
str resolv_conf_path("/etc/resolv.conf");
// What the file looked like when it was last read: modification time, size
// and inode (files are replaced by rename). `file_known` is 0 until the
// first read or after a path change.
int file_known = 0;
timespec file_mtime{};
off_t file_size_seen = -1;
ino_t file_inode_seen = 0;

}  // namespace

void add_dns_server(str const& address) {
  interface_mutex.must_own("add_dns_server", __LINE__);
  for (auto const& s : dns_servers)
    if (s == address) return;
  dns_servers.push_back(address);
  if (log_enabled(0, 1))
    log_add_message(0, 1, 0,
                    str_format("Adding DNS server %s to the dns server list",
                               str::arg_str(ip_adr_to_str(address, 1))));
}

void update_resolv_conf() {
  interface_mutex.must_own("update_resolv_conf", __LINE__);
  struct stat info;
  int exists = ::stat(resolv_conf_path.c_str(), &info) == 0;
  if (exists && file_known && info.st_mtim.tv_sec == file_mtime.tv_sec &&
      info.st_mtim.tv_nsec == file_mtime.tv_nsec && info.st_size == file_size_seen &&
      info.st_ino == file_inode_seen)
    return;
  if (exists) {
    file_mtime = info.st_mtim;
    file_size_seen = info.st_size;
    file_inode_seen = info.st_ino;
  } else {
    file_mtime = timespec{};
    file_size_seen = -1;
  }
  file_known = 1;
  str content = exists ? load_file(resolv_conf_path, 1) : str();
  if (content == resolv_conf_text) return;
  resolv_conf_text = content;
  dns_servers.clear();
  default_domain.clear();
  while (!content.empty()) {
    str line = content.cut_line();
    str keyword = line.word(0, ' ');
    if (keyword == "nameserver") {
      str value = line.word(1, ' ');
      if (!value.empty() && !is_hostname(value)) add_dns_server(parse_ip_adr(value));
    } else if (keyword == "search") {
      default_domain = line.word(1, ' ');
    }
  }
}

void init_resolv_conf_nolock() { update_resolv_conf(); }

std::list<str> get_dns_servers() {
  mutex_guard guard(interface_mutex, "get_dns_servers", __LINE__);
  update_resolv_conf();
  return dns_servers;
}

str get_default_domain() {
  mutex_guard guard(interface_mutex, "get_default_domain", __LINE__);
  update_resolv_conf();
  return default_domain;
}

void set_resolv_conf_path(str const& path) {
  mutex_guard guard(interface_mutex, "set_resolv_conf_path", __LINE__);
  if (path == resolv_conf_path) return;
  resolv_conf_path = path;
  file_known = 0;
}

str get_resolv_conf_path() {
  mutex_guard guard(interface_mutex, "get_resolv_conf_path", __LINE__);
  return resolv_conf_path;
}

str get_resolv_conf_text() {
  mutex_guard guard(interface_mutex, "get_resolv_conf_text", __LINE__);
  return resolv_conf_text;
}

}  // namespace vantrel
