// UCD binary variables reader: the four data types for node and element
// components, element averaging, null handling, value ranges, complete and
// variables-only step files, and every bad-input message.
#include "input/ucd_binary/ucdbin_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "input/ucd_binary/ucdbin_fixture.h"
#include "input/ucd_binary/ucdbin_geom.h"
#include "core/log.h"
#include "model/check_mesh.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::LogCapture;
using test::TempDir;
using test::UcdFileBytes;
using test::UcdFileDef;
using test::UcdListing;
using test::UcdSectionDef;

constexpr float kN = -1.0e8f;  // null value of listed data types
// Largest finite float. A range to which no value contributes is expected as min = kBig and max =
// -kBig, so min > max marks it as empty.
constexpr float kBig = 3.4028235e38f;

// Element lists per node: 1-based element numbers.
using Lists = std::vector<std::vector<int32_t>>;

// A data set directory with step files s_%05d.bin; steps 1 to 3 by default.
class DataEnv {
public:
    // Steps are inclusive at both ends, so the default 1 to 3 gives m_nsteps = 3. The prefix and
    // suffix set here must agree with the name that path() builds, or the reader looks for files
    // that put() never wrote.
    explicit DataEnv(int32_t start = 1, int32_t end = 3) {
        st.Fparam.in_dir = dir.path();
        st.Fparam.in_prefix = "s_";
        st.Fparam.in_suffix = ".bin";
        st.Fparam.start_step = start;
        st.Fparam.end_step = end;
        st.m_nsteps = end - start + 1;
    }
    // Step 2 gives "<dir>/s_00002.bin". The expected error texts are built from the same path, so
    // they follow the temporary directory.
    std::string path(int32_t step) const { return dir.path() + string_printf("/s_%05d.bin", step); }
    void put(int32_t step, const std::vector<unsigned char>& bytes) const { test::write_bytes(path(step), bytes); }
    // Serialises the definition and writes the bytes unchanged. Tests that damage a file call
    // make_ucdbin themselves, edit the result and use the overload above.
    void put(int32_t step, const UcdFileDef& def) const { put(step, test::make_ucdbin(def).bytes); }

    // Reads the geometry from the start step's file and prepares what the
    // driver provides before the first step: the value and range tables and
    // the element lists per node.
    bool load(const Lists& lists) {
        // The geometry has to come first because it supplies m_nnodes and m_nkinds, which size the
        // tables below. The start step's file must therefore be written before load() is called.
        if (read_ucdbin_geom(st) != 0) return false;
        // One row per node, one column per kind, where a vector component counts once per entry.
        // The seven-node mesh has 1 + 2 + 1 + 2 = 6 kinds and so 42 values.
        st.m_values.assign(static_cast<std::size_t>(st.m_nnodes) * st.m_nkinds, 0.0f);
        // One row per step, one column per kind: 3 steps of 6 kinds give 18 entries. Filling them
        // with zeros lets a test see whether a read touched the rows of other steps.
        const std::size_t table = static_cast<std::size_t>(st.m_nsteps) * st.m_nkinds;
        st.m_value_min.assign(table, 0.0f);
        st.m_value_max.assign(table, 0.0f);
        st.mt_nullflag.assign(table, 0);
        st.mt_nulldata.assign(table, 0.0f);
        st.m_nelem_in_node.clear();
        st.m_elem_in_node_addr.clear();
        st.m_elem_in_node.clear();
        // Flattens the lists into one array with a start and a count per node. The start is taken
        // before the insert, so it points at the node's own first entry. kMeshLists gives starts
        // 0, 1, 4, 6, 7, 10, 11 and counts 1, 3, 2, 1, 3, 1, 0; an empty list still gets an entry,
        // which keeps the arrays indexed by node.
        for (const auto& l : lists) {
            st.m_elem_in_node_addr.push_back(static_cast<int32_t>(st.m_elem_in_node.size()));
            st.m_nelem_in_node.push_back(static_cast<int32_t>(l.size()));
            st.m_elem_in_node.insert(st.m_elem_in_node.end(), l.begin(), l.end());
        }
        return true;
    }
    // Replaces the first "%s" with the step's path. A message without one, such as the unknown
    // data type text, comes back unchanged, so the failure tests can pass each message through
    // here.
    std::string with_path(const std::string& msg, int32_t step) const {
        std::string out = msg;
        const auto p = out.find("%s");
        if (p != std::string::npos) out.replace(p, 2, path(step));
        return out;
    }
    // The ranges and null settings of a step: min, max, flag, null value per kind.
    std::vector<std::array<float, 4>> ranges(int32_t step) const {
        std::vector<std::array<float, 4>> out;
        for (int32_t k = 0; k < st.m_nkinds; ++k) {
            // The tables start at start_step, not at step 0. With start 1 and 6 kinds, kind 3 of
            // step 2 is entry (2 - 1) * 6 + 3 = 9.
            const auto i = static_cast<std::size_t>((step - st.Fparam.start_step) * st.m_nkinds + k);
            out.push_back({st.m_value_min[i], st.m_value_max[i], static_cast<float>(st.mt_nullflag[i]),
                           st.mt_nulldata[i]});
        }
        return out;
    }

    // Members are constructed in this order and destroyed in reverse, so the log capture exists
    // before the state does and outlives it.
    LogCapture logs;
    TempDir dir;
    State st;
};

// Seven nodes in a 3 x 2 layout plus one apart (node 7, used by no element);
// quadrilaterals A (1 2 5 4) and B (2 3 6 5) and triangle C (2 3 5) with ids
// 10, 20, 30. Node components p (scalar) and v (2-vector), element components
// heat (scalar) and flux (2-vector). Data types 1 and 2 carry family "A"
// values, 3 and 4 family "B" values (listed, with nulls).
const Lists kMeshLists = {{1}, {1, 2, 3}, {2, 3}, {1}, {1, 2, 3}, {2}, {}};

