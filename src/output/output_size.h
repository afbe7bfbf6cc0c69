// What a conversion will write, known once the sub-volumes are collected,
// and the check that it fits into the output directory's file system before
// the first output file is created.
#pragma once

#include <cstdint>
#include <string>

namespace ruvo {

struct State;

struct OutputTotals {
    int64_t files = 0;
    // Bytes of all files, and the same with every file rounded up to whole
    // blocks of the file system (what they take on disk).
    int64_t bytes = 0;
    int64_t allocated = 0;
};

// Files and bytes the layout of st.Fparam.file_type writes for the state
// after the collection: geometry, the values of every step, the KVSML
// documents and the index file. block_size rounds `allocated` (0: none).
// For a block of a multi-block data set: what this block's pass writes.
OutputTotals planned_output(const State& st, int64_t block_size);

// Free room of a file system: inodes (-1 when it has no limit), bytes and
// the block size.
struct FreeSpace {
    int64_t files = -1;
    int64_t bytes = 0;
    int64_t block_size = 0;
};

// How the free room of a directory is found; false when it can not be.
using FreeSpaceProbe = bool (*)(const std::string& dir, FreeSpace& out);
// Replaces the probe (the default asks statvfs); returns the previous one.
FreeSpaceProbe set_free_space_probe(FreeSpaceProbe probe);

// Logs "output will hold N files and B bytes." and compares the output with
// the free room of out_dir. 0 when it fits or the room is unknown; 255 with
// the error record when it does not.
int check_output_room(State& st);

}  // namespace ruvo
