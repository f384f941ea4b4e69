#pragma once
// Stand-ins of the call services of neighbours.h until their owners land.
// Each writes its call as a log line ("Not carried out, the service is
// missing: name|arg|arg...", webserver category, level 5), which tests of
// the running program read, and while `web_standin_recording` is set (tests
// set it) also keeps that text in `web_standin_calls`, in order; the
// running program leaves it off, so the list does not grow. The connected
// leg is found over the tables. Caller holds ctrl_run_mutex.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

extern std::vector<str> web_standin_calls;
extern bool web_standin_recording;

// Record.
void web_standin_page_audio_file(int account, int domain, str const& destination, str const& file);
void web_standin_notify_account_watchers(int account, int subscription);

}  // namespace vantrel
