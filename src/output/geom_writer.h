// Sub-volume geometry files.
#pragma once

#include <cstdint>
#include <vector>

namespace ruvo {

struct State;

// A sub-volume's coordinate and connection blocks (host order, 0-based local
// node indices) gathered ahead of the writing on another thread. `ready`
// only when they are exactly the blocks the writer would gather; otherwise
// the writer gathers them itself and reports as it always does.
struct GeomBlock {
    std::vector<float> coords;
    std::vector<int32_t> connect;
    bool ready = false;
    // Scratch of gather_geom_block: local index by node over the node range.
    std::vector<int32_t> local;
};

// The geometry blocks of a window of consecutive sub-volumes, gathered on
// all threads while the writers go through the sub-volumes in order. Only
// meshes of one element type are gathered ahead (their local numbers come
// from a search in the sorted node list instead of m_nodes_trans).
class GeomBlocks {
public:
    // The block of sub-volume v, whose nodes and elements start at the
    // offsets; gathers the next window when v is past the current one.
    // nullptr when the passes run on one thread or the mesh is not gathered
    // ahead.
    GeomBlock* at(State& st, int32_t v, int64_t node_offset, int64_t elem_offset);

private:
    int32_t first_ = 0;
    int32_t end_ = 0;
    std::vector<GeomBlock> blocks_;
    std::vector<std::vector<int32_t>> tables_;  // the gathering's scratch, one per thread
};

// The blocks of one sub-volume of a single-type mesh of one block, gathered
// without the shared arrays of the serial path (safe on any thread): true,
// with b.ready, when they are exactly the blocks write_geom would gather.
bool gather_geom_block(State& st, int32_t nodes, int32_t elems, int64_t node_offset, int64_t elem_offset,
                       GeomBlock& b);

// `prepared`, when given, is this sub-volume's block from GeomBlocks.
int write_geom(State& st, int32_t s1, int32_t nvolumes, int32_t t, int32_t elems, int32_t nodes, int64_t node_offset,
               int64_t elem_offset, const GeomBlock* prepared = nullptr);

int set_geom(State& st, int32_t t, int32_t nodes, int32_t elems, int64_t node_offset, int64_t elem_offset);

}  // namespace ruvo