// Builds a complete file; variables_only() drops the geometry from it. Both families describe the
// same components, but rows hold a value for each node or element while listings name just some of
// them. The numbers are tied to mesh_values() and mesh_ranges(), so a change here needs the
// matching change there.
UcdFileDef mesh_file(bool framed, int32_t node_dt, int32_t elem_dt) {
    UcdFileDef s;
    s.framed = framed;
    s.title = "step data";
    s.coords = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {5, 5, 5}};
    s.elem_ids = {10, 20, 30};
    s.elem_types = {3, 3, 2};
    s.connections = {1, 2, 5, 4, 2, 3, 6, 5, 2, 3, 5};

    UcdSectionDef& n = s.node;
    // Data types 1 and 2 share one definition, as do 3 and 4. The expected results depend on the
    // family alone, so two types of one family have to read to identical values.
    n.datatype = node_dt;
    if (node_dt <= 2) {
        // The last two entries of a component are its null flag and null value. For p the flag is
        // 0, so its 0.0 at node 1 is an ordinary value; for v the flag is 1, so each 99 is a null
        // of that one vector entry and its partner still counts.
        n.components = {{"p", "Pa", 1, 0, 0.0f}, {"v", "m/s", 2, 1, 99.0f}};
        n.rows = {{0.0f, 1, 2},    {1.5f, 99, 3}, {3.0f, -5, 6}, {4.5f, 4, 99},
                  {6.0f, 2, 2},    {7.5f, 0, 1},  {9.0f, 3, -2}};
    } else {
        n.components = {{"p", "Pa", 1}, {"v", "m/s", 2}};
        // Listed ids need not ascend or be unique. Node 2 appears twice for v, first with (1, 2)
        // and then with (5, 6), and the expected result keeps the later pair. No null flag or
        // value is given here: the expected ones are flag 1 and kN.
        n.listings = {UcdListing{{3, 1}, {{30}, {10}}}, UcdListing{{2, 7, 2}, {{1, 2}, {3, 4}, {5, 6}}}};
    }
    UcdSectionDef& e = s.elem;
    e.datatype = elem_dt;
    if (elem_dt <= 2) {
        // The -1 of heat is its null value, so triangle C has no heat. The flux components have
        // null flag 0 and no nulls.
        e.components = {{"heat", "W", 1, 1, -1.0f}, {"flux", "W/m2", 2, 0, 0.0f}};
        e.rows = {{1, 1, 10}, {2, 2, 20}, {-1, 4, 40}};
    } else {
        e.components = {{"heat", "W", 1}, {"flux", "W/m2", 2}};
        // C (id 30) is absent from the heat listing, which has to give the same means as its null
        // in the row form. Values go with ids and not with element order: for flux, (4, 40)
        // belongs to C although it stands first.
        e.listings = {UcdListing{{20, 10}, {{2}, {1}}}, UcdListing{{30, 10, 20}, {{4, 40}, {1, 10}, {2, 20}}}};
    }
    return s;
}

// m_values expected for the mesh above: columns p, v0, v1, heat, flux0, flux1.
std::vector<float> mesh_values(int32_t node_dt, int32_t elem_dt) {
    // The node half and the element half of a row are chosen separately, because a file may mix
    // the families.
    const bool node_a = node_dt <= 2, elem_a = elem_dt <= 2;
    const std::vector<std::array<float, 3>> nodes =
        node_a ? std::vector<std::array<float, 3>>{{0, 1, 2}, {1.5f, 99, 3}, {3, -5, 6}, {4.5f, 4, 99},
                                                   {6, 2, 2}, {7.5f, 0, 1},  {9, 3, -2}}
               : std::vector<std::array<float, 3>>{{10, kN, kN}, {kN, 5, 6}, {30, kN, kN}, {kN, kN, kN},
                                                   {kN, kN, kN}, {kN, kN, kN}, {kN, 3, 4}};
    // Hand-worked means: heat leaves out C's null (family A) or C is not
    // listed (family B); node 7 has no element and takes the null value.
    const float heat_null = elem_a ? -1.0f : kN, flux_null = elem_a ? 0.0f : kN;
    // Divided in double and rounded once to float, as the reader must do for the exact comparison
    // to hold. Nodes 2 and 5 touch all three elements, so their flux is (1 + 2 + 4) / 3 and (10 +
    // 20 + 40) / 3, and their heat is (1 + 2) / 2 = 1.5.
    const float third7 = static_cast<float>(7.0 / 3.0), third70 = static_cast<float>(70.0 / 3.0);
    const std::vector<std::array<float, 3>> elems = {{1, 1, 10},    {1.5f, third7, third70}, {2, 3, 30},
                                                     {1, 1, 10},    {1.5f, third7, third70}, {2, 2, 20},
                                                     {heat_null, flux_null, flux_null}};
    std::vector<float> out;
    // Rows are interleaved: three node kinds and then three element kinds for each node, so kind k
    // of node i (from 0) is entry 6 * i + k.
    for (std::size_t i = 0; i < 7; ++i) {
        out.insert(out.end(), nodes[i].begin(), nodes[i].end());
        out.insert(out.end(), elems[i].begin(), elems[i].end());
    }
    return out;
}

