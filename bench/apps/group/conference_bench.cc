// One member joining and leaving a conference room of 32 members while 100
// rooms are busy (3,200 call objects): the join is a call routed to a room
// without intro or PIN (straight into the mix: member count, moderator
// search, music of the others), the leave its hang-up (member count, last
// moderator, departure). µs per join and leave, with the row writes and
// engine requests they make; then the member searches alone on the table.
// Reference in the same run: the same member searches as a plain loop over
// records in a vector.

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "admin/install.h"
#include "apps/group/conference.h"
#include "apps/group/install.h"
#include "tests/fixtures/group_neighbour_recorders.h"
#include "bench/fixtures/bench_folder.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "tests/fixtures/call_control_recorders.h"
#include "tests/fixtures/pbx_rows.h"

namespace {

using namespace vantrel;

constexpr int room_count = 100;
constexpr int members_per_room = 32;

struct member_record {
  int account;
  int number;
  bool chair;
  int leg;
};

class conference_pbx {
 public:
  conference_pbx() {
    install_admin_hooks();
    install_apps_group_hooks();
    testing_group_neighbours::install_group_neighbour_recorders();
    testing_call_control::install_call_control_recorders();
    domain = testing_rows::make_domain("conf.example");
    for (int r = 0; r < room_count; ++r) {
      int const room =
          testing_rows::make_account(domain, ("8" + std::to_string(100 + r)).c_str(), "conferences");
      int const settings = tables::users.get(room, "id").to_int();
      tables::conferences.set(settings, "intro", "none", true);
      if (r == room_count / 2) middle_room = room;
      for (int m = 0; m < members_per_room; ++m) {
        int const call = add_member(domain, room, "conference");
        records.push_back({room, -room, m == 0, tables::cobjs.get(call, "leg").to_int()});
        if (m == 0) tables::cobjs.set(call, "i3", "chair", true);
      }
    }
  }

  // A member call object of the room with its leg; in the mix unless
  // `state` is empty.
  int add_member(int in_domain, int room, char const* state) {
    int const call = tables::cobjs.create_row(false);
    std::string const dialog = "b" + std::to_string(++dialogs);
    int const leg = create_leg(1, dialog.c_str(), (dialog + "@x").c_str(), "<sip:a@x>",
                               "<sip:800@x>", call, 0, 0);
    tables::cobjs.set(call, "domain", testing_rows::decimal(in_domain));
    tables::cobjs.set(call, "type", "conference");
    tables::cobjs.set(call, "iu", testing_rows::decimal(room));
    tables::cobjs.set(call, "leg", testing_rows::decimal(leg));
    if (*state) {
      tables::cobjs.set(call, "is", state);
      tables::cobjs.set(call, "i4", ("-" + std::to_string(room)).c_str());
    }
    tables::cobjs.write_row(call, false);
    return call;
  }

  int domain = 0;
  int middle_room = 0;
  int dialogs = 0;
  std::vector<member_record> records;

 private:
  bench_fixtures::bench_folder folder_{
      bench_fixtures::bench_folder::tables_wanted::with_call_records};
};

conference_pbx& shared_pbx() {
  static conference_pbx pbx;
  return pbx;
}

void drop_requests() {
  clear_soap_queues();
  clear_call_standin_calls();
  group_standin_calls.clear();
}

// The row set-up and removal of the member (stand-ins for call control's
// routing and the engine's end of the leg) are not timed.
void BM_conference_join_and_leave(benchmark::State& state) {
  conference_pbx& pbx = shared_pbx();
  for (auto _ : state) {
    state.PauseTiming();
    int const call = pbx.add_member(pbx.domain, pbx.middle_room, "");
    int const leg = tables::cobjs.get(call, "leg").to_int();
    state.ResumeTiming();
    conference_new_call(call);
    conference_hangup(call);
    state.PauseTiming();
    tables::legs.delete_row(leg);
    tables::cobjs.delete_row(call);
    drop_requests();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_conference_join_and_leave)->Unit(benchmark::kMicrosecond);

// The member searches of one join and one leave on the call-object table
// (count, moderator, the others' legs for their music, count, last
// moderator), without the engine requests and row writes around them.
void BM_table_member_searches(benchmark::State& state) {
  conference_pbx& pbx = shared_pbx();
  std::set<int> const members =
      tables::cobjs.search("iu", testing_rows::decimal(pbx.middle_room), 1, 0, false);
  if (members.empty()) {
    state.SkipWithError("no member");
    return;
  }
  int const member = *members.begin();
  conference m(member, 0);
  long sum = 0;
  for (auto _ : state) {
    sum += conference_member_count(m);
    sum += conference_has_chair(m) ? 1 : 0;
    for (int c : tables::cobjs.search("i4", m.number, table_max_row_id, 0, false)) {
      if (c != m.call) sum += tables::cobjs.get(c, "leg").to_int();
    }
    sum += conference_member_count(m);
    sum += conference_is_last_chair(m) ? 1 : 0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_table_member_searches)->Unit(benchmark::kMicrosecond);

// The searches of one join and one leave: count and moderator of the room's
// number, the others' music, then count and last moderator again.
void BM_plain_vector_member_searches(benchmark::State& state) {
  conference_pbx& pbx = shared_pbx();
  int const room = pbx.middle_room;
  int const number = -room;
  long sum = 0;
  for (auto _ : state) {
    int count = 0;
    bool chair = false;
    for (member_record const& r : pbx.records) {
      if (r.account == room && r.number == number) ++count;
    }
    for (member_record const& r : pbx.records) {
      if (r.account == room && r.number == number && r.chair) chair = true;
    }
    for (member_record const& r : pbx.records) {
      if (r.number == number) sum += r.leg;
    }
    for (member_record const& r : pbx.records) {
      if (r.account == room && r.number == number) ++count;
    }
    bool last = true;
    for (member_record const& r : pbx.records) {
      if (r.account == room && r.number == number && r.chair) last = false;
    }
    sum += count + (chair ? 1 : 0) + (last ? 1 : 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_plain_vector_member_searches)->Unit(benchmark::kMicrosecond);

}  // namespace
