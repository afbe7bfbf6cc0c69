#include "output/registry.h"

#include "output/combined/combined_layout.h"
#include "output/containers/container_layout.h"
#include "output/per_subvolume/per_subvolume_layout.h"

namespace ruvo {

namespace {

// A layout number with no files: the index file is still written.
const OutputLayout kIndexOnlyLayout = {"index_only", 2, nullptr, nullptr, nullptr, nullptr, true};

}  // namespace

const OutputLayout& select_layout(int8_t file_type) {
    switch (file_type) {
        case 0:
            return kPerSubvolumeLayout;
        case 1:
            return kContainerLayout;
        case 2:
            return kCombinedLayout;
        default:
            return kIndexOnlyLayout;
    }
}

}  // namespace ruvo