// Ranges and null settings expected for the mesh above.
std::vector<std::array<float, 4>> mesh_ranges(int32_t node_dt, int32_t elem_dt) {
    std::vector<std::array<float, 4>> r;
    // In family A, v0 runs from -5 to 4 and v1 from -2 to 6 because the flagged 99 is left out. In
    // family B only the listed nodes count, for example 10 and 30 for p.
    if (node_dt <= 2)
        r = {{0, 9, 0, 0}, {-5, 4, 1, 99}, {-2, 6, 1, 99}};
    else
        r = {{10, 30, 1, kN}, {3, 5, 1, kN}, {4, 6, 1, kN}};
    // Node 7 has no element and holds the null value. With flag 0 (flux in family A) that 0 is an
    // ordinary value and pulls the minimum down to 0; with flag 1 (family B) it is skipped and the
    // minimum stays at 1 and 10.
    if (elem_dt <= 2)
        r.insert(r.end(), {{1, 2, 1, -1}, {0, 3, 0, 0}, {0, 30, 0, 0}});
    else
        r.insert(r.end(), {{1, 2, 1, kN}, {1, 3, 1, kN}, {10, 30, 1, kN}});
    return r;
}

// Takes the definition by value, so the caller's copy keeps its geometry.
UcdFileDef variables_only(UcdFileDef s) {
    s.geometry = false;
    return s;
}

using Types = std::tuple<bool, int32_t, int32_t>;  // framed, node dt, elem dt

class UcdDataTypes : public ::testing::TestWithParam<Types> {};

TEST_P(UcdDataTypes, VariablesOnlyStepFileOfEveryDataType) {
    const auto [framed, node_dt, elem_dt] = GetParam();
    DataEnv env;
    // The geometry file uses data types 1 and 1 whatever the parameters are, so the step file may
    // differ from it in both types and still has to be accepted.
    env.put(1, mesh_file(framed, 1, 1));
    ASSERT_TRUE(env.load(kMeshLists)) << env.logs.err();
    UcdFileDef step2 = variables_only(mesh_file(framed, node_dt, elem_dt));
    // Title, number and time differ from those of the geometry file, so the checks below show that
    // they were taken from the step file.
    step2.title = "second";
    step2.step_no = 2;
    step2.step_time = 0.25f;
    env.put(2, step2);

    ASSERT_EQ(read_ucdbin_data(env.st, 2), 0) << env.logs.err();
    EXPECT_EQ(env.logs.err(), "");
    EXPECT_EQ(check_mesh(env.st), "");
    EXPECT_EQ(env.st.m_values, mesh_values(node_dt, elem_dt));
    EXPECT_EQ(env.ranges(2), mesh_ranges(node_dt, elem_dt));
    std::vector<int32_t> flags;
    std::vector<float> nulls;
    // Columns 2 and 3 of the expected ranges are the null flag and null value. The reader must put
    // them both in the per-step tables and in m_nullflag and m_nulldata, which hold one entry per
    // kind for the step just read.
    for (const auto& r : mesh_ranges(node_dt, elem_dt)) {
        flags.push_back(static_cast<int32_t>(r[2]));
        nulls.push_back(r[3]);
    }
    EXPECT_EQ(env.st.m_nullflag, flags);
    EXPECT_EQ(env.st.m_nulldata, nulls);
    EXPECT_EQ(fixed_text(env.st.m_title), "second");
    EXPECT_EQ(env.st.m_step_no, 2);
    EXPECT_EQ(env.st.m_step_time, 0.25f);
    // Names and units are indexed by component and not by kind: p, v, heat, flux, so flux is 3
    // even though its first value column is 4.
    EXPECT_EQ(fixed_text(env.st.m_name[3]), "flux");
    EXPECT_EQ(fixed_text(env.st.m_unit[3]), "W/m2");
    // Steps 1 and 3 of the range tables are not touched.
    const std::vector<std::array<float, 4>> untouched(6, std::array<float, 4>{});
    // load() zeroed the tables, so all-zero rows mean that step 2 wrote to its own row alone.
    EXPECT_EQ(env.ranges(1), untouched);
    EXPECT_EQ(env.ranges(3), untouched);
}

// Gives names such as "framed_node3_elem2". GoogleTest requires parameter names to be unique and
// made of letters, digits and underscores.
std::string types_name(const ::testing::TestParamInfo<Types>& info) {
    const auto& [framed, ndt, edt] = info.param;
    return std::string(framed ? "framed" : "unframed") + "_node" + std::to_string(ndt) + "_elem" +
           std::to_string(edt);
}

// Range(1, 5) stops before 5, so this runs 2 framings x 4 node types x 4 element types = 32 cases.
INSTANTIATE_TEST_SUITE_P(AllTypes, UcdDataTypes,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(1, 5), ::testing::Range(1, 5)),
                         types_name);

TEST(UcdData, LogsTheFileShapeOfAVariablesOnlyStep) {
    for (const bool framed : {false, true}) {
        DataEnv env;
        env.put(1, mesh_file(framed, 1, 1));
        ASSERT_TRUE(env.load(kMeshLists));
        // Node type 2 and element type 1 differ, so the datatype line searched for below can only
        // come from the node section.
        const UcdFileBytes step = test::make_ucdbin(variables_only(mesh_file(framed, 2, 1)));
        env.put(2, step.bytes);
        ASSERT_EQ(read_ucdbin_data(env.st, 2), 0);
        // Records 6 to 13 with 7 nodes, 3 elements and 11 connectivity entries,
        // plus markers: 8 for each one-record field and 8 per node record.
        const int64_t geom_size = 4 + 4 + 16 * 7 + 4 + 4 * 3 + 4 * 3 + 3 + 4 * 11 + (framed ? 8 * 7 + 8 * 7 : 0);
        // The lines are searched for as one block, so their order and column widths are checked
        // along with the numbers.
        const std::string expected =
            string_printf(" |||+ filename          : %s\n", env.path(2).c_str()) +
            string_printf(" |||+ m_headfoot        : %10d\n", framed ? 1 : 0) +
            string_printf(" |||+ headfoot          : %10d\n", framed ? 1 : 0) +
            string_printf(" |||+ f_size            : %10zu\n", step.bytes.size()) +
            string_printf(" |||+ m_filesize        : %10lld\n", static_cast<long long>(env.st.m_filesize)) +
            string_printf(" |||+ geom_size         : %10lld\n", static_cast<long long>(geom_size));
        EXPECT_NE(env.logs.log().find(expected), std::string::npos) << env.logs.log();
        EXPECT_NE(env.logs.log().find(" |||+ datatype          :          2\n"), std::string::npos);
    }
}

