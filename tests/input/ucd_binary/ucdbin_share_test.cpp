// UCD binary readers in shares: the geometry and the step values of every
// process's ranges, put together in rank order, against the whole read, for
// process counts up to above the node count; the flags that mark a share not
// usable; no arrays made for counts the file cannot hold.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "input/ucd_binary/ucdbin_data.h"
#include "input/ucd_binary/ucdbin_fixture.h"
#include "input/ucd_binary/ucdbin_geom.h"
#include "core/log.h"
#include "decompose/nodesearch.h"
#include "model/mesh_share.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::LogCapture;
using test::TempDir;
using test::UcdFileDef;
using test::UcdListing;

constexpr float kN = -1.0e8f;  // null value of listed data types

// Process counts: one, a few, as many as the elements, and above the node count.
const std::vector<int> kProcessCounts = {1, 2, 3, 5, 25};

// A column of five hexahedra along z: 24 nodes, 4 per layer (x fastest,
// then y), element ids 1 to 5. Node components p (scalar) and v (2-vector),
// element components heat (scalar) and flux (2-vector).
UcdFileDef column_file(bool framed, int32_t desc_type, int32_t node_dt, int32_t elem_dt) {
    UcdFileDef s;
    s.framed = framed;
    s.desc_type = desc_type;
    s.title = "hexahedra column";
    for (int k = 0; k <= 5; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                s.coords.push_back({0.5f * static_cast<float>(i), 1.5f * static_cast<float>(j), -0.25f * static_cast<float>(k)});
    for (int e = 0; e < 5; ++e) {
        s.materials.push_back(10 + e % 2);
        s.elem_types.push_back(7);
        for (const int layer : {e, e + 1})
            for (const int corner : {1, 2, 4, 3}) s.connections.push_back(4 * layer + corner);
    }
    s.node.datatype = node_dt;
    s.node.components = {{"p", "Pa", 1, 0, 0.0f}, {"v", "m/s", 2, 1, -7.0f}};
    for (int n = 0; n < 24; ++n)
        s.node.rows.push_back({static_cast<float>(n), 10.0f + static_cast<float>(n), 100.0f + static_cast<float>(n)});
    s.node.listings = {UcdListing{{24, 3, 17}, {{1.0f}, {2.0f}, {3.0f}}}, UcdListing{{1, 12}, {{4, 5}, {6, 7}}}};
    s.elem.datatype = elem_dt;
    s.elem.components = {{"heat", "W", 1, 1, -1.0f}, {"flux", "W/m2", 2, 0, 0.0f}};
    for (int e = 0; e < 5; ++e)
        s.elem.rows.push_back({0.5f + static_cast<float>(e), 20.0f + static_cast<float>(e), 200.0f + static_cast<float>(e)});
    s.elem.listings = {UcdListing{{5, 2}, {{8.0f}, {9.0f}}}, UcdListing{{3}, {{1.5f, 2.5f}}}};
    return s;
}

// The element value table a step of column_file carries: heat, flux0, flux1
// per element.
std::vector<float> column_elem_table(int32_t elem_dt) {
    if (elem_dt <= 2)
        return {0.5f, 20, 200, 1.5f, 21, 201, 2.5f, 22, 202, 3.5f, 23, 203, 4.5f, 24, 204};
    return {kN, kN, kN, 9, kN, kN, kN, 1.5f, 2.5f, kN, kN, kN, 8, kN, kN};
}

// A data set directory with step files s_%05d.bin.
class ShareEnv {
public:
    std::string path(int32_t step) const { return dir.path() + string_printf("/s_%05d.bin", step); }
    void put(int32_t step, const UcdFileDef& def) const { test::write_bytes(path(step), test::make_ucdbin(def).bytes); }
    void put(int32_t step, const std::vector<unsigned char>& bytes) const { test::write_bytes(path(step), bytes); }
    void configure(State& st) const {
        st.Fparam.in_dir = dir.path();
        st.Fparam.in_prefix = "s_";
        st.Fparam.in_suffix = ".bin";
        st.Fparam.start_step = 1;
        st.Fparam.end_step = 2;
    }
    // The geometry share of process `mype` of `numpe`.
    int read_share(State& st, MeshShare& share, int numpe, int mype) const {
        configure(st);
        st.numpe = numpe;
        st.mype = mype;
        return read_ucdbin_geom_share(st, share);
    }

    LogCapture logs;
    TempDir dir;
};

// The shares of a process count put together in rank order.
struct Joined {
    std::vector<float> coords;
    std::vector<int32_t> materials, elem_ids, connections;
    void add(const MeshShare& s) {
        coords.insert(coords.end(), s.coords.begin(), s.coords.end());
        materials.insert(materials.end(), s.materials.begin(), s.materials.end());
        elem_ids.insert(elem_ids.end(), s.elem_ids.begin(), s.elem_ids.end());
        connections.insert(connections.end(), s.connections.begin(), s.connections.end());
    }
};

using GeomLayout = std::tuple<bool, int32_t>;  // framed, desc_type

class UcdGeomShares : public ::testing::TestWithParam<GeomLayout> {};

TEST_P(UcdGeomShares, PutTogetherTheyAreTheWholeMesh) {
    const auto [framed, desc] = GetParam();
    ShareEnv env;
    env.put(1, column_file(framed, desc, 1, 2));
    State whole;
    env.configure(whole);
    ASSERT_EQ(read_ucdbin_geom(whole), 0) << env.logs.err();

    for (const int numpe : kProcessCounts) {
        SCOPED_TRACE("processes " + std::to_string(numpe));
        Joined joined;
        for (int mype = 0; mype < numpe; ++mype) {
            State st;
            MeshShare share;
            ASSERT_EQ(env.read_share(st, share, numpe, mype), 0) << env.logs.err();
            EXPECT_TRUE(share.node_ids_are_positions && share.elem_ids_are_positions && share.connections_in_range);
            const ShareRange nodes = share_range(24, mype, numpe), elems = share_range(5, mype, numpe);
            EXPECT_EQ(std::make_pair(share.nodes.first, share.nodes.end), std::make_pair(nodes.first, nodes.end));
            EXPECT_EQ(std::make_pair(share.elems.first, share.elems.end), std::make_pair(elems.first, elems.end));
            joined.add(share);

            EXPECT_EQ(st.m_headfoot, whole.m_headfoot);
            EXPECT_EQ(st.m_nnodes, 24);
            EXPECT_EQ(st.m_nelements, 5);
            EXPECT_EQ(st.m_connectsize, whole.m_connectsize);
            EXPECT_EQ(st.m_element_type, 7);
            EXPECT_EQ(st.m_elemcoms, 8);
            EXPECT_EQ(st.m_elemtype_count, whole.m_elemtype_count);
            EXPECT_EQ(st.Fparam.mult_element_type, 0);
            EXPECT_EQ(st.m_nnodekinds, 3);
            EXPECT_EQ(st.m_nelemkinds, 3);
            EXPECT_EQ(st.m_name, whole.m_name);
            EXPECT_EQ(st.m_unit, whole.m_unit);
            EXPECT_EQ(st.m_veclen, whole.m_veclen);
            EXPECT_EQ(st.m_nullflag, whole.m_nullflag);
            EXPECT_EQ(st.m_nulldata, whole.m_nulldata);
        }
        EXPECT_EQ(joined.coords, whole.m_coords);
        EXPECT_EQ(joined.materials, whole.m_materials);
        EXPECT_EQ(joined.elem_ids, whole.m_elementids);
        EXPECT_EQ(joined.connections, whole.m_connections);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, UcdGeomShares, ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2)));

