#pragma once
// The memory and object report: how many objects the running system holds
// in each of its containers and tables, one "label: value" line each, for
// an administrator's status page. The caller holds ctrl_run_mutex and not
// srv_run_mutex; the report only reads.

#include "config/table.h"
#include "foundation/str.h"

namespace vantrel {

// Labels of the 32 counted lines, in report order.
constexpr int meminfo_count_lines = 32;
extern char const* const meminfo_labels[meminfo_count_lines];
// Readers of the counts kept by other subsystems, by line index (0-based);
// installed by their owners. The server core fills the ones it knows.
extern int (*meminfo_counter[meminfo_count_lines])();

// "idx=<next id> size=<rows> col=<columns>" and " <values> <rows>" per index.
str table_statistics(table const& t);
str get_meminfo();

}  // namespace vantrel