TEST(UcdData, StartStepReadsTheGeometryFileItself) {
    DataEnv env;
    // Step 1 is both the geometry file and a step file. The reader must recognise it as complete
    // and get past the geometry to the variables, leaving the coordinates as load() stored them.
    env.put(1, mesh_file(true, 1, 1));
    ASSERT_TRUE(env.load(kMeshLists));
    const std::vector<float> coords = env.st.m_coords;
    ASSERT_EQ(read_ucdbin_data(env.st, 1), 0) << env.logs.err();
    EXPECT_EQ(check_mesh(env.st), "");
    EXPECT_EQ(env.st.m_values, mesh_values(1, 1));
    EXPECT_EQ(env.ranges(1), mesh_ranges(1, 1));
    EXPECT_EQ(env.st.m_coords, coords);
    EXPECT_NE(env.logs.log().find(" |||+ nnodes            :          7\n |||+ desc_type         :          1\n"),
              std::string::npos);
}

// A step file with the framing and size of the geometry file counts as complete, and its geometry
// replaces the stored one.
TEST(UcdData, CompleteStepFileOfTheGeometrySizeIsReadAgain) {
    DataEnv env;
    env.put(1, mesh_file(false, 1, 1));
    ASSERT_TRUE(env.load(kMeshLists));
    UcdFileDef moved = mesh_file(false, 1, 1);
    // Shifting x by 10 keeps the file size, which is what marks the step as complete. The x extent
    // moves from 0..5 to 10..15, so a box left over from the geometry file would show up in the
    // checks below.
    for (auto& c : moved.coords) c[0] += 10.0f;
    // The last two ids are swapped. The value rows stay in file order, so m_values must not
    // change, while ids that are no longer 1 to n in order are expected to leave nodesearch at 1.
    moved.node_ids = {1, 2, 3, 4, 5, 7, 6};
    env.put(2, moved);
    ASSERT_EQ(read_ucdbin_data(env.st, 2), 0) << env.logs.err();
    // The new coordinates come with a new box.
    EXPECT_EQ(check_mesh(env.st), "");
    EXPECT_EQ(env.st.m_values, mesh_values(1, 1));
    EXPECT_EQ(env.st.m_coords[0], 10.0f);
    EXPECT_EQ(env.st.m_ids[5], 7);
    EXPECT_EQ(env.st.m_min, (std::array<float, 3>{10, 0, 0}));
    EXPECT_EQ(env.st.m_max, (std::array<float, 3>{15, 5, 5}));
    EXPECT_EQ(env.st.Fparam.nodesearch, 1);
    EXPECT_NE(env.logs.log().find("   Fparam.nodesearch : 1\n"), std::string::npos);
    EXPECT_NE(env.logs.log().find(" |||+  max ->    15.00,     5.00,     5.00\n"), std::string::npos);

    // The desc_type record is not compared: the geometry's layout is used.
    UcdFileBytes patched = test::make_ucdbin(mesh_file(false, 1, 1));
    // Overwrites the number in place, so the size still equals that of the geometry file and the
    // step is still read as complete.
    patched.set_i32("desc_type", 5);
    env.put(3, patched.bytes);
    ASSERT_EQ(read_ucdbin_data(env.st, 3), 0) << env.logs.err();
    EXPECT_EQ(env.st.m_values, mesh_values(1, 1));
}

TEST(UcdData, FramingOtherThanTheGeometrysMeansACompleteFile) {
    for (const bool geometry_framed : {false, true}) {
        DataEnv env;
        env.put(1, mesh_file(geometry_framed, 1, 1));
        ASSERT_TRUE(env.load(kMeshLists));
        // The data types differ as well, so the sizes need not agree: a change of framing alone is
        // enough to have the step read with its geometry.
        env.put(2, mesh_file(!geometry_framed, 3, 2));
        ASSERT_EQ(read_ucdbin_data(env.st, 2), 0) << env.logs.err();
        EXPECT_EQ(check_mesh(env.st), "");
        EXPECT_EQ(env.st.m_values, mesh_values(3, 2));
    }
}

TEST(UcdData, CompleteFileOfAnotherSizeAndTheSameFramingIsReadAsVariablesOnly) {
    DataEnv env;
    env.put(1, mesh_file(false, 1, 1));
    ASSERT_TRUE(env.load(kMeshLists));
    // Node type 3 instead of 1 changes the length of the node section. With equal framing, size is
    // the one sign of a complete file, so the reader expects variables right after the header and
    // meets the geometry's counts instead.
    env.put(2, mesh_file(false, 3, 1));  // other size
    EXPECT_EQ(read_ucdbin_data(env.st, 2), 255);
    // The node count 7 is taken for the node component count 2.
    EXPECT_EQ(env.logs.err(), env.with_path(" step file %s does not match the geometry file.\n", 2));
}

