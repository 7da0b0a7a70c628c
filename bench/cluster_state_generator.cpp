/*
 * Builds synthetic cluster-state and node-stats JSON answers by plain string concatenation, with
 * no JSON library. generateClusterState first walks every shard copy. It fills per-node lists of
 * routing entries and one list of unassigned entries, then writes the nodes, index metadata and
 * routing_nodes sections from them. Node ids come from nodeId in both generators, so a stats
 * answer names the same nodes as a state answer with the same node count.
 */
#include "cluster_state_generator.h"

#include <vector>

// GCC 12 at -O3 warns about overlapping copies inside std::string concatenation that cannot
// happen (a known false positive of -Wrestrict).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace kvn::bench {

namespace {

std::string nodeId(int n)
{
    return "node-id-" + std::to_string(n) + "-Qx7";
}

// Assigned copies (node non-null) get an allocation_id of index*31+shard, so index 2 shard 1 gives
// "a63". Unassigned copies get a null node and a fixed unassigned_info block instead.
std::string routing(int index, int shard, bool primary, const std::string &state, const std::string *node)
{
    std::string text = R"({"state":")" + state + R"(","primary":)" + (primary ? "true" : "false") + R"(,"node":)"
        + (node ? "\"" + *node + "\"" : std::string("null")) + R"(,"relocating_node":null,"shard":)"
        + std::to_string(shard) + R"(,"index":"logs-app-)" + std::to_string(index) + "\"";
    if (node)
        text += R"(,"allocation_id":{"id":"a)" + std::to_string(index * 31 + shard) + "\"}";
    else
        text += R"(,"recovery_source":{"type":"PEER"},"unassigned_info":{"reason":"INDEX_CREATED","at":"2024-05-01T10:00:00.000Z","delayed":false,"allocation_status":"no_attempt"})";
    return text + "}";
}

} // namespace

std::string generateClusterState(int nodes, int indices, int shardsPerIndex, int unassignedEvery)
{
    // One comma-joined string of routing entries per node. nodes must be positive, because it is
    // used as a modulus below.
    std::vector<std::string> perNode(static_cast<std::size_t>(nodes));
    std::string unassigned;
    int copy = 0;
    for (int i = 0; i < indices; ++i) {
        for (int s = 0; s < shardsPerIndex; ++s) {
            // Primaries go round-robin over the nodes by their overall shard number. With 3 nodes
            // and 2 shards per index, index 1 shard 1 is shard number 3, so its primary lands on
            // node 0.
            const int primaryNode = (i * shardsPerIndex + s) % nodes;
            const std::string primaryId = nodeId(primaryNode);
            std::string &p = perNode[std::size_t(primaryNode)];
            p += (p.empty() ? "" : ",") + routing(i, s, true, "STARTED", &primaryId);
            // copy counts shards across all indices. So the replica of every unassignedEvery-th
            // shard goes to the unassigned list: with 4, that is shards 4, 8 and so on.
            // unassignedEvery must be positive.
            ++copy;
            if (copy % unassignedEvery == 0) {
                unassigned += (unassigned.empty() ? "" : ",") + routing(i, s, false, "UNASSIGNED", nullptr);
            } else {
                // The replica goes to the next node, wrapping around. With more than one node, it
                // never shares its primary's node.
                const int replicaNode = (primaryNode + 1) % nodes;
                const std::string replicaId = nodeId(replicaNode);
                std::string &r = perNode[std::size_t(replicaNode)];
                r += (r.empty() ? "" : ",") + routing(i, s, false, "STARTED", &replicaId);
            }
        }
    }
    std::string text = R"({"cluster_name":"bench","cluster_uuid":"u","version":1,"state_uuid":"s","master_node":")"
        + nodeId(0) + R"(","blocks":{},"nodes":{)";
    for (int n = 0; n < nodes; ++n) {
        // The last octet of the transport address is n % 250, so it stays within one byte.
        text += (n ? "," : "") + ("\"" + nodeId(n) + "\":") + R"({"name":"data-)" + std::to_string(n)
            + R"(","ephemeral_id":"e","transport_address":"10.0.0.)" + std::to_string(n % 250)
            + R"(:9300","attributes":{"xpack.installed":"true"},"roles":["data","ingest","master"]})";
    }
    text += R"(},"metadata":{"cluster_uuid":"u","indices":{)";
    for (int i = 0; i < indices; ++i) {
        text += (i ? "," : "") + ("\"logs-app-" + std::to_string(i) + "\":")
            + R"({"version":3,"state":"open","settings":{"index":{"number_of_shards":")" + std::to_string(shardsPerIndex)
            + R"(","number_of_replicas":"1","uuid":"x)" + std::to_string(i)
            + R"("}},"mappings":{"_doc":{"properties":{"message":{"type":"text"},"@timestamp":{"type":"date"}}}},"aliases":[]})";
    }
    // routing_table.indices is left empty. Routing appears only under routing_nodes, as the
    // unassigned array plus one array per node id.
    text += R"(}},"routing_table":{"indices":{}},"routing_nodes":{"unassigned":[)" + unassigned + R"(],"nodes":{)";
    for (int n = 0; n < nodes; ++n)
        text += (n ? "," : "") + ("\"" + nodeId(n) + "\":[") + perNode[std::size_t(n)] + "]";
    return text + "}}}";
}

std::string generateNodesStats(int nodes, int tick)
{
    std::string text = R"({"_nodes":{"total":)" + std::to_string(nodes) + R"(,"successful":)" + std::to_string(nodes)
        + R"(,"failed":0},"cluster_name":"bench","nodes":{)";
    for (int n = 0; n < nodes; ++n) {
        // v depends on node and tick, so successive ticks change every metric. For n=2 and tick=3,
        // v=53, giving cpu 53, mem 93, heap 73, threads 88 and query_total 302.
        const int v = (n * 7 + tick * 13) % 100;
        text += (n ? "," : "") + ("\"" + nodeId(n) + "\":") + R"({"timestamp":1700000000000,"name":"data-)"
            + std::to_string(n) + R"(","os":{"cpu":{"percent":)" + std::to_string(v)
            + R"(,"load_average":{"1m":1.5}},"mem":{"used_percent":)" + std::to_string((v + 40) % 100)
            + R"(,"free_in_bytes":123456789},"swap":{"free_in_bytes":)" + std::to_string(1000000 + v * 1000)
            + R"(}},"jvm":{"mem":{"heap_used_percent":)" + std::to_string((v + 20) % 100)
            + R"(,"heap_used_in_bytes":)" + std::to_string(500000000 + v)
            + R"(},"threads":{"count":)" + std::to_string(80 + v % 9)
            + R"(}},"indices":{"docs":{"count":123456},"search":{"query_total":)" + std::to_string(tick * 100 + n)
            + "}}}";
    }
    return text + "}}";
}

} // namespace kvn::bench
