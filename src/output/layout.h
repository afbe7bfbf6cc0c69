// An output layout: which files the sub-volumes' geometry and values go to.
// The conversion phases call these in order; an entry left empty does
// nothing for that layout.
#pragma once

#include <cstdint>

namespace ruvo {

struct State;

struct OutputLayout {
    // Short name, for messages and tests.
    const char* name;
    // The layout word of the index file.
    int32_t index_code;
    // After the octree is built, before the elements are distributed:
    // settles what the layout needs to know of the sub-volumes.
    int (*plan)(State& st);
    // After the collection: offsets the layout needs for writing.
    int (*after_collection)(State& st);
    // Coordinates and connectivity of every sub-volume.
    int (*write_geometry)(State& st);
    // Values of every sub-volume for one step (m_values holds them).
    int (*write_step)(State& st, int32_t step);
    // Data sets of several blocks can be converted into the same
    // sub-volumes, block after block (m_nblocks > 1).
    bool multi_block = false;
    // When several processes write their parts of shared files in place
    // (m_parts_in_place): the first process creates the geometry files, and
    // each step's file after the step is read, at their full sizes before
    // any process writes.
    int (*create_geometry)(State& st) = nullptr;
    int (*create_step)(State& st, int32_t step) = nullptr;
};

}  // namespace ruvo
