// Micro-benchmarks of the hot routines of a conversion, on a hexahedral block
// mesh built in memory (n^3 cells, jittered interior nodes, 4 value kinds):
// the octree leaf search, the distribution, the per-sub-volume collection,
// the connectivity translation of every sub-volume (set_geom) and the value
// block assembly (set_value, write_values). Arguments: cells per axis, depth.
//
//   build/ruvo_bench --benchmark_filter=Collection
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/file_io.h"
#include "model/state.h"
#include "output/geom_writer.h"
#include "output/value_writer.h"
#include "decompose/collect.h"
#include "decompose/distribution.h"
#include "decompose/octree.h"

namespace ruvo {
namespace {

// Mesh of n^3 hexahedra in the unit cube, nodes numbered i fastest.
void build_mesh(State& st, int n) {
    const int np = n + 1;
    st.m_nnodes = np * np * np;
    st.m_nelements = n * n * n;
    st.m_elemcoms = 8;
    st.m_element_type = 7;
    st.m_connectsize = 8 * st.m_nelements;
    st.m_elemtypes.assign(static_cast<std::size_t>(st.m_nelements), 7);
    st.m_coords.resize(3 * static_cast<std::size_t>(st.m_nnodes));
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> jitter(-0.25f / static_cast<float>(n), 0.25f / static_cast<float>(n));
    std::size_t p = 0;
    for (int k = 0; k < np; ++k)
        for (int j = 0; j < np; ++j)
            for (int i = 0; i < np; ++i, ++p) {
                const bool inner = i > 0 && i < n && j > 0 && j < n && k > 0 && k < n;
                const int idx[3] = {i, j, k};
                for (int a = 0; a < 3; ++a)
                    st.m_coords[3 * p + a] =
                        static_cast<float>(idx[a]) / static_cast<float>(n) + (inner ? jitter(gen) : 0.0f);
            }
    st.m_connections.clear();
    st.m_connections.reserve(static_cast<std::size_t>(st.m_connectsize));
    auto node = [&](int i, int j, int k) { return 1 + i + np * (j + np * k); };
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (int v : {node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                              node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)})
                    st.m_connections.push_back(v);
    st.m_min = {0.0f, 0.0f, 0.0f};
    st.m_max = {1.0f, 1.0f, 1.0f};
    st.m_nkinds = 4;
    st.m_values.resize(static_cast<std::size_t>(st.m_nnodes) * 4);
    for (std::size_t i = 0; i < st.m_values.size(); ++i) st.m_values[i] = static_cast<float>(i % 1000) * 0.5f;
}

// The octree as the driver sets it up for the mesh box.
int build_tree(State& st, int depth) {
    st.Fparam.n_layer = depth;
    st.m_nvolumes = 1 << (3 * depth);
    return create_tree_struct(st, depth, st.m_min, st.m_max, st.m_octree_size, st.m_octree);
}

// The collection of every sub-volume, as the geometry phase runs it.
int collect(State& st) {
    int64_t rank_nodes = 0, rank_elems = 0;
    return collect_subvolumes(st, rank_nodes, rank_elems);
}

// A mesh of n^3 cells distributed over the octree of the given depth and,
// with `collected`, with its sub-volume lists; built anew by every benchmark
// run, outside the timed loop. False (and the benchmark skipped) on failure.
bool prepare(benchmark::State& state, State& st, int n, int depth, bool collected) {
    build_mesh(st, n);
    const bool ok = build_tree(st, depth) == 0 && distribution_unstructure(st) == 0 && (!collected || collect(st) == 0);
    if (!ok) state.SkipWithError("mesh preparation failed");
    return ok;
}

void BM_LocateLeaf(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    State st;
    st.m_min = {0.0f, 0.0f, 0.0f};
    st.m_max = {1.0f, 1.0f, 1.0f};
    if (build_tree(st, depth) != 0) {
        state.SkipWithError("octree failed");
        return;
    }
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> pts(3 * 4096);
    for (float& c : pts) c = u(gen);
    for (auto _ : state) {
        int64_t sum = 0;
        for (std::size_t i = 0; i < pts.size(); i += 3)
            sum += locate_leaf(st.m_octree, depth, pts[i], pts[i + 1], pts[i + 2]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_LocateLeaf)->Arg(2)->Arg(4)->Arg(6);

void BM_Distribution(benchmark::State& state) {
    State st;
    if (!prepare(state, st, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false)) return;
    for (auto _ : state) benchmark::DoNotOptimize(distribution_unstructure(st));
    state.SetItemsProcessed(state.iterations() * st.m_nelements);
}
BENCHMARK(BM_Distribution)->Args({50, 3})->Args({50, 6})->Unit(benchmark::kMillisecond);

void BM_Collection(benchmark::State& state) {
    State st;
    if (!prepare(state, st, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false)) return;
    // The collection consumes the distribution's element lists, so each run
    // gets them anew, outside the timing.
    for (auto _ : state) {
        state.PauseTiming();
        const int distributed = distribution_unstructure(st);
        state.ResumeTiming();
        if (distributed != 0 || collect(st) != 0) {
            state.SkipWithError("collection failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * st.m_nelements);
}
BENCHMARK(BM_Collection)->Args({50, 2})->Args({50, 4})->Args({50, 6})->Unit(benchmark::kMillisecond);

// set_node_in_subvolume and set_geom of every sub-volume.
void BM_SetGeom(benchmark::State& state) {
    State st;
    if (!prepare(state, st, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true)) return;
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    for (auto _ : state) {
        int64_t node_offset = 0, elem_offset = 0;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            const auto vi = static_cast<std::size_t>(v);
            const int32_t nodes = st.m_nodes_per_subvolume[vi];
            const int32_t elems = st.m_elems_per_subvolume[vi];
            set_node_in_subvolume(st, nodes, node_offset);
            set_geom(st, first_leaf + v, nodes, elems, node_offset, elem_offset);
            benchmark::DoNotOptimize(st.m_subvolume_connect.data());
            node_offset += nodes;
            elem_offset += elems;
        }
    }
    state.SetItemsProcessed(state.iterations() * st.m_nelements);
}
BENCHMARK(BM_SetGeom)->Args({50, 2})->Args({50, 4})->Unit(benchmark::kMillisecond);

// set_value of every sub-volume (the layout-2 value block).
void BM_SetValue(benchmark::State& state) {
    State st;
    if (!prepare(state, st, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true)) return;
    for (auto _ : state) {
        int64_t node_offset = 0;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            const int32_t nodes = st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
            set_value(st, nodes, node_offset);
            benchmark::DoNotOptimize(st.m_subvolume_values.data());
            node_offset += nodes;
        }
    }
    state.SetItemsProcessed(state.iterations() * st.m_nnodes);
}
BENCHMARK(BM_SetValue)->Args({50, 2})->Args({50, 4})->Unit(benchmark::kMillisecond);

// write_values of every sub-volume into /dev/null (layouts 0 and 1).
void BM_WriteValues(benchmark::State& state) {
    State st;
    if (!prepare(state, st, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true)) return;
    File sink("/dev/null", "wb");
    for (auto _ : state) {
        int64_t node_offset = 0;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            const int32_t nodes = st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
            write_values(st, sink, st.m_nkinds, -1, nodes, node_offset);
            node_offset += nodes;
        }
    }
    state.SetItemsProcessed(state.iterations() * st.m_nnodes);
}
BENCHMARK(BM_WriteValues)->Args({50, 2})->Args({50, 4})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ruvo

BENCHMARK_MAIN();
