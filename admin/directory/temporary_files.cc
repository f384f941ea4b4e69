#include "admin/directory/temporary_files.h"

#include "admin/internal/rows.h"
#include "config/schema.h"
#include "foundation/file.h"

namespace vantrel {

void register_temporary_file(int domain, str const& context, str const& path) {
  int row = admin_internal::lowest_row(tables::wipers, "name", path);
  if (row == 0) {
    row = tables::wipers.create_row(false);
    if (row == 0) return;
    tables::wipers.set(row, "domain", admin_internal::decimal(domain));
    tables::wipers.set(row, "name", path);
  }
  tables::wipers.set(row, "context", context, true);
}

void wipe_temporary_files(str const& context) {
  for (int row : tables::wipers.search("context", context, table_max_row_id, 0, false)) {
    remove_file(tables::wipers.get(row, "name"));
    tables::wipers.delete_row(row);
  }
}

void wipe_all_temporary_files() {
  for (int row = tables::wipers.first_id(); row != 0; row = tables::wipers.next_id(row)) {
    if (tables::wipers.get(row, "context") != "record") remove_file(tables::wipers.get(row, "name"));
  }
  tables::wipers.clear();
}

}  // namespace vantrel
