// Activity stamps of extensions and the date of record file names.
#include "routing/records/activity.h"

#include "config/schema.h"
#include "routing/records/mos_graph.h"
#include "server/timezone.h"

namespace vantrel {

void touch_last_call(int account) {
  if (tables::users.get(account, "type") != "extensions") return;
  int const extension = tables::users.get(account, "id").to_int();
  // A stamp never creates an extension row.
  if (!tables::extensions.has_row(extension)) return;
  str const previous = tables::extensions.get(extension, "lastcall");
  atimestamp const now = records_clock();
  bool const write_now =
      previous.empty() || atimestamp_diff_s(now, atimestamp::from_str(previous)) > 3600;
  tables::extensions.set(extension, "lastcall", now.to_str(), write_now);
}

void fill_current_date(str& text, str const& time_zone) {
  if (!text.empty()) return;
  text = format_date(static_cast<int64_t>(records_clock().ms() / 1000), time_zone);
}

}  // namespace vantrel