// Element tables for the averaging tests: five triangles over three nodes
// with one element component of two kinds; the lists per node are set by hand.
UcdFileDef averaging_file(const std::vector<std::vector<float>>& rows, int32_t null_flag, float null_data) {
    UcdFileDef s;
    s.coords = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 2}};
    s.elem_types = {2, 2, 2, 2, 2};
    s.connections = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    s.elem.components = {{"a", "", 1, 0, 0.0f}, {"b", "", 1, null_flag, null_data}};
    s.elem.rows = rows;
    return s;
}

TEST(UcdData, AveragingSumsInDoubleInListOrderAndRoundsOnce) {
    DataEnv env;
    // 1e17 is not exactly representable as a float, so the expected sums start from this rounded
    // value and not from the double literal.
    const float e17 = 1.0e17f;
    // Kind a: 1e8, 1, -1e8, 1e17, -1e17. Kind b (null flag 0, null value 5):
    // 5 is an ordinary value.
    const std::vector<std::vector<float>> rows = {{1.0e8f, 5}, {1, 5}, {-1.0e8f, 1}, {e17, 2}, {-e17, 3}};
    env.put(1, averaging_file(rows, 0, 5.0f));
    // Nodes 2 and 3 list the same elements in different orders, and node 4 lists element 2 twice,
    // which counts twice in both sum and divisor. Node 5 has none and takes the null value, 5 for
    // kind b, even though its flag is 0.
    const Lists lists = {{1, 2, 3}, {4, 2, 5}, {4, 5, 2}, {2, 2, 1}, {}};
    ASSERT_TRUE(env.load(lists));
    ASSERT_EQ(read_ucdbin_data(env.st, 1), 0) << env.logs.err();
    const double a1 = 1.0e8, a4 = static_cast<double>(e17);
    // Each sum is written in list order, since reordering changes the result: 1e17 + 1 - 1e17
    // gives 0, but 1e17 - 1e17 + 1 gives 1. Summing in float would already lose the 1 next to 1e8.
    const std::vector<float> expected = {
        static_cast<float>((a1 + 1.0 - a1) / 3.0),         static_cast<float>((5.0 + 5.0 + 1.0) / 3.0),
        static_cast<float>((a4 + 1.0 - a4) / 3.0),         static_cast<float>((2.0 + 5.0 + 3.0) / 3.0),
        static_cast<float>((a4 - a4 + 1.0) / 3.0),         static_cast<float>((2.0 + 3.0 + 5.0) / 3.0),
        static_cast<float>((1.0 + 1.0 + a1) / 3.0),        static_cast<float>((5.0 + 5.0 + 5.0) / 3.0),
        0.0f,                                              5.0f};
    EXPECT_EQ(env.st.m_values, expected);
    // Double sums: 1e8 + 1 - 1e8 is 1, while 1e17 + 1 - 1e17 loses the 1.
    EXPECT_EQ(expected[0], static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(expected[2], 0.0f);
}

TEST(UcdData, NullValuesOfFlaggedKindsAreLeftOutOfMeansAndRanges) {
    DataEnv env;
    // Kind b: null flag 1, null value -1; node 1 sees 1, 2 and -1.
    env.put(1, averaging_file({{0, 1}, {0, 2}, {0, -1}, {0, -1}, {0, -1}}, 1, -1.0f));
    // Node 2 sees two nulls, so nothing is left to average and it becomes null itself, as do nodes
    // 4 and 5 without elements. Node 3 sees element 2 alone and keeps its 2.
    ASSERT_TRUE(env.load({{1, 2, 3}, {3, 4}, {2}, {}, {}}));
    ASSERT_EQ(read_ucdbin_data(env.st, 1), 0);
    // The range of kind b covers the means 1.5 and 2 and neither the raw 1 nor the -1 entries.
    EXPECT_EQ(env.st.m_values, (std::vector<float>{0, 1.5f, 0, -1, 0, 2, 0, -1, 0, -1}));
    EXPECT_EQ(env.ranges(1), (std::vector<std::array<float, 4>>{{0, 0, 0, 0}, {1.5f, 2, 1, -1}}));
}

TEST(UcdData, RangeStartValues) {
    // Node kinds: a (null flag 1, null 0) all non-null values negative;
    // b (null flag 1, null 7) only nulls; c (null flag 0) starts at node 0.
    UcdFileDef s;
    s.coords = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    s.node.components = {{"a", "", 1, 1, 0.0f}, {"b", "", 1, 1, 7.0f}, {"c", "", 1, 0, 8.0f}};
    // Kind a would report a wrong maximum of 0 if its range started at zero or let the null in. In
    // kind c the 8 equals the null value, but with flag 0 it counts and becomes the maximum.
    s.node.rows = {{-3, 7, 5}, {-1, 7, 2}, {0, 7, 8}, {-2, 7, 8}};
    DataEnv env(1, 1);
    env.put(1, s);
    // This file has neither elements nor element components, so there are no lists to pass.
    ASSERT_TRUE(env.load({}));
    ASSERT_EQ(read_ucdbin_data(env.st, 1), 0);
    EXPECT_EQ(env.ranges(1), (std::vector<std::array<float, 4>>{{-3, -1, 1, 0}, {kBig, -kBig, 1, 7}, {2, 8, 0, 8}}));

    // Without nodes every range keeps the starting values of the null form.
    s.coords.clear();
    DataEnv empty(1, 1);
    empty.put(1, s);
    ASSERT_TRUE(empty.load({}));
    ASSERT_EQ(read_ucdbin_data(empty.st, 1), 0);
    EXPECT_EQ(empty.ranges(1),
              (std::vector<std::array<float, 4>>{{kBig, -kBig, 1, 0}, {kBig, -kBig, 1, 7}, {kBig, -kBig, 0, 8}}));
}

TEST(UcdData, EmptyListingLeavesTheComponentNull) {
    UcdFileDef s = mesh_file(false, 1, 1);
    DataEnv env;
    env.put(1, s);
    ASSERT_TRUE(env.load(kMeshLists));
    // Node type 3 and element type 4 replace the types 1 and 1 of the geometry file, so the listed
    // null value applies to p.
    UcdFileDef step = variables_only(mesh_file(false, 3, 4));
    // Ids and values are cleared together because a listing holds one value row per id. Component
    // p then has a count of 0, which is valid: its column is filled with kN and its range stays
    // empty.
    step.node.listings[0].ids.clear();
    step.node.listings[0].values.clear();
    env.put(2, step);
    ASSERT_EQ(read_ucdbin_data(env.st, 2), 0);
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(env.st.m_values[static_cast<std::size_t>(6 * i)], kN);
    EXPECT_EQ(env.ranges(2)[0], (std::array<float, 4>{kBig, -kBig, 1, kN}));
}

TEST(UcdData, ElementIdsAreLookedUpFirstMatchThenAsPositionsForDataType4) {
    // Element ids 10, 10, 30: id 10 is the first element.
    UcdFileDef geometry = mesh_file(false, 1, 3);
    geometry.elem_ids = {10, 10, 30};
    DataEnv env;
    env.put(1, geometry);
    // Node i gets element i alone, so each mean is the element's own value and m_values shows
    // directly which element a listed id reached.
    const Lists one_each = {{1}, {2}, {3}, {}, {}, {}, {}};
    ASSERT_TRUE(env.load(one_each));
    UcdFileDef step = variables_only(geometry);
    // For data type 3 an id held by two elements goes to the first. The second element, seen by
    // node 2, stays null.
    step.elem.listings = {UcdListing{{10}, {{6}}}, UcdListing{}};
    env.put(2, step);
    ASSERT_EQ(read_ucdbin_data(env.st, 2), 0) << env.logs.err();
    EXPECT_EQ(env.st.m_values[3], 6.0f);
    EXPECT_EQ(env.st.m_values[6 + 3], kN);

    // Data type 4: id 2 is carried by no element and names the second one.
    UcdFileDef dt4 = variables_only(mesh_file(false, 1, 4));
    // Id 30 is found among the element ids and reaches the third element. Id 2 is not, so it is
    // taken as a position; the first element is not named and stays null.
    dt4.elem.listings = {UcdListing{{2, 30}, {{8}, {9}}}, UcdListing{}};
    DataEnv env4;
    env4.put(1, mesh_file(false, 1, 4));
    ASSERT_TRUE(env4.load(one_each));
    env4.put(2, dt4);
    ASSERT_EQ(read_ucdbin_data(env4.st, 2), 0) << env4.logs.err();
    EXPECT_EQ(env4.st.m_values[3], kN);
    EXPECT_EQ(env4.st.m_values[6 + 3], 8.0f);
    EXPECT_EQ(env4.st.m_values[12 + 3], 9.0f);
}

TEST(UcdData, BlockSizeOnlyBoundsTheReadCalls) {
    for (const bool framed : {false, true}) {
        for (const auto& [ndt, edt] : std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 1}, {3, 4}, {4, 3}}) {
            // Sizes of 1 and 2 force many small reads, while 0 and -3 must not stop or fail the
            // reader. The values have to be the same in each case.
            for (const int32_t blocksize : {1, 2, 0, -3}) {
                DataEnv env;
                // Set before load(), so the geometry is read with the same block size as the step.
                env.st.Fparam.blocksize = blocksize;
                env.put(1, mesh_file(framed, ndt, edt));
                ASSERT_TRUE(env.load(kMeshLists));
                env.put(2, variables_only(mesh_file(framed, ndt, edt)));
                ASSERT_EQ(read_ucdbin_data(env.st, 2), 0) << env.logs.err();
                EXPECT_EQ(env.st.m_values, mesh_values(ndt, edt)) << blocksize;
            }
        }
    }
}

