#pragma once
// Every file the system serves or fills in is found by name through one
// lookup: an override row of the table `webpages` (the account's, the
// domain's, then the system-wide one), then the folder of web files on disk
// (`web_directory`), then the store of built-in files the program carries in
// its own data. Also the removal of override rows.
// Threads: the lookups read tables and run with ctrl_run_mutex held (main
// thread, control timer thread, start-up). Registration runs at start-up
// before other threads exist; the store never changes afterwards.

#include <map>

#include "foundation/str.h"

namespace vantrel {

// The store of built-in files. Each entry points at a block of the
// program's writable data that registration restored in place; blocks are
// never moved or freed, and a lookup copies the bytes.
class web_pages {
 public:
  struct dict_entry {
    unsigned char const* data = nullptr;
    int length = 0;
  };
  // File name (exact, case-sensitive, "/" separators) -> block.
  std::map<str, dict_entry> entries;

  // read_web_file at system level, or for the domain (no account); the
  // time stamp is dropped. Empty when the file is missing.
  static str get_file(str const& name);
  static str get_file(str const& name, int domain);
};
extern web_pages built_in_files;

// The Last-Modified text of every built-in file.
extern char const built_in_file_time[];

// Registers the web server's own files and the server core's
// "timezones.xml"; runs once per process (later calls do nothing).
void register_built_in_files();
// Adds or replaces the entry of the name (a name registered twice keeps the
// later block) and restores the block in place: the byte at offset i is
// decreased by i modulo 256. A block is restored only the first time it is
// registered. The name is copied; the block must live as long as the
// process. This is the function each library hands to the registration
// function that vantrel_add_web_files generates for it.
void register_built_in_file(char const* name, unsigned char* data, int length);
// The same for a block that is already plain (constant data of a lower
// layer): nothing is restored.
void register_plain_built_in_file(char const* name, unsigned char const* data, int length);

// The file's content and its Last-Modified text (`timestamp`). Domain and
// account ids are 0 for none; the account is used only with a domain. An
// empty override row counts as found, an empty disk file as missing. A
// missing file logs "Web Server: File <name> not found" and gives an empty
// content and an empty time stamp. Caller holds ctrl_run_mutex.
str get_file2(str const& name, str& timestamp, int domain, int account);
// get_file2 without the log line of a missing file (the byte-order mark
// stays): for a look that is no request of the file.
str find_web_file(str const& name, str& timestamp, int domain, int account);
// Whether the file of the name that applies to the domain and account is a
// tenant's own: an override row of a domain or an account (a domain
// administrator may store those), not the system's.
bool tenant_override(str const& name, int domain, int account);
// The way back from edited pages: while a request for "/shipped/<name>" is
// handled, every lookup below (the page and what it includes) finds the
// built-in files only, whatever the override rows and the web folder hold. One request at a time holds it (main thread,
// ctrl_run_mutex); the object restores what was before.
class shipped_files_only {
 public:
  shipped_files_only();
  ~shipped_files_only();
  shipped_files_only(shipped_files_only const&) = delete;
  shipped_files_only& operator=(shipped_files_only const&) = delete;
  // Whether a request for the shipped files is being handled.
  static bool active();

 private:
  bool before_;
};

// Whether the lookup of get_file2 finds the file, without logging a miss:
// for files that may well be missing (the dictionary of this version).
bool web_file_exists(str const& name, int domain = 0, int account = 0);
// get_file2 with a leading UTF-8 byte-order mark removed: what every reader
// uses.
str read_web_file(str const& name, str& timestamp, int domain, int account);
str read_web_file(str const& name, int domain = 0, int account = 0);
// The content that applies when the caller's own level has no override: the
// domain's override and the system-wide one (only when a domain is given),
// the disk file as it is read (a byte-order mark stays), the built-in file
// without its mark. For the editors after delete_file.
str web_file_content(str const& name, int domain);
// Deletes the most specific override row that exists: the account's (with
// a domain and an account), else the domain's (with a domain), else the
// system-wide one. Caller holds ctrl_run_mutex.
void delete_file(str const& name, int domain, int account);

}  // namespace vantrel
