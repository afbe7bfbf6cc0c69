// Node values shared by the UCD readers: element values carried onto nodes and
// the value ranges of a step.
#include "input/node_values.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/parallel.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Starting values of the range of a kind whose values may be null.
constexpr float kRangeStart = 3.4028235e38f;

}  // namespace

// Every element kind of a node is the mean of its elements' values, summed
// in double precision in the order of the node's element list and rounded
// once; values equal to the null value of a flagged kind are left out.
void average_element_values(State& st, const std::vector<float>& table) {
    const int64_t nnodes = st.m_nnodes;
    const int64_t ne = st.m_nelements;
    const int64_t kinds = st.m_nelemkinds;
    const int64_t nkinds = st.m_nkinds;
    const int64_t base = st.m_nnodekinds;
    const auto uz = [](int64_t v) { return static_cast<std::size_t>(v); };
    const bool lists = st.m_nelem_in_node.size() >= uz(nnodes) && st.m_elem_in_node_addr.size() >= uz(nnodes);
    const auto list_len = static_cast<int64_t>(st.m_elem_in_node.size());
    std::vector<double> sum(uz(kinds));
    std::vector<int64_t> count(uz(kinds));
    std::vector<char> skip_null(uz(kinds));
    std::vector<float> null_value(uz(kinds));
    for (int64_t k = 0; k < kinds; ++k) {
        skip_null[uz(k)] = st.m_nullflag[uz(base + k)] != 0;
        null_value[uz(k)] = st.m_nulldata[uz(base + k)];
    }
    for (int64_t i = 0; i < nnodes; ++i) {
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(count.begin(), count.end(), 0);
        const int64_t addr = lists ? st.m_elem_in_node_addr[uz(i)] : 0;
        const int64_t len = lists ? st.m_nelem_in_node[uz(i)] : 0;
        if (addr >= 0 && len > 0 && addr <= list_len - len) {
            for (int64_t j = addr; j < addr + len; ++j) {
                const int64_t e = int64_t{st.m_elem_in_node[uz(j)]} - 1;
                if (e < 0 || e >= ne) continue;
                const float* row = table.data() + e * kinds;
                for (int64_t k = 0; k < kinds; ++k) {
                    const float v = row[k];
                    if (skip_null[uz(k)] && v == null_value[uz(k)]) continue;
                    sum[uz(k)] += static_cast<double>(v);
                    ++count[uz(k)];
                }
            }
        }
        float* out = st.m_values.data() + i * nkinds + base;
        for (int64_t k = 0; k < kinds; ++k) {
            const int64_t c = count[uz(k)];
            out[k] = c > 0 ? static_cast<float>(sum[uz(k)] / static_cast<double>(c)) : null_value[uz(k)];
        }
    }
}

void record_step_ranges(State& st, int step) {
    const int64_t nkinds = st.m_nkinds;
    const int64_t nnodes = st.m_nnodes;
    const int64_t first = (int64_t{step} - st.Fparam.start_step) * nkinds;
    const auto uz = [](int64_t v) { return static_cast<std::size_t>(v); };
    if (nkinds <= 0 || first < 0) return;
    for (const std::size_t size : {st.m_value_min.size(), st.m_value_max.size(), st.mt_nullflag.size(),
                                   st.mt_nulldata.size()})
        if (size < uz(first + nkinds)) return;

    std::vector<float> lo(uz(nkinds), kRangeStart), hi(uz(nkinds), -kRangeStart);
    const float* values = st.m_values.data();
    const int32_t* flag = st.m_nullflag.data();
    const float* null_value = st.m_nulldata.data();
    // Kinds without null values start from node 0's value.
    if (nnodes > 0)
        for (int64_t k = 0; k < nkinds; ++k)
            if (flag[k] == 0) lo[uz(k)] = hi[uz(k)] = values[k];
    // Ranges of consecutive node pieces, each from -inf / +inf, folded in
    // the node order with the same comparisons: a piece's bound replaces the
    // running one exactly when its first value that would have replaced it
    // one by one does, so the bounds are those of one pass.
    const int64_t pieces = run_parallel() && nnodes >= 65536 ? std::min<int64_t>(nnodes / 16384, 256) : 1;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<float> piece_lo(uz(pieces * nkinds), kInf), piece_hi(uz(pieces * nkinds), -kInf);
#pragma omp parallel for schedule(static) if (pieces > 1)
    for (int64_t p = 0; p < pieces; ++p) {
        float* plo = piece_lo.data() + p * nkinds;
        float* phi = piece_hi.data() + p * nkinds;
        const int64_t end = nnodes * (p + 1) / pieces;
        for (int64_t i = nnodes * p / pieces; i < end; ++i) {
            const float* row = values + i * nkinds;
            for (int64_t k = 0; k < nkinds; ++k) {
                const float v = row[k];
                if (flag[k] != 0 && v == null_value[k]) continue;
                if (v > phi[k]) phi[k] = v;
                if (v < plo[k]) plo[k] = v;
            }
        }
    }
    for (int64_t p = 0; p < pieces; ++p) {
        for (int64_t k = 0; k < nkinds; ++k) {
            const float h = piece_hi[uz(p * nkinds + k)];
            const float l = piece_lo[uz(p * nkinds + k)];
            if (h > hi[uz(k)]) hi[uz(k)] = h;
            if (l < lo[uz(k)]) lo[uz(k)] = l;
        }
    }
    for (int64_t k = 0; k < nkinds; ++k) {
        st.m_value_min[uz(first + k)] = lo[uz(k)];
        st.m_value_max[uz(first + k)] = hi[uz(k)];
        st.mt_nullflag[uz(first + k)] = flag[k];
        st.mt_nulldata[uz(first + k)] = null_value[k];
    }
}

}  // namespace ruvo
