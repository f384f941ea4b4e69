#include "web/forms/internal/feature_standins.h"

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "web/forms/internal/account_rows.h"

namespace vantrel {

void create_button_list(int domain, str const& name) {
  if (domain == 0) return;
  int const row = tables::button_lists.create_row(false);
  if (row == 0) return;
  tables::button_lists.set(row, "name", name);
  tables::button_lists.set(row, "domain", forms_rows::decimal(domain), true, true);
}

int stop_paging(int, int) { return 0; }


}  // namespace vantrel
