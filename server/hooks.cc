// The hook table and the web-file lookup of the server core.
#include "server/hooks.h"

#include "foundation/file.h"
#include "server/startup.h"
#include "server/timezone.h"

namespace vantrel {

server_hooks server_hook;

str server_get_file(str const& name) {
  if (server_hook.get_file) return server_hook.get_file(name);
  if (name.empty() || name.find("..") >= 0) return str();
  str const on_disk = load_file(web_directory + name, 1);
  if (!on_disk.empty()) return on_disk;
  if (name == "timezones.xml") return str(builtin_timezones_xml);
  return str();
}

}  // namespace vantrel
