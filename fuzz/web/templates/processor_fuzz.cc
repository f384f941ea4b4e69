// A stored template, as a domain administrator may write one, expanded for
// an administrator session: tags, regions, translations with page
// variables, loops and includes of itself must never crash, hang or leave
// the nesting depth raised, whatever the bytes.
//
// Input: the template. It is also stored as the page "self.htm", so that a
// "{ssi file self.htm}" in it includes it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "web/server/dictionary.h"
#include "web/server/sessions.h"
#include "web/templates/processor.h"

namespace {

char const session_id[] = "fuzzsession000000001";
int self_row = 0;

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  vantrel::ctrl_run_mutex.lock("fuzz", __LINE__);  // held for the whole run
  vantrel::set_setting_defaults();
  vantrel::declare_tables();
  vantrel::tables::webpages.write_to_fs(false);  // nothing lands on disk
  vantrel::dict_set(vantrel::str("self.htm"), vantrel::str("t"), vantrel::str("en"),
                    vantrel::str("a {x} b {y}"));
  self_row = vantrel::tables::webpages.create_row(false);
  vantrel::tables::webpages.set(self_row, "name", "self.htm");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size > 100000) return 0;
  set_up_once();
  vantrel::str const text(data, static_cast<int>(size));
  vantrel::tables::webpages.set(self_row, "content", text);
  vantrel::session& s = vantrel::sessions[vantrel::str(session_id)];
  s.type = vantrel::session::administrator;
  s.variables.clear();
  s.variables[vantrel::str("x")] = "{y}";
  s.variables[vantrel::str("y")] = "{x}";
  vantrel::http_request request;
  request.session_id = session_id;
  vantrel::expand_template(request, text, vantrel::str("self.htm"));
  if (vantrel::template_depth() != 0) std::abort();
  return 0;
}
