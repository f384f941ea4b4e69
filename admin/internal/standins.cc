#include "admin/internal/standins.h"

#include "config/schema.h"
#include "foundation/file.h"

namespace vantrel {

void admin_standin_remove_message(int message) {
  if (!tables::messages.has_row(message)) return;
  str const file = tables::messages.get(message, "filename");
  tables::messages.delete_row(message);
  if (!file.empty() && tables::messages.find("filename", file) == 0) remove_file(file);
}

}  // namespace vantrel