TEST(UcdData, BigEndianHostReversesEveryFourByteItem) {
    for (const bool framed : {false, true}) {
        DataEnv env;
        // Must be set before load(), since the geometry file is byte-reversed too. The test files
        // are written reversed to match, so the values must come out as in the plain case.
        env.st.m_big_endian = 1;
        UcdFileDef geometry = mesh_file(framed, 1, 1);
        geometry.swapped = true;
        env.put(1, geometry);
        ASSERT_TRUE(env.load(kMeshLists)) << env.logs.err();
        // Both steps are read into the same state, one after the other, with each data type family
        // used once for nodes and once for elements.
        for (const auto& [step, ndt, edt] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{{2, 2, 4}, {3, 4, 3}}) {
            UcdFileDef s = variables_only(mesh_file(framed, ndt, edt));
            s.swapped = true;
            env.put(step, s);
            ASSERT_EQ(read_ucdbin_data(env.st, step), 0) << env.logs.err();
            EXPECT_EQ(env.st.m_values, mesh_values(ndt, edt));
            EXPECT_EQ(env.ranges(step), mesh_ranges(ndt, edt));
        }
    }
}

TEST(UcdData, FilesBeyondTwoGibibytes) {
    DataEnv env;
    // 2^31 + 4100 = 2147487748, just past what a signed 32-bit size can hold; the log line checked
    // at the end would show a wrapped number.
    const std::uintmax_t size = (std::uintmax_t{1} << 31) + 4100;
    std::error_code ec;
    env.put(1, mesh_file(true, 1, 1));
    // Growing the file appends zero bytes after the element data, which the reader must leave
    // alone. The blocks are not stored where the file system supports sparse files; if the size
    // cannot be set, the test is skipped.
    std::filesystem::resize_file(env.path(1), size, ec);
    if (ec) GTEST_SKIP() << "no sparse file";
    env.put(2, mesh_file(true, 2, 3));
    std::filesystem::resize_file(env.path(2), size, ec);
    ASSERT_TRUE(env.load(kMeshLists)) << env.logs.err();
    ASSERT_EQ(env.st.m_filesize, static_cast<int64_t>(size));
    // Same size: read as a complete file.
    ASSERT_EQ(read_ucdbin_data(env.st, 2), 0) << env.logs.err();
    EXPECT_EQ(env.st.m_values, mesh_values(2, 3));
    EXPECT_NE(env.logs.log().find(" |||+ f_size            : 2147487748\n"), std::string::npos);
}

