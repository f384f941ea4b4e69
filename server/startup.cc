// The command line and the start-up sequence of the daemon.
#include "server/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <cstring>

#include "config/backup.h"
#include "config/settings.h"
#include "config/table.h"
#include "crypto/aes_cm.h"
#include "crypto/cert_store.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "net/interfaces.h"
#include "net/udp.h"
#include "server/default_domain.h"
#include "server/hooks.h"
#include "server/instance_lock.h"
#include "server/server_loop.h"
#include "server/snmp.h"
#include "server/timezone.h"
#include "server/upgrade.h"

namespace vantrel {

char const server_version[] = "5.1.1";
int daemon_mode = 1;
int flash_mode = 0;
rtimestamp start_time;
str web_directory = "html/";

namespace {

char const usage_text[] =
    "usage: vantrel\r\n"
    "--no-daemon: Do not detach from tty\r\n"
    "--dir <dir>: Set root directory\r\n"
    "--http-port <n>: set http port\r\n"
    "--https-port <n>: set https port\r\n"
    "--ldap-port <n>: set ldap port\r\n"
    "--http-dir <dir>: Set http dir\r\n"
    "--version: report version\r\n"
    "--log: Set log level\r\n"
    "--flash: Assume slow file system\r\n"
    "--ipv4 <true|false>: Use IPv4\r\n"
    "--ipv6 <true|false>: Use IPv6\r\n"
    "--config <f>: read configuration from file f\r\n"
    "--pidfile <f>: Write PID to file f\r\n"
    "--default <f>: read default config from file f\r\n";

void write_all(int fd, char const* text, size_t n) {
  while (n > 0) {
    ssize_t const w = ::write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void write_text(int fd, str const& text) { write_all(fd, text.c_str(), text.length()); }

int default_system_command(char const* command) {
  if (std::strcmp(command, "reboot") == 0) {
    write_waiting_rows();
    sync();
    return ::reboot(RB_AUTOBOOT);
  }
  if (std::strcmp(command, "poweroff") == 0) {
    write_waiting_rows();
    sync();
    return ::reboot(RB_POWER_OFF);
  }
  return ::system(command);
}

// The C library generator seeded from /dev/urandom (four bytes, the first
// most significant), as the start-up sequence has always done. Nothing of
// ours draws from rand(): secrets, ids and passwords come from
// foundation/random.h.
void seed_random() {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char b[4] = {};
  ssize_t const n = ::read(fd, b, sizeof b);
  ::close(fd);
  if (n == 4) srand(static_cast<unsigned>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
}

// Detaches: the parent writes the child's process id and ends; the child
// starts its own session with standard input and outputs on /dev/null (kept
// open, so no later socket takes descriptors 0 to 2).
void detach(command_line const& cl) {
  pid_t const child = fork();
  if (child < 0) {
    logging_active = 0;
    _exit(2);
  }
  if (child > 0) {
    if (cl.has_pidfile) {
      int fd = ::open(cl.pidfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                      0644);
      if (fd >= 0) {
        write_text(fd, str_format("%d", str::arg_int(child)));
        ::close(fd);
      }
    }
    logging_active = 0;
    _exit(0);
  }
  setsid();
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd <= 2; fd++) dup2(null_fd, fd);
    if (null_fd > 2) ::close(null_fd);
  }
}

// Whether an IPv6 socket can be opened at all.
int probe_ipv6() {
  udp probe;
  int const ok = probe.open_port(0, str(static_cast<unsigned char>(0), 16), 0);
  probe.close();
  return ok;
}

void load_catalogue(int setting_index, void (*loader)(str const&)) {
  if (!loader) return;
  loader(server_get_file(ctrl_read_registry(setting_index)));
}

}  // namespace

int (*system_command)(char const* command) = default_system_command;

void usage(int fd) { write_all(fd, usage_text, sizeof usage_text - 1); }

int parse_command_line(int argc, char const* const* argv, command_line& out, int err_fd) {
  for (int i = 1; i < argc; i++) {
    str const word(argv[i]);
    bool const has_value = i + 1 < argc;
    str const value(has_value ? argv[i + 1] : "");
    bool used_value = true;
    if (word == "--version") {
      write_all(err_fd, "Version: 5.1.1\n", 15);
      return 0;
    } else if (word == "--no-daemon") {
      daemon_mode = 0;
      used_value = false;
    } else if (word == "--flash") {
      flash_mode = 1;
      used_value = false;
    } else if (word == "--core") {
      used_value = false;
    } else if (!has_value) {
      // Every other option needs a value; as the last word it is an error.
      used_value = false;
      write_text(err_fd, str_format("Error parsing %s\n", str::arg_str(word)));
      usage(err_fd);
      return 1;
    } else if (word == "--http-port") {
      out.http_port = value.to_int();
    } else if (word == "--https-port") {
      out.https_port = value.to_int();
    } else if (word == "--ldap-port") {
      out.ldap_port = value.to_int();
    } else if (word == "--log") {
      out.log_level = value.to_int();
    } else if (word == "--http-dir") {
      web_directory = value;
      int const last = value[value.length() - 1];
      if (value.empty() || (last != '/' && last != '\\')) {
        web_directory += value.contains('\\') ? "\\" : "/";
      }
    } else if (word == "--config") {
      settings_file_name = value;
    } else if (word == "--pidfile") {
      out.has_pidfile = true;
      out.pidfile = value;
    } else if (word == "--default") {
      default_config_file_name = value;
    } else if (word == "--dir") {
      // A folder that cannot be entered ends the start: going on in the
      // current folder would write a configuration where nobody looks.
      if (!value.empty() && chdir(value.c_str()) != 0) {
        write_text(err_fd, str_format("Could not use folder %s: %S\n", str::arg_str(value),
                                      str::arg_cstr(strerror(errno))));
        return 1;
      }
    } else if (word == "--ipv4") {
      ipv4_enabled = value.equal_nocase("true") ? 1 : 0;
    } else if (word == "--ipv6") {
      ipv6_enabled = value.equal_nocase("true") ? 1 : 0;
    } else {
      write_text(err_fd, str_format("Error parsing %s\n", str::arg_str(word)));
      usage(err_fd);
      return 1;
    }
    if (used_value) i++;
  }
  return -1;
}

namespace {

// `count` characters of the alphabet, each drawn evenly: random bytes below
// the largest multiple of the alphabet's size that fits in a byte map onto
// it, the others are drawn again. One call of the generator serves a whole
// text (the start-up upgrade makes thousands of passwords).
str random_text(char const* alphabet, unsigned size, int count) {
  unsigned const limit = 256 - 256 % size;
  str out;
  unsigned char pool[64];
  size_t used = sizeof pool;
  while (out.length() < count) {
    if (used == sizeof pool) {
      random_fill(pool, sizeof pool);
      used = 0;
    }
    unsigned const b = pool[used++];
    if (b < limit) out += alphabet[b % size];
  }
  return out;
}

}  // namespace

str random_password() {
  // ASCII only: the text goes into XML, JSON and phone files unescaped.
  static char const alphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!$%&/()=+#*_-";
  return random_text(alphabet, sizeof alphabet - 1, 16);
}

str random_pin() { return random_text("0123456789", 10, 10); }

int server_main(int argc, char const* const* argv) {
  program_name = argc > 0 ? str(argv[0]) : str();
  command_line cl;
  int const status = parse_command_line(argc, argv, cl, 2);
  if (status >= 0) {
    logging_active = 0;
    exit(status);
  }
  // Before anything of the folder is read or written: one server per
  // working folder.
  if (!take_instance_lock(2)) {
    logging_active = 0;
    exit(1);
  }
  // A damaged settings file without a good copy would start on defaults:
  // passwords that no longer decipher, no administrator password.
  if (str const refusal = settings_file_refusal(); !refusal.empty()) {
    write_text(2, refusal + "\n");
    logging_active = 0;
    exit(1);
  }
  if (!daemon_mode) write_all(2, "Starting up\n", 12);
  call_hook(sip_transport_hook, &sip_transport_hooks::make_call_ports);
  open_host_log();
  syslog_notice("Starting up");
  seed_random();
  if (daemon_mode) {
    detach(cl);
    record_instance_pid();
  }
  set_scheduler_precision();
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  if (ipv6_enabled) ipv6_enabled = probe_ipv6();
  raise_open_file_limit();
  snmp_figure_source = snmp_read_figure;
  logging_active = 1;

  aes_cm_init();
  load_configuration();
  if (cl.log_level >= 0) {
    str const level = str_format("%d", str::arg_int(cl.log_level));
    for (int c = 0; c < log_category_count; c++) set_log_level(c, level);
  }
  int const ports[][2] = {{cl.http_port, setting::ip_http_port},
                          {cl.https_port, setting::ip_https_port},
                          {cl.ldap_port, setting::ip_ldap_port}};
  for (auto const& p : ports) {
    if (p[0] != 0) ctrl_override_setting(p[1], str_format("%d", str::arg_int(p[0])));
  }
  log_line(log_general, 1, str_format("Starting up version %S", str::arg_cstr(server_version)));
  init_ip(ctrl_read_registry(setting::ip_routing_list));
  call_hook(web_hook, &web_hooks::register_builtin_files);
  ensure_default_domain();
  call_hook(codecs_hook, &codecs_hooks::register_codecs);
  timezone_file_source = [] { return server_get_file("timezones.xml"); };
  read_timezones();
  load_catalogue(setting::pnp_description,
                 hook_function(provisioning_hook, &provisioning_hooks::load_pnp_vendors));
  load_catalogue(setting::ring_description,
                 hook_function(provisioning_hook, &provisioning_hooks::load_pnp_ringtones));
  load_catalogue(setting::dialplan_description,
                 hook_function(provisioning_hook, &provisioning_hooks::load_pnp_dialplans));
  call_hook(phone_features_hook, &phone_features_hooks::schedule_wakeup_calls);
  make_default_certificate();
  certificate_store::init();
  install_builtin_certificates();
  renormalize_address_book();
  log_scheduler_precision();
  char cwd[1024];
  if (getcwd(cwd, sizeof cwd))
    log_line(log_general, 1, str_format("Working Directory is %S", str::arg_cstr(cwd)));
  call_hook(web_hook, &web_hooks::load_dictionary, "dict.txt", str());
  call_hook(web_hook, &web_hooks::before_serving);
  start_time = rtimestamp::now();
  call_hook(call_legs_hook, &call_legs_hooks::open_mcast_sockets);
  // The free pages left by the start-up's passing buffers (the folders'
  // listings, the rows' index entries while they were sorted) go back to
  // the system, also those between blocks still in use.
  malloc_trim(0);
  run_server();
}

}  // namespace vantrel
