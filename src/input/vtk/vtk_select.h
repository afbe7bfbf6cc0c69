// Selection of named things (blocks, arrays) by the lists of the parameter
// file. Independent of VTK, so that it is tested and fuzzed without it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ruvo {

// The positions in `available` of the names in `wanted`, in the order of
// `wanted` (a name listed twice is taken once, at its first place); every
// position in order when `wanted` is empty. false when a wanted name is not
// available, with `missing` set to the first such name.
bool select_by_name(const std::vector<std::string>& wanted, const std::vector<std::string>& available,
                    std::vector<std::size_t>& picked, std::string& missing);

// The names joined by ", " for messages; "none" when there are none.
std::string join_names(const std::vector<std::string>& names);

}  // namespace ruvo
