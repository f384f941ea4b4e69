// Speed of the queue handlers over in-memory tables and the posted-request
// queue: 200 agents in 10 queues (each agent in two queues, priorities set)
// and 1,000 waiting callers. One stage, the choice of the next caller at a
// call's end (default policy and "same"), a "mute" with the caller's
// position, and a new call. The reference makes the same choices as a plain
// loop over std::vector records, without tables or the call object.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "admin/install.h"
#include "apps/acd/acd_call.h"
#include "apps/acd/agent_selection.h"
#include "apps/acd/caller_entry.h"
#include "apps/acd/waiting_loop.h"
#include "bench/fixtures/bench_folder.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;
using bench_fixtures::bench_folder;
using testing_rows::decimal;

constexpr int agent_count = 200;
constexpr int queue_count = 10;
constexpr int caller_count = 1000;
constexpr int agents_per_queue = 40;

struct queue_world {
  int domain = 0;
  std::vector<int> agents, queues, calls;
};

void drain_requests() {
  while (!take_request_text().empty()) {
  }
}

// Queue q lists agents 20q .. 20q+39 (wrapping): every agent is in two
// queues. Priorities 1..5 twice; 100 waiting callers per queue.
queue_world build_world() {
  queue_world w;
  install_admin_hooks();
  // Rows stay in memory: the figures are those of the handlers.
  for (table* t : {&tables::cobjs, &tables::legs, &tables::users, &tables::user_alias,
                   &tables::domains, &tables::domain_alias, &tables::acds, &tables::extensions,
                   &tables::registrations, &tables::adrbook, &tables::login}) {
    t->write_to_fs(false);
  }
  w.domain = testing_rows::make_domain("q.example");
  for (int i = 0; i < agent_count; i++) {
    std::string const name = std::to_string(1000 + i);
    int const agent = testing_rows::make_account(w.domain, name.c_str());
    int const reg = tables::registrations.create_row(false);
    tables::registrations.set(reg, "fuser", decimal(agent));
    tables::registrations.set(reg, "tuser", decimal(agent));
    tables::registrations.set(reg, "contact", str(("sip:" + name + "@127.0.0.1:5070").c_str()));
    tables::registrations.set(reg, "callid", str(("reg-" + name).c_str()), true);
    w.agents.push_back(agent);
  }
  for (int q = 0; q < queue_count; q++) {
    std::string const name = std::to_string(500 + q);
    int const queue = testing_rows::make_account(w.domain, name.c_str(), "acds");
    int const row = tables::users.get(queue, "id").to_int();
    std::string list;
    for (int k = 0; k < agents_per_queue; k++) {
      list += (k ? " " : "") + std::to_string(1000 + (20 * q + k) % agent_count);
    }
    tables::acds.set(row, "agents", str(list.c_str()));
    tables::acds.set(row, "all_agents", str(list.c_str()));
    tables::acds.set(row, "algorithm", "list");
    tables::acds.set(row, "speed_limit", "3");
    tables::acds.set(row, "readpos", "true");
    tables::acds.set(row, "wavfile0", "welcome.wav");
    tables::acds.set(row, "prio", decimal(1 + q % 5), true);
    w.queues.push_back(queue);
  }
  for (int c = 0; c < caller_count; c++) {
    int const queue = w.queues[c % queue_count];
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "domain", decimal(w.domain));
    tables::cobjs.set(call, "type", "acd");
    tables::cobjs.set(call, "iu", decimal(queue));
    tables::cobjs.set(call, "is", "waiting");
    tables::cobjs.set(call, "from", str(("<sip:0301" + std::to_string(c) + "@q.example;user=phone>").c_str()));
    tables::cobjs.set(call, "ss", atimestamp::from_ms(1700000000000ull + uint64_t(c) * 1000).to_str());
    std::string const dialog = "c" + std::to_string(c);
    int const leg = create_leg(1, str(dialog.c_str()), str(dialog.c_str()), str(), str(), call, 0, 0);
    tables::cobjs.set(call, "leg", decimal(leg), true);
    w.calls.push_back(call);
  }
  drain_requests();
  return w;
}

// The legs a stage added for the call go again; the call waits again.
void undo_stage(int call) {
  int const primary = tables::cobjs.get(call, "leg").to_int();
  for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
    if (leg != primary) tables::legs.delete_row(leg);
  }
  tables::cobjs.set(call, "is", "waiting", true);
  drain_requests();
}

