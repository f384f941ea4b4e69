// Usage statistics: the graphs, their pictures and the 3-second tick.
#include "server/statistics.h"

#include <algorithm>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/timeout.h"
#include "server/hooks.h"
#include "server/job_clock.h"
#include "server/timezone.h"

namespace vantrel {

statistics_state statistics;

namespace {

timeout tick_timer;

constexpr int chart_width = 241;
constexpr int chart_height = 101;

enum : int { white, black, grey, green, blue, red, marker_green };

int local_minutes(int64_t time) {
  time_date_struct const t = get_localtime3(time, get_system_timezone());
  return t.hour * 60 + t.minute;
}

bmp_image const& base_chart() {
  static bmp_image chart;
  if (!chart.empty()) return chart;
  chart.create(chart_width, chart_height, 4);
  chart.set_color(white, 255, 255, 255);
  chart.set_color(black, 0, 0, 0);
  chart.set_color(grey, 192, 192, 192);
  chart.set_color(green, 0, 255, 0);
  chart.set_color(blue, 255, 0, 0);
  chart.set_color(red, 0, 0, 255);
  chart.set_color(marker_green, 0, 255, 0);
  for (int i = 0; i <= 24; i++) {
    if (i % 6 != 0) chart.vertical_line(10 * i, 0, grey, chart_height);
  }
  for (int y : {25, 75}) chart.horizontal_line(0, y, grey, chart_width);
  for (int x : {0, 60, 120, 180, 240}) chart.vertical_line(x, 0, black, chart_height);
  for (int y : {0, 50, 100}) chart.horizontal_line(0, y, black, chart_width);
  return chart;
}

void draw_now_marker(bmp_image& image) {
  if (statistics.slot != 0) image.vertical_line(statistics.slot + 1, 1, marker_green, 99);
}

// The series as a line from slot to slot, rising and falling one pixel at
// a time, closed by the column at x = 240.
void draw_series(bmp_image& image, int const* values, int scale, int colour) {
  if (scale < 1) return;
  auto height = [scale](int v) { return static_cast<int>(static_cast<int64_t>(v) * 100 / scale); };
  int x = 0;
  int y = height(values[0]);
  for (int j = 0; j < stat_slots; j++) {
    int const target = height(values[j]);
    while (y != target) {
      image.set_pixel(x, y, colour);
      y += target > y ? 1 : -1;
    }
    image.set_pixel(x, y, colour);
    ++x;
  }
  if (y >= 0) image.vertical_line(x, 0, colour, y + 1);
}

str graph_picture(stat_graph const& graph) {
  bmp_image image = base_chart();
  draw_now_marker(image);
  int const scale = graph_max(graph);
  draw_series(image, graph.a, scale, blue);
  draw_series(image, graph.b, scale, red);
  return image.write();
}

void send_daily_report() {
  str const recipients = ctrl_read_registry(setting::email_list_performance);
  if (ctrl_read_registry(setting::email_cpu_report) != "false" && !recipients.empty()) {
    str const mos = call_hook(records_hook, &records_hooks::mos_graph_image, 0, 0, 0);
    call_hook(voicemail_hook, &voicemail_hooks::send_performance_email, recipients,
              performance_picture(), stat_picture_named(str()), stat_picture(), mos,
              traffic_picture());
  }
  call_hook(records_hook, &records_hooks::clear_system_mos_graph);
}

}  // namespace

int stat_slot(int64_t time) { return (local_minutes(time) * stat_slots + 720) / 1440; }

void set_max(stat_graph& graph, int a, int b, int64_t time) {
  ctrl_run_mutex.must_own("set_max", __LINE__);
  int const slot = stat_slot(time);
  if (slot < 0 || slot >= stat_slots) return;
  if (slot == graph.last) {
    graph.a[slot] = std::max(graph.a[slot], a);
    graph.b[slot] = std::max(graph.b[slot], b);
  } else {
    graph.a[slot] = a;
    graph.b[slot] = b;
    graph.last = slot;
  }
}

void clear(stat_graph& graph) {
  ctrl_run_mutex.must_own("clear", __LINE__);
  graph = stat_graph{};
}

int graph_max(stat_graph const& graph) {
  int m = 0;
  for (int i = 0; i < stat_slots; i++) m = std::max({m, graph.a[i], graph.b[i]});
  return m;
}

void stat_set_max(int64_t time, int total, int count) {
  set_max(statistics.registrations, count, total, time);
}

void stat_set_max_named(str const& name, int64_t time, int a, int b) {
  set_max(statistics.named[name], a, b, time);
}

int stat_max() { return graph_max(statistics.registrations); }

int stat_max_named(str const& name) {
  auto it = statistics.named.find(name);
  return it == statistics.named.end() ? 0 : graph_max(it->second);
}

int stat_max_other() {
  int m = 0;
  for (int i = 0; i < stat_slots; i++) {
    m = std::max({m, statistics.sip_per_slot[i], statistics.http_per_slot[i]});
  }
  return m;
}

str stat_picture() { return graph_picture(statistics.registrations); }

str stat_picture_named(str const& name) {
  auto it = statistics.named.find(name);
  return graph_picture(it == statistics.named.end() ? stat_graph{} : it->second);
}

str performance_picture() {
  bmp_image image = base_chart();
  int const limit = ctrl_read_registry(setting::performance_limit).to_int();
  if (limit >= 1 && limit <= 99) image.horizontal_line(0, limit, blue, chart_width);
  draw_now_marker(image);
  for (int i = 0; i < stat_slots; i++) {
    int const avg = std::clamp(statistics.load_avg[i], 0, 100);
    int const max = std::clamp(statistics.load_max[i], 0, 100);
    image.vertical_line(i, 1, green, avg);
    if (max > avg) image.vertical_line(i, avg + 1, blue, max - avg);
  }
  return image.write();
}

str traffic_picture() {
  bmp_image image = base_chart();
  draw_now_marker(image);
  int const scale = stat_max_other();
  draw_series(image, statistics.sip_per_slot, scale, red);
  draw_series(image, statistics.http_per_slot, scale, blue);
  return image.write();
}

void init_statistics() {
  statistics.tick = 0;
  statistics.slot = std::min(local_minutes(job_clock()) / 6, stat_slots - 1);
  std::fill(std::begin(statistics.load_samples), std::end(statistics.load_samples), 0);
  for (int* a : {statistics.load_avg, statistics.load_max, statistics.sip_per_slot,
                 statistics.http_per_slot}) {
    std::fill(a, a + stat_slots, 0);
  }
  statistics.last_sip = call_hook(sip_transport_hook, &sip_transport_hooks::sip_packets_received);
  statistics.last_http = call_hook(web_hook, &web_hooks::http_request_count);
  tick_timer.callback(ctrl_timeout_queue, sec_to_ns(3), callback_argument(stat_tick));
}

void stat_tick() {
  statistics_state& s = statistics;
  s.load_samples[s.tick] = static_cast<int>(call_hook(sip_transport_hook, &sip_transport_hooks::media_load));
  if (++s.tick >= stat_ticks_per_slot) {
    s.tick = 0;
    int sum = 0;
    int max = 0;
    for (int v : s.load_samples) {
      sum += v;
      max = std::max(max, v);
    }
    s.load_avg[s.slot] = (sum + stat_ticks_per_slot / 2) / stat_ticks_per_slot;
    s.load_max[s.slot] = max;
    uint32_t const sip = call_hook(sip_transport_hook, &sip_transport_hooks::sip_packets_received);
    uint32_t const http = call_hook(web_hook, &web_hooks::http_request_count);
    s.sip_per_slot[s.slot] = static_cast<int>(sip - s.last_sip);
    s.http_per_slot[s.slot] = static_cast<int>(http - s.last_http);
    s.last_sip = sip;
    s.last_http = http;
    if (s.slot == stat_slots - 1) {
      s.slot = 0;
      send_daily_report();
    } else if (s.slot == stat_slots / 2 - 1) {
      // Keeps the graphs' midnight on local midnight.
      s.slot = std::min(local_minutes(job_clock()) / 6, stat_slots - 1);
    } else {
      ++s.slot;
    }
  }
  tick_timer.callback(ctrl_timeout_queue, sec_to_ns(3), callback_argument(stat_tick));
}

}  // namespace vantrel