// One failing step file. First change alters the definition, which may alter the layout, and then
// edit alters the finished bytes, for damage that a consistent definition could not express.
struct BadStep {
    const char* what;
    int32_t node_dt, elem_dt;   // of the step file
    bool complete;              // the step file holds the geometry too (same size as the geometry file)
    std::function<void(UcdFileDef&)> change;
    std::function<void(UcdFileBytes&)> edit;
    const char* message;  // %s: the step file's path
};

// Keeps the bytes before the field's offset plus delta. A positive delta ends the file inside the
// field and a negative one inside whatever precedes it: "elem.ncomp" with -2 drops the last two
// bytes before that count.
void cut_at(UcdFileBytes& f, const std::string& field, std::ptrdiff_t delta) {
    f.bytes = f.cut(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(f.offset(field)) + delta));
}

constexpr const char* kEof = " unexpected end of file : %s\n";
constexpr const char* kMismatch = " step file %s does not match the geometry file.\n";
// Do-nothing defaults, so a case states just the stage it uses and the test can call both without
// checking for an empty function.
const std::function<void(UcdFileDef&)> kSame = [](UcdFileDef&) {};
const std::function<void(UcdFileBytes&)> kAsIs = [](UcdFileBytes&) {};

// Replaces the ids and leaves the value rows alone, so the new list needs as many ids as the old
// one: two for component 0 and three for component 1. The same holds for elem_ids() below.
void node_ids(UcdFileDef& s, std::vector<int32_t> ids, int32_t component) {
    s.node.listings[static_cast<std::size_t>(component)].ids = std::move(ids);
}
void elem_ids(UcdFileDef& s, std::vector<int32_t> ids, int32_t component) {
    s.elem.listings[static_cast<std::size_t>(component)].ids = std::move(ids);
}

// Each case is run with and without framing and must give the same message in both. Cases with
// several bad ids pin down which one is reported: for 3, 9, 0 it is 9, the first in file order.
const std::vector<BadStep>& bad_steps() {
    // The huge counts must end in the end-of-file message: 1 << 29 four-byte ids would be 2^31
    // bytes, which no longer fits a signed 32-bit size. Position 1 fails for type 3, which looks
    // up ids only, and position 4 fails for type 4 because the mesh has three elements.
    static const std::vector<BadStep> cases = {
        // Short files.
        {"empty", 1, 1, false, kSame, [](UcdFileBytes& f) { f.bytes.clear(); }, kEof},
        {"three bytes", 1, 1, false, kSame, [](UcdFileBytes& f) { f.bytes = f.cut(3); }, kEof},
        {"in the title", 1, 1, false, kSame, [](UcdFileBytes& f) { cut_at(f, "title", 9); }, kEof},
        {"in a node header", 1, 1, false, kSame, [](UcdFileBytes& f) { cut_at(f, "node.header1", 20); }, kEof},
        {"in node rows", 1, 1, false, kSame, [](UcdFileBytes& f) { cut_at(f, "node.values", 13); }, kEof},
        {"in a node kind", 2, 1, false, kSame, [](UcdFileBytes& f) { cut_at(f, "elem.ncomp", -2); }, kEof},
        {"no element section", 1, 1, false, kSame, [](UcdFileBytes& f) { cut_at(f, "elem.ncomp", 0); }, kEof},
        {"in element rows", 1, 1, false, kSame, [](UcdFileBytes& f) { cut_at(f, "elem.values", 5); }, kEof},
        {"last byte", 1, 2, false, kSame, [](UcdFileBytes& f) { f.bytes.pop_back(); }, kEof},
        {"in a listing", 3, 3, false, kSame, [](UcdFileBytes& f) { cut_at(f, "node.count1", 9); }, kEof},
        {"in listed values", 4, 4, false, kSame, [](UcdFileBytes& f) { f.bytes.resize(f.bytes.size() - 6); }, kEof},
        {"huge listing count", 3, 1, false, kSame, [](UcdFileBytes& f) { f.set_i32("node.count0", 1 << 29); },
         kEof},
        {"huge id listing count", 1, 4, false, kSame,
         [](UcdFileBytes& f) { f.set_i32("elem.count1", std::numeric_limits<int32_t>::max()); }, kEof},
        // Counts and types.
        {"negative listing count", 4, 1, false, kSame, [](UcdFileBytes& f) { f.set_i32("node.count0", -1); },
         " invalid count -1 in %s.\n"},
        {"node data type 0", 1, 1, false, kSame, [](UcdFileBytes& f) { f.set_i32("node.datatype", 0); },
         " Unknown data type : 0\n"},
        {"element data type 5", 1, 1, false, kSame, [](UcdFileBytes& f) { f.set_i32("elem.datatype", 5); },
         " Unknown data type : 5\n"},
        // Structure other than the geometry's.
        {"node count", 1, 1, true, kSame, [](UcdFileBytes& f) { f.set_i32("nnodes", 6); }, kMismatch},
        {"element count", 1, 1, true, kSame, [](UcdFileBytes& f) { f.set_i32("nelements", 4); }, kMismatch},
        {"node components", 1, 1, false, [](UcdFileDef& s) { s.node.components.pop_back(); }, kAsIs, kMismatch},
        {"element components", 1, 1, false,
         [](UcdFileDef& s) { s.elem.components.push_back({"extra", "", 1, 0, 0.0f}); }, kAsIs, kMismatch},
        {"node vector length", 2, 1, false, [](UcdFileDef& s) { s.node.components[1].veclen = 3; }, kAsIs,
         kMismatch},
        {"element vector length", 1, 3, false, [](UcdFileDef& s) { s.elem.components[0].veclen = 0; }, kAsIs,
         kMismatch},
        // Listed ids.
        {"node id past the end", 3, 1, false, [](UcdFileDef& s) { node_ids(s, {3, 8}, 0); }, kAsIs,
         " invalid node id 8 in %s.\n"},
        {"node id 0", 3, 1, false, [](UcdFileDef& s) { node_ids(s, {0, 1, 2}, 1); }, kAsIs,
         " invalid node id 0 in %s.\n"},
        {"first bad node id", 4, 1, false, [](UcdFileDef& s) { node_ids(s, {3, 9, 0}, 1); }, kAsIs,
         " invalid node id 9 in %s.\n"},
        {"unknown element id", 1, 3, false, [](UcdFileDef& s) { elem_ids(s, {20, 15}, 0); }, kAsIs,
         " invalid element id 15 in %s.\n"},
        {"element position is no id for type 3", 1, 3, false, [](UcdFileDef& s) { elem_ids(s, {1, 10}, 0); },
         kAsIs, " invalid element id 1 in %s.\n"},
        {"element position past the end", 1, 4, false, [](UcdFileDef& s) { elem_ids(s, {30, 4, 10}, 1); }, kAsIs,
         " invalid element id 4 in %s.\n"},
        {"first bad element id", 1, 4, false, [](UcdFileDef& s) { elem_ids(s, {20, -2, 99}, 1); }, kAsIs,
         " invalid element id -2 in %s.\n"},
    };
    return cases;
}

