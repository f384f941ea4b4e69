// Stand-ins of the click-to-dial calls.
#include "cti/internal/csta_standins.h"

#include "cti/csta_neighbours.h"

namespace vantrel {

std::vector<std::string> csta_standin_calls;
bool csta_standin_recording = false;

namespace {

str record_c2d(char const* name, int account, str const& source, str const& destination) {
  if (!csta_standin_recording) return str();
  csta_standin_calls.push_back(std::string(name) + "|" + std::to_string(account) + "|" +
                               std::string(source.view()) + "|" + std::string(destination.view()));
  return str();
}

}  // namespace

str csta_standin_start_c2d_call(int account, str const& source, str const& destination) {
  return record_c2d("start_c2d_call", account, source, destination);
}

str csta_standin_start_c2d2_call(int account, str const& source, str const& destination) {
  return record_c2d("start_c2d2_call", account, source, destination);
}

hook_set<csta_group_hooks> csta_group_hook({
    .start_c2d_call = csta_standin_start_c2d_call,
    .start_c2d2_call = csta_standin_start_c2d2_call,
});

}  // namespace vantrel
