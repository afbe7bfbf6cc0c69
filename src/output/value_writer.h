// Sub-volume value files.
#pragma once

#include <cstdint>
#include <vector>

#include "core/file_io.h"

namespace ruvo {

struct State;

// A sub-volume's value block gathered ahead of the writing on another
// thread. `ready` only when the gathering succeeded; otherwise the writer
// gathers the block itself, so that any message is the serial one, in the
// serial place.
struct ValueBlock {
    std::vector<float> data;
    bool ready = false;
};

// The value blocks of a window of consecutive sub-volumes, gathered on all
// threads while the writers go through the sub-volumes in order. kFile
// blocks are those write_values writes (host order), kPlanar those set_value
// fills (every kind's plane, file order).
class ValueBlocks {
public:
    enum class Form { kFile, kPlanar };
    explicit ValueBlocks(Form form) : form_(form) {}

    // The prepared block of sub-volume v, whose nodes start at node_offset;
    // gathers the next window when v is past the current one. nullptr when
    // the passes run on one thread or the data set has several blocks.
    const ValueBlock* at(State& st, int32_t v, int64_t node_offset);

private:
    Form form_;
    int32_t first_ = 0;
    int32_t end_ = 0;
    std::vector<ValueBlock> blocks_;
};

// The block of `count` nodes from node_offset in the given form, gathered
// without the shared buffers (safe on any thread); true, with b.ready, when
// it is exactly the block the writers would gather. Data sets of one block.
bool gather_value_block(State& st, ValueBlocks::Form form, int32_t count, int64_t node_offset, ValueBlock& b);

// `prepared`, when given, is this sub-volume's block from ValueBlocks (kFile).
int write_values(State& st, File& file, int32_t nkinds, int32_t component, int32_t count, int64_t node_offset,
                 const ValueBlock* prepared = nullptr);

// With component negative, the single kind column q of count nodes (one
// float per node); with a component selected, the per-node block of
// write_values (q unused).
int write_value_column(State& st, File& file, int32_t nkinds, int32_t component, int32_t count, int64_t node_offset,
                       int32_t q);

// Layout 0: the value file of a sub-volume and step; for data sets of several
// blocks built from per-column files that grow block by block.
int write_kvsml_value(State& st, int32_t step, int32_t s1, int32_t nvolumes, int32_t nodes, int64_t node_offset,
                      const ValueBlock* prepared = nullptr);

int write_value_per_vol(State& st, int32_t f, int32_t nodes, int64_t node_offset);

// The bytes of one step's values of a sub-volume of `nodes` nodes.
int64_t value_block_bytes(const State& st, int32_t nodes);

// The values of sub-volumes first..last (the range of container file f)
// appended to that file (written from byte `position` on, when it is not
// negative), opened once for the range: the same bytes as
// write_value_per_vol for each of them in turn. node_offset is the node offset
// of sub-volume first and is advanced past sub-volume last.
int write_value_per_file(State& st, int32_t f, int32_t first, int32_t last, int64_t& node_offset,
                         ValueBlocks* prepared = nullptr, int64_t position = -1);

// The same with the blocks gathered into `own` (a task's buffer, see
// ordered_tasks.h; kRunSerially when a block cannot be gathered so) or, for
// nullptr, by write_values.
int write_value_per_file(State& st, int32_t f, int32_t first, int32_t last, int64_t& node_offset, ValueBlock* own,
                         int64_t position = -1);

int set_value(State& st, int32_t nodes, int64_t node_offset);

// Values per node in a value file of layouts 0 and 1: m_nkinds, or with a
// component selected the width of its columns (m_nkinds when the component
// number selects every column).
int32_t value_file_width(const State& st);

}  // namespace ruvo
