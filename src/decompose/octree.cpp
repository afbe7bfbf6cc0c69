#include "decompose/octree.h"

#include <new>

#include "model/report.h"

namespace ruvo {

namespace {

// Which half of the parent box child k takes on each axis (1 = upper). The
// upper layer runs in the opposite direction of the lower one: child 4 lies
// above child 3, 5 above 2, 6 above 1 and 7 above 0.
constexpr std::array<int, 8> kUpperX = {0, 1, 1, 0, 0, 1, 1, 0};
constexpr std::array<int, 8> kUpperY = {0, 0, 1, 1, 1, 1, 0, 0};
constexpr std::array<int, 8> kUpperZ = {0, 0, 0, 0, 1, 1, 1, 1};

}  // namespace

int32_t octree_node_count(int32_t n_layer) {
    int64_t size = 1;
    int64_t a = 1;
    for (int32_t i = 0; i < n_layer; ++i) {
        a *= 8;
        size += a;
    }
    return static_cast<int32_t>(size);
}

int create_tree_struct(State& st, int32_t n_layer, const std::array<float, 3>& min, const std::array<float, 3>& max,
                       int32_t& size_out, std::vector<tree_struct>& tree_out) {
    if (n_layer < 0 || n_layer > kMaxLayer) {
        size_out = 0;
        std::vector<tree_struct>().swap(tree_out);
        log_message(st, 0, "invalid n_layer : %d\n", n_layer);
        return 255;
    }
    const int32_t size = octree_node_count(n_layer);
    size_out = size;

    // Release any earlier tree first so that two trees never coexist.
    std::vector<tree_struct>().swap(tree_out);
    try {
        tree_out.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        std::vector<tree_struct>().swap(tree_out);
        log_message(st, 0, "can not allocate memory(tree).\n");
        return 255;
    }

    tree_struct& root = tree_out[0];
    root.parent = -1;
    root.max = max;
    root.min = min;
    root.nchild = 0;

    // Nodes are created in index order, so the breadth-first queue is simply
    // the sequence of node indices: split node 0, 1, 2, ... until every node
    // of the deepest level exists.
    int32_t next = 1;
    for (int32_t q = 0; next < size; ++q) {
        tree_struct& parent = tree_out[static_cast<std::size_t>(q)];
        parent.nchild = 8;
        std::array<float, 3> mid{};
        for (int a = 0; a < 3; ++a) mid[a] = mid_plane(parent.min[a], parent.max[a]);
        for (int k = 0; k < 8; ++k) {
            tree_struct& child = tree_out[static_cast<std::size_t>(next)];
            parent.child[k] = next;
            child.parent = q;
            const int upper[3] = {kUpperX[k], kUpperY[k], kUpperZ[k]};
            for (int a = 0; a < 3; ++a) {
                child.min[a] = upper[a] ? mid[a] : parent.min[a];
                child.max[a] = upper[a] ? parent.max[a] : mid[a];
            }
            child.nchild = 0;
            ++next;
        }
    }
    return 0;
}

}  // namespace ruvo