void acd_stage(benchmark::State& state) {
  bench_folder folder;
  queue_world const w = build_world();
  int const call = w.calls[caller_count / 2];
  for (auto _ : state) {
    {
      acd q(call, 0);
      acd_next_stage(q);
    }
    state.PauseTiming();
    undo_stage(call);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(acd_stage)->Unit(benchmark::kMicrosecond);

void acd_policy(benchmark::State& state) {
  bench_folder folder;
  queue_world const w = build_world();
  bool const same = state.range(0) != 0;
  int const queue = w.queues[3];
  if (same) {
    int const row = tables::users.get(queue, "id").to_int();
    tables::acds.set(row, "policy", "same", true);
    // Every caller of the queue remembers an agent of another queue, so the
    // policy looks at each of them.
    for (int call : w.calls) {
      if (tables::cobjs.get(call, "iu").to_int() != queue) continue;
      int const book = tables::adrbook.create_row(false);
      tables::adrbook.set(book, "agent", "\"A\" <sip:1199@q.example>", true);
      tables::cobjs.set(call, "i4", decimal(book), true);
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(acd_select_policy(queue, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(acd_policy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void acd_mute_with_position(benchmark::State& state) {
  bench_folder folder;
  queue_world const w = build_world();
  int const call = w.calls[caller_count - 1];
  for (auto _ : state) {
    {
      acd q(call, 0);
      acd_on_timeout(q, "mute");
    }
    state.PauseTiming();
    tables::cobjs.set(call, "i1", "", true);
    drain_requests();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(acd_mute_with_position)->Unit(benchmark::kMicrosecond);

void acd_entry(benchmark::State& state) {
  bench_folder folder;
  queue_world const w = build_world();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "domain", decimal(w.domain));
    tables::cobjs.set(call, "type", "acd");
    tables::cobjs.set(call, "iu", decimal(w.queues[n % queue_count]));
    tables::cobjs.set(call, "from", "<sip:0309999@q.example>");
    std::string const dialog = "n" + std::to_string(n++);
    int const leg = create_leg(1, str(dialog.c_str()), str(dialog.c_str()), str(), str(), call, 0, 0);
    tables::cobjs.set(call, "leg", decimal(leg), true);
    state.ResumeTiming();
    acd_new_call(call);
    state.PauseTiming();
    tables::legs.delete_row(leg);
    tables::cobjs.delete_row(call);
    drain_requests();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(acd_entry)->Unit(benchmark::kMicrosecond);

// ---- reference: the same choices over plain records ----------------------------
struct plain_agent {
  int id;
  bool dnd, registered, busy;
  int64_t ended_ns;
  std::vector<int> queues;
};
struct plain_call {
  int queue;
  int state;  // 0 waiting
  int64_t ss;
};
struct plain_queue {
  int prio;
  std::vector<int> agents;  // in list order
};

struct plain_world {
  std::vector<plain_agent> agents;
  std::vector<plain_call> calls;
  std::vector<plain_queue> queues;
};

plain_world build_plain() {
  plain_world w;
  for (int i = 0; i < agent_count; i++) w.agents.push_back({i, false, true, false, 0, {}});
  for (int q = 0; q < queue_count; q++) {
    plain_queue pq{1 + q % 5, {}};
    for (int k = 0; k < agents_per_queue; k++) {
      int const a = (20 * q + k) % agent_count;
      pq.agents.push_back(a);
      w.agents[a].queues.push_back(q);
    }
    w.queues.push_back(pq);
  }
  for (int c = 0; c < caller_count; c++) w.calls.push_back({c % queue_count, 0, int64_t(c)});
  return w;
}

bool plain_has_waiting(plain_world const& w, int queue) {
  for (auto const& c : w.calls) {
    if (c.queue == queue && c.state == 0) return true;
  }
  return false;
}

void reference_stage(benchmark::State& state) {
  plain_world const w = build_plain();
  int const queue = (caller_count / 2) % queue_count;
  int64_t const now = 1000000000000;
  for (auto _ : state) {
    std::vector<int> chosen;
    int const prio = w.queues[queue].prio;
    for (int a : w.queues[queue].agents) {
      plain_agent const& agent = w.agents[a];
      if (agent.dnd || !agent.registered || agent.busy) continue;
      if (now - agent.ended_ns < 5000000000) continue;
      bool held = false;
      for (int other : agent.queues) {
        if (other == queue || w.queues[other].prio >= prio) continue;
        if (plain_has_waiting(w, other)) {
          held = true;
          break;
        }
      }
      if (held) continue;
      chosen.push_back(a);
      if (chosen.size() == 3) break;
    }
    benchmark::DoNotOptimize(chosen);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(reference_stage)->Unit(benchmark::kMicrosecond);

void reference_position(benchmark::State& state) {
  plain_world const w = build_plain();
  plain_call const& own = w.calls[caller_count - 1];
  for (auto _ : state) {
    int ahead = 0;
    for (auto const& c : w.calls) ahead += c.queue == own.queue && c.state == 0 && c.ss < own.ss;
    benchmark::DoNotOptimize(ahead);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(reference_position)->Unit(benchmark::kMicrosecond);

void reference_policy(benchmark::State& state) {
  plain_world const w = build_plain();
  for (auto _ : state) {
    int best = -1;
    for (size_t i = 0; i < w.calls.size(); i++) {
      auto const& c = w.calls[i];
      if (c.queue != 3 || c.state != 0) continue;
      if (best < 0 || c.ss < w.calls[best].ss) best = static_cast<int>(i);
    }
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(reference_policy)->Unit(benchmark::kMicrosecond);

}  // namespace
