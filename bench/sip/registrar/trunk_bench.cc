// Trunks: identifying a new INVITE among 10, 100 and 1,000 trunks (the
// request comes from the last trunk's address), and the
// RefreshTrunkRegistration walk over 1,000 trunks (none to restart, and all
// restarted with sending dropped).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "sip/registrar/trunk.h"
#include "sip/registrar/trunk_readers.h"

namespace vantrel {
namespace {

void drop_packet(sip_message&) {}

// A working folder of its own (the line-token key file) and N trunks, each
// trusted at 10.x.y.z:5060 and owning one DID.
void make_trunks(int count) {
  static bool ready = false;
  if (!ready) {
    char folder[] = "/tmp/vantrel-trunk-bench-XXXXXX";
    if (mkdtemp(folder) && chdir(folder) == 0) ready = true;
    set_setting_defaults();
    trunk_hook.install({.send_packet = drop_packet});
  }
  srvtrunks().clear();
  trunk_lines().clear();
  trunk_call_ids().clear();
  for (int i = 0; i < count; i++) {
    str const name(i + 1, 0);
    trunk& t = srvtrunks()[name];
    t.name = name;
    t.trunk_name = str("Trunk ") + name;
    t.trusted_addresses = {str_format("udp:10.%d.%d.1:5060", str::arg_int(i / 256), str::arg_int(i % 256))};
    t.dids = {str_format("49301%05d", str::arg_int(i))};
    init_trunk_identity(t);
  }
}

void find_trunk_per_invite(benchmark::State& state) {
  int const count = static_cast<int>(state.range(0));
  srv_run_mutex.lock("bench", __LINE__);
  make_trunks(count);
  sip_message m;
  m.is_request = 1;
  m.method = "INVITE";
  m.uri = sip_uri(str_format("sip:49301%05d@pbx.example", str::arg_int(count - 1)));
  m.from.assign(str("<sip:caller@provider.example>"));
  m.transport = transport_type(transport_type::udp);
  m.address.adr = parse_ip_adr(str_format("10.%d.%d.1", str::arg_int((count - 1) / 256),
                                          str::arg_int((count - 1) % 256)));
  m.address.port = 5060;
  for (auto _ : state) benchmark::DoNotOptimize(find_trunk(m));
  srvtrunks().clear();
  srv_run_mutex.unlock("bench", __LINE__);
}
BENCHMARK(find_trunk_per_invite)->Arg(10)->Arg(100)->Arg(1000);

void refresh_walk(benchmark::State& state) {
  bool const restart = state.range(0) != 0;
  srv_run_mutex.lock("bench", __LINE__);
  make_trunks(1000);
  for (auto& [name, t] : srvtrunks()) {
    t.account = "acct";
    t.outbound_proxy = "sip:10.0.0.1";
  }
  for (auto _ : state) {
    if (restart)
      for (auto& [name, t] : srvtrunks()) t.reg_state = 4;
    soap_refresh_trunk_registration(str());
  }
  srvtrunks().clear();
  srv_run_mutex.unlock("bench", __LINE__);
}
BENCHMARK(refresh_walk)->Arg(0)->Arg(1);

}  // namespace
}  // namespace vantrel
