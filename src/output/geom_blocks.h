// One sub-volume's connection and coordinate blocks written into open files,
// for the layouts that gather many sub-volumes into one file.
#pragma once

#include <cstdint>

namespace ruvo {

struct State;
class File;
class GeomBlocks;
struct GeomBlock;

enum class BlockOrder { kCoordinatesFirst, kConnectionsFirst };

// Numbers sub-volume v's nodes locally, fills its blocks and appends them,
// coordinates to coord_file and connections to conn_file (which may be the
// same file) in the given order. A sub-volume without nodes writes nothing.
// `prepared`, when given, gathers the blocks of the sub-volumes ahead.
int write_geom_blocks(State& st, int32_t v, int64_t node_offset, int64_t elem_offset, File& coord_file,
                      File& conn_file, BlockOrder order, GeomBlocks* prepared = nullptr);

// The same for a block gathered by gather_geom_block (ready) of a sub-volume
// with `nodes` nodes; the block is turned into file order.
int write_ready_geom_block(State& st, int32_t nodes, GeomBlock& block, File& coord_file, File& conn_file,
                           BlockOrder order);

// Releases the block buffers kept across the sub-volumes.
void release_geom_blocks(State& st);

}  // namespace ruvo
