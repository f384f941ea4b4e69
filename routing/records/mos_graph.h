#pragma once
// Call quality pictures of the last 24 hours: one graph for the whole
// system, one per trunk and one per extension, each a 241 x 101 4-bit
// bitmap with a column per six minutes of local time and two rows per
// tenth of MOS; delivered as BMP files ("mos.bmp", the daily report).
// Thread-safety: the stores are control-half data; every function here
// expects the caller to hold ctrl_run_mutex.

#include <cstdint>
#include <map>

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "server/bmp_image.h"

namespace vantrel {

constexpr int mos_graph_width = 241;
constexpr int mos_graph_height = 101;
// Columns of one day (six minutes each); column 240 is the right border.
constexpr int mos_graph_day_columns = 240;

// Palette indexes.
enum mos_graph_colour : int {
  mos_white = 0,
  mos_black = 1,
  mos_grey = 2,
  mos_green = 3,
  mos_red = 4,
  mos_blue = 5,
  mos_magenta = 6,
};

class mos_graph {
 public:
  // Creates the picture with its palette and grid the first time; then
  // does nothing.
  void init();
  // The grid of column x (borders, hour and six-hour lines, MOS lines);
  // columns outside the picture draw nothing.
  void draw_background_column(int x);
  // Wipes the columns between the last advance and the present column
  // `column` of local day `day` (days since 1970), so that nothing older
  // than 24 hours shows.
  void advance(int64_t day, int column);

  bmp_image image;          // empty until init
  int cursor = 0;           // the last column redrawn as background
  int64_t cursor_day = -1;  // local day of `cursor`; -1 before the first advance
};

// The graphs; guarded by ctrl_run_mutex. Entries are made by add_mos_value
// only (call records), never by a look-up.
extern mos_graph system_mos_graph;
extern std::map<int, mos_graph> trunk_mos_graphs;
extern std::map<int, mos_graph> extension_mos_graphs;

// The wall clock of the call-record helpers (graphs and activity stamps);
// tests install a fixed one.
extern atimestamp (*records_clock)();

// The column of a time (seconds since 1970) in the system time zone:
// 10 x hour + minute / 6.
int mos_graph_column(int64_t time);
int mos_graph_current_column();

// Plots one call (MOS in tenths, start and end in seconds since 1970) into
// the graph selected by (trunk, extension): the trunk's, else the
// extension's, else the system graph. `domain` is not used.
void add_mos_value(int mos, int64_t start, int64_t end, int domain, int trunk, int extension);
// The BMP file of the selected graph; with mark_now 1 the present column's
// white pixels are green in the copy returned. An id without a graph gives
// the empty grid and stores nothing.
str mos_graph_image(int trunk, int extension, int mark_now);
// Redraws the grid of every column of the system graph.
void clear_system_mos_graph();

}  // namespace vantrel