// A mesh the shares must not be used for: the flags of each share of three
// processes (nodes 0-7, 8-15, 16-23; elements 0, 1-2, 3-4), and every read
// succeeds so that the whole read can take over.
struct FlagCase {
    const char* name;
    void (*change)(UcdFileDef&);
    std::vector<std::array<bool, 3>> flags;  // per process: node ids, element ids, node numbers
    // The whole read refuses the file, and every share read with it.
    const char* refusal = nullptr;
};

const FlagCase kFlagCases[] = {
    {"node id other than its position",
     [](UcdFileDef& s) {
         for (int32_t n = 1; n <= 24; ++n) s.node_ids.push_back(n == 10 ? 100 : n);
     },
     {{true, true, true}, {false, true, true}, {true, true, true}}},
    {"element id other than its position", [](UcdFileDef& s) { s.elem_ids = {1, 2, 30, 4, 5}; },
     {{true, true, true}, {true, false, true}, {true, true, true}}},
    {"node number above the node count", [](UcdFileDef& s) { s.connections[35] = 25; },
     {{true, true, true}, {true, true, true}, {true, true, false}}},
    {"node number 0", [](UcdFileDef& s) { s.connections[0] = 0; },
     {{true, true, false}, {true, true, true}, {true, true, true}}},
    // The first process's elements are hexahedra like the first element,
    // the last range holds the tetrahedron: every share places its
    // connectivity by the types before it and stays usable.
    {"mixed element types",
     [](UcdFileDef& s) {
         s.elem_types.back() = 4;
         s.connections.resize(36);
     },
     {{true, true, true}, {true, true, true}, {true, true, true}}},
    {"mixed element types, the first of another type",
     [](UcdFileDef& s) {
         s.elem_types.front() = 4;
         s.connections.erase(s.connections.begin() + 4, s.connections.begin() + 8);
     },
     {{true, true, true}, {true, true, true}, {true, true, true}}},
    {"unknown element type after the first", [](UcdFileDef& s) { s.elem_types[2] = 8; }, {}, "Unkown element type : 8"},
};

