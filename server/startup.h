#pragma once
// The process entry: the command line, detaching from the terminal, the
// random seed, the start-up sequence that loads every piece of configuration
// and built-in data, and the random passwords and PINs of generated
// accounts. Everything here runs on the main thread before other threads
// exist, except `random_password` and `random_pin` (any thread).

#include <atomic>
#include <cstdint>

#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

// The version this program reports and stores in its configuration.
extern char const server_version[];

// 1 unless --no-daemon was given; then every log entry also goes to
// standard error.
extern int daemon_mode;
// 1 with --flash: the audio-file cache assumes a slow file system.
extern int flash_mode;
// The monotonic time at the end of start-up, the base of uptime figures.
extern rtimestamp start_time;
// The folder of on-disk web files, "html/" unless --http-dir says otherwise.
extern str web_directory;

// The local values of the command line.
struct command_line {
  int http_port = 0;  // 0: not given
  int https_port = 0;
  int ldap_port = 0;
  int log_level = -1;  // -1: not given
  bool has_pidfile = false;
  str pidfile;
};

// Parses the words after the program name, applying the options that act at
// once (--dir, --config, --default, --http-dir, --no-daemon, --flash, --ipv4,
// --ipv6). Returns -1 to go on, or the exit status after writing the
// version, the error and usage text, or the line naming a --dir folder
// that cannot be entered (status 1) to `err_fd`.
int parse_command_line(int argc, char const* const* argv, command_line& out, int err_fd);
// The usage text (CR LF line ends) to `fd`.
void usage(int fd);

// 16 characters of a 75-character ASCII alphabet (digits, letters and
// !$%&/()=+#*_-), from the operating system's random generator.
str random_password();
// 10 decimal digits from the operating system's random generator.
str random_pin();

// The start-up sequence, then the server loop; returns only through exit.
int server_main(int argc, char const* const* argv);

// Runs `command` through the shell, or reboots the host for the command
// "reboot" and powers it off for "poweroff" (both after a sync). Every reboot and shell command of the server goes through this
// one replaceable function, so tests can make sure none happens.
extern int (*system_command)(char const* command);

}  // namespace vantrel
