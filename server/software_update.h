#pragma once
// Software update: the administrator names an update list; the exchange
// fetches it, deletes the files it names for deletion, downloads the files
// it names, checks each against its MD5 fingerprint, keeps a backup of a
// file it replaces, marks executables as executable and reports the result.
// The new program takes effect after a restart. Every step runs on the
// control half under ctrl_run_mutex (callbacks of the HTTP client); one run
// at a time.

#include <list>

#include "foundation/str.h"

namespace vantrel {

// The platform word that the `os` attribute of a list entry must name.
extern char const swupdate_platform[];

struct download_link {
  str tag;     // "file" or "delete"
  str link;    // URL to fetch
  str hash;    // expected MD5, 32 lower-case hex digits
  str name;    // file to write or delete
  str rename;  // where the old file goes before writing (empty: nowhere)
  str type;    // "executable" or anything else
};

extern std::list<download_link> download_links;
// The result flags of the web pages: 1 while no run is under way (from
// the start of the process, and again once a run finished), 1 when the last
// run finished without error, 1 until its result has been shown; and the
// running success flag of the current run.
extern int swupdate_done;
extern int swupdate_ok;
extern int swupdate_report;
extern int swupdate_success;

// Starts a run from the list at the URL (a new run replaces the steps
// still pending).
void start_software_update(str const& list_url);
void update_list_received(str const& url, int status, str const& body);
void update_file_received(str const& url, int status, str const& body);
// Carries out pending steps until a download is outstanding or none is
// left; the last one finishes the run.
void update_next_step();

// How a downloaded file is written (tests make it fail); 1 on success.
extern int (*update_write_file)(str const& data, str const& path);

}  // namespace vantrel
