#pragma once

#include <string>

namespace kvn::bench {

// A `_cluster/state` answer of a large cluster: `nodes` nodes, `indices` indices of
// `shardsPerIndex` primaries with one replica each, every `unassignedEvery`-th replica left
// unassigned, with index metadata. Deterministic.
std::string generateClusterState(int nodes, int indices, int shardsPerIndex, int unassignedEvery);

// A `_nodes/stats` answer for the same node ids with the usual metric members.
std::string generateNodesStats(int nodes, int tick);

} // namespace kvn::bench
