// How the sub-volumes of a conversion are divided among its processes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ruvo {

struct State;

// The sub-volumes from `first` up to (not including) `end`.
struct SubvolumeRange {
    int32_t first = 0;
    int32_t end = 0;
    bool operator==(const SubvolumeRange&) const = default;
};

// One contiguous range per process (size of them, in rank order) that
// together cover every sub-volume once: each boundary falls where the
// element count before it is nearest to its share of the total (the earlier
// boundary on a tie), so that a range holds about total/size elements.
// Ranges may be empty, when there are more processes than sub-volumes or one
// sub-volume outweighs several shares. Without elements the sub-volumes
// themselves are counted.
std::vector<SubvolumeRange> subvolume_ranges(std::span<const int32_t> elems, int size);

// True when this conversion's sub-volume files are divided among several
// processes by space: mpi_volume_div=1 and more than one process. The
// blocks of a multi-block data set keep the division of the first.
bool space_division(const State& st);

// True when, besides, every process converts every step (its own
// sub-volumes of it): the mesh is read in shares (each process holds only
// its own sub-volumes), or no step share is set and the conversion does not
// read split files of element types (each process wrote, and removes, those
// of its share of the steps).
bool steps_by_space(const State& st, bool reads_split_files);

}  // namespace ruvo