TEST(UcdDataFailure, ShortFilesBadCountsOtherStructuresAndBadIds) {
    for (const BadStep& c : bad_steps()) {
        for (const bool framed : {false, true}) {
            // A fresh environment per case keeps the captured errors apart, so the comparison
            // below also proves that exactly one message was written.
            DataEnv env;
            env.put(1, mesh_file(framed, 1, 1));
            ASSERT_TRUE(env.load(kMeshLists));
            UcdFileDef s = mesh_file(framed, c.node_dt, c.elem_dt);
            // Complete cases use data types 1 and 1 and edits that keep the size, so the reader
            // takes them as complete and reaches the altered node or element count.
            s.geometry = c.complete;
            c.change(s);
            UcdFileBytes file = test::make_ucdbin(s);
            c.edit(file);
            env.put(2, file.bytes);
            EXPECT_EQ(read_ucdbin_data(env.st, 2), 255) << c.what << (framed ? " framed" : "");
            EXPECT_EQ(env.logs.err(), env.with_path(c.message, 2)) << c.what << (framed ? " framed" : "");
        }
    }
}

TEST(UcdDataFailure, ShortCompleteFileOfOtherFraming) {
    DataEnv env;
    env.put(1, mesh_file(false, 1, 1));
    ASSERT_TRUE(env.load(kMeshLists));
    UcdFileBytes file = test::make_ucdbin(mesh_file(true, 1, 1));
    // The step's framing differs from the geometry's, so it is read as a complete file. A framed
    // node record takes 16 + 8 = 24 bytes, so 40 bytes in, the file ends within the second node.
    cut_at(file, "nodes", 40);
    env.put(2, file.bytes);
    EXPECT_EQ(read_ucdbin_data(env.st, 2), 255);
    EXPECT_EQ(env.logs.err(), env.with_path(kEof, 2));
}

// A step file of AVS's own binary layout (the byte 7, then its counts) is
// named as such, not read as variables of the geometry.
TEST(UcdDataFailure, StepFileOfAvsBinaryLayout) {
    DataEnv env;
    env.put(1, mesh_file(false, 1, 1));
    ASSERT_TRUE(env.load(kMeshLists));
    std::vector<unsigned char> avs = {7, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    env.put(2, avs);
    EXPECT_EQ(read_ucdbin_data(env.st, 2), 255);
    // The path replaces "%s", while the hint carries the bare file name for step 2, so the step
    // number used here must stay 2.
    EXPECT_EQ(env.logs.err(), env.with_path(" %s is an AVS binary UCD file; read it with vtk_file=s_00002.bin.\n", 2));
}

TEST(UcdDataFailure, MissingStepFileOrDirectory) {
    DataEnv env;
    env.put(1, mesh_file(false, 1, 1));
    ASSERT_TRUE(env.load(kMeshLists));
    EXPECT_EQ(read_ucdbin_data(env.st, 2), 255);
    // A directory under the step file's name has to be refused with the same message as a missing
    // file. Both errors collect in one log, hence the two texts joined below in call order.
    std::filesystem::create_directory(env.path(3));
    EXPECT_EQ(read_ucdbin_data(env.st, 3), 255);
    EXPECT_EQ(env.logs.err(), env.with_path(" can not open %s.\n", 2) + env.with_path(" can not open %s.\n", 3));
}

}  // namespace
}  // namespace ruvo
