// The recording stand-ins of the call services the web server uses.
#include "web/server/internal/standins.h"

#include <initializer_list>
#include <limits>

#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

std::vector<str> web_standin_calls;
bool web_standin_recording = false;

namespace {

void record_standin(char const* name, std::initializer_list<str> args) {
  str line(name);
  for (str const& a : args) {
    line += "|";
    line += a;
  }
  if (web_standin_recording) web_standin_calls.push_back(line);
  log_line(log_webserver, 5,
           str_format("Not carried out, the service is missing: %s", str::arg_str(line)));
}

}  // namespace

void web_standin_page_audio_file(int account, int domain, str const& destination,
                                 str const& file) {
  record_standin("page_audio_file", {decimal_text(account), decimal_text(domain), destination, file});
}

void web_standin_notify_account_watchers(int account, int subscription) {
  record_standin("notify_account_watchers", {decimal_text(account), decimal_text(subscription)});
}

}  // namespace vantrel
