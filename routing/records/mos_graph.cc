// The quality graphs: grid, advancing to the present, plotting, pictures.
#include "routing/records/mos_graph.h"

#include "server/timezone.h"

namespace vantrel {

mos_graph system_mos_graph;
std::map<int, mos_graph> trunk_mos_graphs;
std::map<int, mos_graph> extension_mos_graphs;

atimestamp (*records_clock)() = &atimestamp::now;

namespace {

struct local_column {
  int64_t day;
  int column;
};

local_column column_of(int64_t time) {
  time_date_struct t = get_localtime3(time, get_system_timezone());
  // Local days since 1970 (floor division: times before 1970 too).
  int64_t const local = time + t.offset;
  int64_t const day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  return {day, 10 * t.hour + t.minute / 6};
}

int64_t now_seconds() { return static_cast<int64_t>(records_clock().ms() / 1000); }

// The stored graph of (trunk, extension), or null when there is none.
mos_graph* find_graph(int trunk, int extension) {
  if (trunk != 0) {
    auto it = trunk_mos_graphs.find(trunk);
    return it == trunk_mos_graphs.end() ? nullptr : &it->second;
  }
  if (extension != 0) {
    auto it = extension_mos_graphs.find(extension);
    return it == extension_mos_graphs.end() ? nullptr : &it->second;
  }
  return &system_mos_graph;
}

void advance_to_present(mos_graph& g) {
  local_column now = column_of(now_seconds());
  g.advance(now.day, now.column);
}

}  // namespace

void mos_graph::init() {
  if (!image.empty()) return;
  // Every graph starts as the same grid: built once, then shared by copy.
  static bmp_image const grid = [] {
    mos_graph g;
    g.image.create(mos_graph_width, mos_graph_height, 4);
    g.image.set_color(mos_white, 255, 255, 255);
    g.image.set_color(mos_black, 0, 0, 0);
    g.image.set_color(mos_grey, 192, 192, 192);
    g.image.set_color(mos_green, 0, 255, 0);
    g.image.set_color(mos_red, 0, 0, 255);
    g.image.set_color(mos_blue, 255, 0, 0);
    g.image.set_color(mos_magenta, 255, 0, 255);
    for (int x = 0; x < mos_graph_width; ++x) g.draw_background_column(x);
    return g.image;
  }();
  image = grid;
}

void mos_graph::draw_background_column(int x) {
  if (x < 0 || x >= mos_graph_width) return;
  int const top = mos_graph_height - 1;
  if (x % 60 == 0) {
    image.vertical_line(x, 0, mos_black, mos_graph_height);
    return;
  }
  image.set_pixel(x, 0, mos_black);
  image.set_pixel(x, top, mos_black);
  bool const hour = x % 10 == 0;
  for (int y = 1; y < top; ++y) {
    image.set_pixel(x, y, hour || y % 20 == 0 ? mos_grey : mos_white);
  }
}

void mos_graph::advance(int64_t day, int column) {
  int64_t const present = day * mos_graph_day_columns + column;
  if (cursor_day < 0) {
    // Nothing drawn yet: a new graph gets its whole grid from init.
    cursor_day = day;
    cursor = column;
    return;
  }
  int64_t const last = cursor_day * mos_graph_day_columns + cursor;
  // A clock that stepped back leaves the picture as it is.
  if (present <= last) return;
  if (present - last >= mos_graph_day_columns) {
    for (int x = 0; x < mos_graph_day_columns; ++x) draw_background_column(x);
  } else {
    for (int64_t a = last + 1; a <= present; ++a) {
      draw_background_column(static_cast<int>(a % mos_graph_day_columns));
    }
  }
  cursor_day = day;
  cursor = column;
}

int mos_graph_column(int64_t time) { return column_of(time).column; }

int mos_graph_current_column() { return mos_graph_column(now_seconds()); }

void add_mos_value(int mos, int64_t start, int64_t end, int /*domain*/, int trunk, int extension) {
  mos_graph& g = trunk != 0       ? trunk_mos_graphs[trunk]
                 : extension != 0 ? extension_mos_graphs[extension]
                                  : system_mos_graph;
  advance_to_present(g);
  g.init();
  int const colour = trunk != 0 ? mos_red : mos_blue;
  int const other = trunk != 0 ? mos_blue : mos_red;
  int64_t const columns = (end - start + 359) / 360;
  int64_t const x0 = mos_graph_column(start);
  for (int64_t x = x0; x < x0 + columns && x < mos_graph_width; ++x) {
    int const xi = static_cast<int>(x);
    int const c = g.image.get_pixel(xi, 2 * mos) == other ? mos_magenta : colour;
    g.image.set_pixel(xi, 2 * mos, c);
    g.image.set_pixel(xi, 2 * mos + 1, c);
  }
}

str mos_graph_image(int trunk, int extension, int mark_now) {
  mos_graph* stored = find_graph(trunk, extension);
  // An id without a graph is shown the empty grid from a scratch graph.
  mos_graph scratch;
  mos_graph& g = stored ? *stored : scratch;
  g.init();
  advance_to_present(g);
  if (mark_now != 1) return g.image.write();
  bmp_image marked = g.image;
  int const c = mos_graph_current_column();
  for (int y = 0; y < mos_graph_height; ++y) {
    if (marked.get_pixel(c, y) == mos_white) marked.set_pixel(c, y, mos_green);
  }
  return marked.write();
}

void clear_system_mos_graph() {
  for (int x = 0; x < mos_graph_width; ++x) system_mos_graph.draw_background_column(x);
}

}  // namespace vantrel