class UcdShareFlags : public ::testing::TestWithParam<bool> {};

TEST_P(UcdShareFlags, MarkWhatTheWholeReadTreatsOtherwise) {
    const bool framed = GetParam();
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.name);
        ShareEnv env;
        UcdFileDef def = column_file(framed, 1, 1, 2);
        c.change(def);
        env.put(1, def);
        for (int mype = 0; mype < 3; ++mype) {
            State st;
            MeshShare share;
            if (c.refusal != nullptr) {
                EXPECT_EQ(env.read_share(st, share, 3, mype), 255) << "process " << mype;
                EXPECT_NE(env.logs.err().find(c.refusal), std::string::npos) << env.logs.err();
                continue;
            }
            ASSERT_EQ(env.read_share(st, share, 3, mype), 0) << env.logs.err();
            EXPECT_EQ((std::array<bool, 3>{share.node_ids_are_positions, share.elem_ids_are_positions, share.connections_in_range}),
                      c.flags[static_cast<std::size_t>(mype)])
                << "process " << mype;
        }
        if (c.refusal == nullptr) {
            EXPECT_EQ(env.logs.err(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Framing, UcdShareFlags, ::testing::Bool());

// Counts that the file cannot hold fail the read at the end of the file
// before any array is made for them.
TEST(UcdGeomShares, MakeNoArraysForCountsBeyondTheFile) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        // The entries made for the count the file cannot hold.
        std::size_t (*made)(const MeshShare&);
    };
    test::UcdFileBytes claimed = test::make_ucdbin(column_file(false, 1, 1, 2));
    claimed.set_i32("nelements", INT32_MAX);
    // Element records for 100000 hexahedra without their connectivity.
    UcdFileDef cut = column_file(false, 1, 1, 2);
    cut.elem_types.assign(100000, 7);
    cut.connections.clear();
    const Case cases[] = {
        {"element count beyond the file", claimed.bytes,
         [](const MeshShare& s) { return s.elem_ids.capacity() + s.materials.capacity(); }},
        {"connectivity beyond the file", test::make_ucdbin(cut).bytes,
         [](const MeshShare& s) { return s.connections.capacity(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareEnv env;
        env.put(1, c.bytes);
        State st;
        MeshShare share;
        EXPECT_EQ(env.read_share(st, share, 1024, 0), 255);
        EXPECT_NE(env.logs.err().find("unexpected end of file"), std::string::npos) << env.logs.err();
        EXPECT_EQ(c.made(share), 0u);
    }
}

using StepLayout = std::tuple<bool, bool, std::pair<int32_t, int32_t>>;  // framed, complete, node dt, elem dt

class UcdStepShares : public ::testing::TestWithParam<StepLayout> {};

TEST_P(UcdStepShares, PutTogetherTheyAreTheWholeStep) {
    const auto [framed, complete, types] = GetParam();
    const auto [node_dt, elem_dt] = types;
    ShareEnv env;
    // A complete step file is told from the geometry file's size.
    env.put(1, column_file(framed, 1, node_dt, elem_dt));
    UcdFileDef step = column_file(framed, 1, node_dt, elem_dt);
    step.geometry = complete;
    step.step_no = 2;
    env.put(2, step);

    // The whole read, with what the driver prepares before the first step.
    State whole;
    env.configure(whole);
    ASSERT_EQ(read_ucdbin_geom(whole), 0) << env.logs.err();
    whole.m_nsteps = 2;
    const auto nk = static_cast<std::size_t>(whole.m_nkinds);
    whole.m_values.assign(24 * nk, 0.0f);
    whole.m_value_min.assign(2 * nk, 0.0f);
    whole.m_value_max.assign(2 * nk, 0.0f);
    whole.mt_nullflag.assign(2 * nk, 0);
    whole.mt_nulldata.assign(2 * nk, 0.0f);
    whole.m_nelem_in_node.assign(24, 0);
    whole.m_elem_in_node_addr.assign(24, 0);
    ASSERT_EQ(set_element_in_node(whole), 0);
    ASSERT_EQ(read_ucdbin_data(whole, 2), 0) << env.logs.err();
    std::vector<float> node_columns;
    for (std::size_t n = 0; n < 24; ++n)
        node_columns.insert(node_columns.end(), whole.m_values.begin() + static_cast<std::ptrdiff_t>(n * nk),
                            whole.m_values.begin() + static_cast<std::ptrdiff_t>(n * nk + 3));

    for (const int numpe : kProcessCounts) {
        SCOPED_TRACE("processes " + std::to_string(numpe));
        std::vector<float> node_values, elem_values;
        for (int mype = 0; mype < numpe; ++mype) {
            State st;
            MeshShare mesh;
            ASSERT_EQ(env.read_share(st, mesh, numpe, mype), 0) << env.logs.err();
            st.m_space.active = true;
            st.m_space.nnodes = st.m_space.file_nodes = st.m_nnodes;
            st.m_space.nelements = st.m_space.file_elements = st.m_nelements;
            st.m_space.file_connections = mesh.mesh_connections;
            StepShare share;
            ASSERT_EQ(read_ucdbin_data(st, 2, &share), 0) << env.logs.err();
            EXPECT_EQ(share.node_values.size(), 3 * static_cast<std::size_t>(share_range(24, mype, numpe).count()));
            EXPECT_EQ(share.elem_values.size(), 3 * static_cast<std::size_t>(share_range(5, mype, numpe).count()));
            node_values.insert(node_values.end(), share.node_values.begin(), share.node_values.end());
            elem_values.insert(elem_values.end(), share.elem_values.begin(), share.elem_values.end());
            EXPECT_EQ(st.m_name, whole.m_name);
            EXPECT_EQ(st.m_nullflag, whole.m_nullflag);
            EXPECT_EQ(st.m_nulldata, whole.m_nulldata);
        }
        EXPECT_EQ(node_values, node_columns);
        EXPECT_EQ(elem_values, column_elem_table(elem_dt));
    }
    EXPECT_EQ(env.logs.err(), "");
}

// Every data type in both sections: dense node values with dense element
// values of the other layout, listed ones likewise.
INSTANTIATE_TEST_SUITE_P(Layouts, UcdStepShares,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values(std::make_pair(1, 2), std::make_pair(2, 1),
                                                              std::make_pair(3, 4), std::make_pair(4, 3))));

}  // namespace
}  // namespace ruvo
