// The attendant's group of its neighbours' services; no entry has a default.

#include "apps/attendant/neighbours.h"

namespace vantrel {

hook_set<attendant_neighbour_hooks> attendant_neighbour_hook;

}  // namespace vantrel
