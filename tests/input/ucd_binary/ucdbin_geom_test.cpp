// UCD binary geometry reader: both framings, both node layouts, the four
// variable data types, the element census, and every bad-input message.
#include "input/ucd_binary/ucdbin_geom.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "input/ucd_binary/ucdbin_fixture.h"
#include "input/ucd_binary/ucdbin_reader.h"
#include "core/file_io.h"
#include "core/log.h"
#include "model/check_mesh.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::LogCapture;
using test::TempDir;
using test::UcdComponentDef;
using test::UcdFileBytes;
using test::UcdFileDef;
using test::UcdListing;

// Everything read_ucdbin_geom leaves in the state.
struct GeomSnapshot {
    // Two snapshots compare equal only if every field below matches, so a field filled by the
    // reader is covered by the block size and byte order tests only once it is added here and in
    // snapshot().
    int8_t headfoot;
    int64_t filesize;
    std::array<char, 70> title;
    int32_t step_no;
    float step_time;
    int32_t nnodes, desctype;
    std::vector<int32_t> ids;
    std::vector<float> coords;
    std::array<float, 3> min, max;
    int32_t nelements;
    std::vector<int32_t> elementids, materials;
    std::vector<int8_t> elemtypes;
    std::vector<int32_t> connections;
    int32_t connectsize, elemcoms;
    int8_t element_type, mult, nodesearch;
    // Indexed directly by the element type code, so a file with two type 7 elements is expected to
    // have 2 in slot 7.
    std::array<int32_t, 16> census;
    int32_t nnodecomponents, nelemcomponents, ncomponents, nnodekinds, nelemkinds, nkinds, datatype;
    std::vector<Text16> name, unit;
    std::vector<int32_t> veclen, nullflag;
    std::vector<float> nulldata;
    // The defaulted comparison goes member by member, vectors by length and then by element.
    // Floats are compared exactly, which suits these tests because both sides are read from the
    // same values.
    bool operator==(const GeomSnapshot&) const = default;
};

GeomSnapshot snapshot(const State& st) {
    // Aggregate initialization takes the values by position, so this list must keep the
    // declaration order of GeomSnapshot. Swapping two neighbours of the same type, such as m_min
    // and m_max, would still compile.
    return {st.m_headfoot,         st.m_filesize,        st.m_title,           st.m_step_no,
            st.m_step_time,        st.m_nnodes,          st.m_desctype,        st.m_ids,
            st.m_coords,           st.m_min,             st.m_max,             st.m_nelements,
            st.m_elementids,       st.m_materials,       st.m_elemtypes,       st.m_connections,
            st.m_connectsize,      st.m_elemcoms,        st.m_element_type,    st.Fparam.mult_element_type,
            st.Fparam.nodesearch,  st.m_elemtype_count,  st.m_nnodecomponents, st.m_nelemcomponents,
            st.m_ncomponents,      st.m_nnodekinds,      st.m_nelemkinds,      st.m_nkinds,
            st.m_datatype,         st.m_name,            st.m_unit,            st.m_veclen,
            st.m_nullflag,         st.m_nulldata};
}

Text16 text16(const std::string& s) {
    // The array starts zeroed, so a shorter text is zero-padded as in the file. A text of exactly
    // 16 characters, such as "velocity_vector1", fills it with no terminator, and comparisons must
    // use the whole array.
    Text16 t{};
    for (std::size_t k = 0; k < s.size() && k < 16; ++k) t[k] = s[k];
    return t;
}

// A 3 x 2 x 2 grid of nodes (x fastest) holding two hexahedra, with two
// node components (a scalar and a 3-vector) and two element components (a
// scalar and a 2-vector), values given for every data type.
UcdFileDef two_hex_file(bool framed, int32_t desc_type, int32_t node_dt, int32_t elem_dt) {
    UcdFileDef s;
    s.framed = framed;
    s.desc_type = desc_type;
    s.title = "two hexahedra";
    s.step_no = 4;
    s.step_time = 0.5f;
    // All coordinates are exact binary fractions, so the tests can compare floats with ==. The z
    // values descend: the minimum z comes from the second layer and the maximum from the first,
    // which catches a reader that takes the bounds from the first and last node.
    const float xs[] = {-1.25f, -0.75f, -0.25f}, ys[] = {0.75f, 2.75f}, zs[] = {0.125f, -2.875f};
    // With x fastest, the node at (i, j, k) gets the id 1 + i + 3j + 6k. For example i 0, j 1, k 0
    // is node 4, and i 2, j 1, k 1 is node 12.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) s.coords.push_back({xs[i], ys[j], zs[k]});
    // The ids and materials differ from the positions 1 and 2 and from the writer's defaults, so a
    // reader that numbers elements itself or loses the materials record is noticed.
    s.elem_ids = {101, 102};
    s.materials = {3, 4};
    s.elem_types = {7, 7};
    // Eight node ids per element, the k 0 face first and then the k 1 face. The second hexahedron
    // is the first one shifted by one node in x, so the two share nodes 2, 5, 8 and 11.
    s.connections = {1, 2, 5, 4, 7, 8, 11, 10, 2, 3, 6, 5, 8, 9, 12, 11};

    s.node.datatype = node_dt;
    // The vector lengths 1 and 3 give four kinds per node. The second name uses all 16 characters,
    // and only the second component has a null flag, so that mixing up the per-component fields
    // shows.
    s.node.components = {{"pressure", "Pa", 1, 0, 0.0f}, {"velocity_vector1", "m/s", 3, 1, -9.5f}};
    for (int n = 0; n < 12; ++n) s.node.rows.push_back({1.0f * n, 2.0f * n, 3.0f * n, 4.0f * n});
    // Rows and listings are both filled because the writer picks one by data type: rows for 1 and
    // 2, listings for 3 and 4. The listings are partial and of different lengths (nodes 2 and 5,
    // then node 1), so each needs its own count to be skipped correctly.
    s.node.listings = {UcdListing{{2, 5}, {{20.0f}, {50.0f}}}, UcdListing{{1}, {{1.0f, 2.0f, 3.0f}}}};

    s.elem.datatype = elem_dt;
    s.elem.components = {{"element_density1", "kg/m3", 1, 1, 0.5f}, {"stress", "Pa", 2, 0, 0.0f}};
    // Each row holds three kinds, one for the scalar and two for the 2-vector. For data type 2 the
    // writer turns the same table into three records of two values.
    s.elem.rows = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    s.elem.listings = {UcdListing{{102}, {{7.0f}}}, UcdListing{{101, 102}, {{1.0f, 2.0f}, {3.0f, 4.0f}}}};
    return s;
}

// A data set directory with the geometry file of step 1 named g_00001.bin.
class GeomEnv {
public:
    // The reader is expected to build the path from directory, prefix, five-digit step number and
    // suffix, so these settings must agree with path().
    GeomEnv() {
        st.Fparam.in_dir = dir.path();
        st.Fparam.in_prefix = "g_";
        st.Fparam.in_suffix = ".bin";
        st.Fparam.start_step = 1;
        st.Fparam.end_step = 1;
    }
    std::string path() const { return dir.path() + "/g_00001.bin"; }
    void put(const std::vector<unsigned char>& bytes) const { test::write_bytes(path(), bytes); }
    // The message with %s replaced by the file's path.
    std::string with_path(const std::string& msg) const {
        // Only the first %s is replaced. A message without one, such as the one for an unknown
        // data type, comes back unchanged, so tests can pass every expected message through here.
        std::string out = msg;
        const auto p = out.find("%s");
        if (p != std::string::npos) out.replace(p, 2, path());
        return out;
    }

    // Members are constructed in this order and destroyed in reverse. The capture is therefore in
    // place before the directory and the state exist, and it outlives both.
    LogCapture logs;
    TempDir dir;
    State st;
};

using Layout = std::tuple<bool, int32_t, int32_t, int32_t>;  // framed, desc_type, node dt, elem dt

class UcdGeomLayouts : public ::testing::TestWithParam<Layout> {};

// The value bytes are skipped, so their contents cannot be checked directly. A wrong skip shows up
// instead: the element section follows the node values, and its headers come out right only if the
// skip ended on the exact byte. The shortened file at the end checks the extent of the element
// values.
TEST_P(UcdGeomLayouts, ReadsMeshAndHeadersAndSkipsEveryValueByte) {
    const auto [framed, desc, node_dt, elem_dt] = GetParam();
    const UcdFileBytes file = test::make_ucdbin(two_hex_file(framed, desc, node_dt, elem_dt));

    GeomEnv env;
    env.put(file.bytes);
    State& st = env.st;
    ASSERT_EQ(read_ucdbin_geom(st), 0) << env.logs.err();
    EXPECT_EQ(env.logs.err(), "");
    EXPECT_EQ(check_mesh(st), "");

    EXPECT_EQ(st.m_headfoot, framed ? 1 : 0);
    EXPECT_EQ(st.m_filesize, static_cast<int64_t>(file.bytes.size()));
    EXPECT_EQ(fixed_text(st.m_title), "two hexahedra");
    EXPECT_EQ(st.m_step_no, 4);
    EXPECT_EQ(st.m_step_time, 0.5f);
    EXPECT_EQ(st.m_nnodes, 12);
    EXPECT_EQ(st.m_desctype, desc);
    std::vector<int32_t> ids(12);
    for (int n = 0; n < 12; ++n) ids[static_cast<std::size_t>(n)] = n + 1;
    EXPECT_EQ(st.m_ids, ids);
    // Three floats per node stored together, so node n starts at 3(n - 1): node 4 at index 9 and
    // node 12 at index 33. This holds for both node layouts, although desc_type 2 stores each axis
    // in a separate record.
    ASSERT_EQ(st.m_coords.size(), 36u);
    EXPECT_EQ((std::array<float, 3>{st.m_coords[9], st.m_coords[10], st.m_coords[11]}),
              (std::array<float, 3>{-1.25f, 2.75f, 0.125f}));  // node 4: i 0, j 1, k 0
    EXPECT_EQ((std::array<float, 3>{st.m_coords[33], st.m_coords[34], st.m_coords[35]}),
              (std::array<float, 3>{-0.25f, 2.75f, -2.875f}));  // node 12
    EXPECT_EQ(st.m_min, (std::array<float, 3>{-1.25f, 0.75f, -2.875f}));
    EXPECT_EQ(st.m_max, (std::array<float, 3>{-0.25f, 2.75f, 0.125f}));
    EXPECT_EQ(st.Fparam.nodesearch, 0);

    EXPECT_EQ(st.m_nelements, 2);
    EXPECT_EQ(st.m_elementids, (std::vector<int32_t>{101, 102}));
    EXPECT_EQ(st.m_materials, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(st.m_elemtypes, (std::vector<int8_t>{7, 7}));
    EXPECT_EQ(st.m_connections, (std::vector<int32_t>{1, 2, 5, 4, 7, 8, 11, 10, 2, 3, 6, 5, 8, 9, 12, 11}));
    EXPECT_EQ(st.m_connectsize, 16);
    EXPECT_EQ(st.m_element_type, 7);
    EXPECT_EQ(st.m_elemcoms, 8);
    EXPECT_EQ(st.Fparam.mult_element_type, 0);
    EXPECT_EQ(st.m_elemtype_count[7], 2);

    EXPECT_EQ(st.m_nnodecomponents, 2);
    EXPECT_EQ(st.m_nelemcomponents, 2);
    EXPECT_EQ(st.m_ncomponents, 4);
    EXPECT_EQ(st.m_nnodekinds, 4);
    EXPECT_EQ(st.m_nelemkinds, 3);
    EXPECT_EQ(st.m_nkinds, 7);
    // The state has one data type field for both sections. Where the sections differ, the element
    // section's type is the one expected to remain.
    EXPECT_EQ(st.m_datatype, elem_dt);
    EXPECT_EQ(st.m_name, (std::vector<Text16>{text16("pressure"), text16("velocity_vector1"),
                                              text16("element_density1"), text16("stress")}));
    EXPECT_EQ(st.m_unit, (std::vector<Text16>{text16("Pa"), text16("m/s"), text16("kg/m3"), text16("Pa")}));
    EXPECT_EQ(st.m_veclen, (std::vector<int32_t>{1, 3, 1, 2}));
    // Null flags and null values are kept per kind, not per component, so a 3-vector contributes
    // its pair three times. Names, units and vector lengths above stay per component.
    std::vector<int32_t> flags;
    std::vector<float> nulls;
    const auto add_kinds = [&](int32_t dt, std::vector<std::pair<int32_t, float>> per_kind) {
        for (const auto& [f, d] : per_kind) {
            // Headers of data types 3 and 4 carry no null fields (36 bytes instead of 44). The
            // reader is expected to supply flag 1 and -1.0e8 for each kind, whatever the component
            // definition says. With data types 1 and 3 the flags are 0, 1, 1, 1 and then 1, 1, 1.
            const bool listed = dt >= 3;
            flags.push_back(listed ? 1 : f);
            nulls.push_back(listed ? -1.0e8f : d);
        }
    };
    add_kinds(node_dt, {{0, 0.0f}, {1, -9.5f}, {1, -9.5f}, {1, -9.5f}});
    add_kinds(elem_dt, {{1, 0.5f}, {0, 0.0f}, {0, 0.0f}});
    EXPECT_EQ(st.m_nullflag, flags);
    EXPECT_EQ(st.m_nulldata, nulls);

    const std::string log = env.logs.log();
    // The first four bytes tell the framings apart. A framed file starts with the length of the
    // keyword record, 7, while an unframed one starts with the keyword's own characters "AVS ",
    // which read as 0x20535641.
    const int32_t first_word = test::le_i32(file.bytes, 0);
    EXPECT_NE(log.find(string_printf(" |||| headder           : %10d\n", first_word)), std::string::npos);
    EXPECT_NE(log.find(string_printf(" |||| m_headfoot        : %10d\n", framed ? 1 : 0)), std::string::npos);
    EXPECT_NE(log.find(string_printf(" |||| m_filesize        : %10zu\n", file.bytes.size())), std::string::npos);
    // The null lines belong to data types 1 and 2 and this block checks them for type 1. The
    // 16-character node name is expected in full here, unlike the element name below.
    if (node_dt == 1) {
        EXPECT_NE(log.find(" ||||  component_name    : velocity_vector1\n ||||  unit              : m/s\n"
                           " ||||  veclen            :          3\n ||||  null_flag         :          1\n"
                           " ||||  null_data         :   -9.50000\n"),
                  std::string::npos);
    }
    if (elem_dt == 1) {
        // Element names and units are shown cut to 15 characters.
        EXPECT_NE(log.find(" ||||  component_name    : element_density\n"), std::string::npos);
    }

    // Bytes after the last section are allowed; one byte less is a short file.
    GeomEnv longer;
    std::vector<unsigned char> padded = file.bytes;
    padded.insert(padded.end(), {1, 2, 3, 4, 5});
    longer.put(padded);
    ASSERT_EQ(read_ucdbin_geom(longer.st), 0);
    EXPECT_EQ(longer.st.m_filesize, static_cast<int64_t>(padded.size()));
    EXPECT_EQ(longer.st.m_nkinds, 7);

    GeomEnv shorter;
    // The missing byte belongs to the last skipped value when unframed, or to its closing marker
    // when framed. Nothing after it is needed for the mesh, so the read fails only if the skip
    // itself is checked against the file size.
    shorter.put(file.cut(file.bytes.size() - 1));
    EXPECT_EQ(read_ucdbin_geom(shorter.st), 255);
    EXPECT_EQ(shorter.logs.err(), shorter.with_path(" unexpected end of file : %s\n"));
}

std::string layout_name(const ::testing::TestParamInfo<Layout>& info) {
    // The order must match the Layout tuple. GoogleTest accepts only letters, digits and
    // underscores in these names and requires them to be unique, hence results like
    // framed_desc1_node3_elem4.
    const auto& [framed, desc, ndt, edt] = info.param;
    return std::string(framed ? "framed" : "unframed") + "_desc" + std::to_string(desc) + "_node" +
           std::to_string(ndt) + "_elem" + std::to_string(edt);
}

// Range excludes its upper end, so Range(1, 5) gives the data types 1 to 4. Together this makes 2
// x 2 x 4 x 4 = 64 layouts.
INSTANTIATE_TEST_SUITE_P(AllLayouts, UcdGeomLayouts,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2), ::testing::Range(1, 5),
                                            ::testing::Range(1, 5)),
                         layout_name);

TEST(UcdGeom, HeaderFieldsSitAtTheirFixedOffsets) {
    // The writer of the fixture and the reader agree on the layout; these are
    // the offsets of the file format itself.
    const UcdFileBytes plain = test::make_ucdbin(two_hex_file(false, 1, 1, 1));
    const UcdFileBytes framed = test::make_ucdbin(two_hex_file(true, 1, 1, 1));
    const std::vector<std::pair<const char*, std::array<std::size_t, 2>>> offsets = {
        {"keyword", {0, 4}},   {"version", {7, 19}}, {"title", {11, 31}},      {"step_no", {81, 109}},
        {"step_time", {85, 121}}, {"nnodes", {89, 133}}, {"desc_type", {93, 145}}, {"nodes", {97, 157}}};
    // Unframed, the offsets are sums of the field sizes: 7, then 7 + 4 = 11, then 11 + 70 = 81.
    // Framed, each record adds a marker on both sides: the version starts at 4 + 7 + 4 + 4 = 19,
    // and from step_no on each 4-byte record takes 12 bytes.
    for (const auto& [name, at] : offsets) {
        EXPECT_EQ(plain.offset(name), at[0]) << name;
        EXPECT_EQ(framed.offset(name), at[1]) << name;
    }
    EXPECT_EQ(test::le_i32(framed.bytes, 0), 7);
}

TEST(UcdGeom, NodeIdsThatAreNotPositionsRequestTheNodeSearch) {
    UcdFileDef s = two_hex_file(false, 1, 1, 1);
    // Shrinking the vector is enough to reduce the mesh, because the writer takes the node count
    // from coords and the element count from elem_types.
    s.coords.resize(3);
    s.node_ids = {1, 2, 4};
    s.elem_types = {4};
    s.elem_ids = {1};
    s.materials = {1};
    s.connections = {1, 2, 4, 1};
    // Values without rows are written as 0, so the sections keep the sizes that three nodes and
    // one element require.
    s.node.rows.clear();
    s.elem.rows.clear();
    GeomEnv env;
    env.put(test::make_ucdbin(s).bytes);
    ASSERT_EQ(read_ucdbin_geom(env.st), 0);
    EXPECT_EQ(env.st.Fparam.nodesearch, 1);
    // Node 4 is the third node: the connectivity names ids, not positions.
    EXPECT_EQ(check_mesh(env.st), "");
    EXPECT_EQ(env.st.m_ids, (std::vector<int32_t>{1, 2, 4}));
    // The logged index counts from 0: position 2 is the first whose id is not index + 1, since it
    // holds 4 where 3 would be expected.
    EXPECT_NE(env.logs.log().find("      mids[         2]        : 4\n      Fparam.nodesearch : 1\n"),
              std::string::npos);

    // Ids 1..n keep the configured flag, whichever it is.
    for (const int8_t configured : {int8_t{0}, int8_t{1}}) {
        // Both settings are tried because with 0 alone a reader that clears the flag would pass,
        // and with 1 alone one that sets it would.
        GeomEnv plain;
        plain.put(test::make_ucdbin(two_hex_file(true, 2, 2, 2)).bytes);
        plain.st.Fparam.nodesearch = configured;
        ASSERT_EQ(read_ucdbin_geom(plain.st), 0);
        EXPECT_EQ(plain.st.Fparam.nodesearch, configured);
        EXPECT_EQ(plain.logs.log().find("mids["), std::string::npos);
    }
}

// A mesh of elements of the given types, each using nodes 1..its node count.
UcdFileDef typed_mesh(const std::vector<unsigned char>& types, const std::vector<int32_t>& node_counts) {
    UcdFileDef s;
    // The new nodes are all zero, so they coincide, which is enough for tests of types and counts.
    // Twenty nodes cover the largest element, type 14, and keep every id in the connectivity
    // valid.
    s.coords.resize(20);
    s.elem_types = types;
    // Elements may share nodes, so each starts again at node 1. Types and counts are separate
    // lists, which lets a test give a rejected type code a node count of its choice.
    for (const int32_t n : node_counts)
        for (int32_t k = 1; k <= n; ++k) s.connections.push_back(k);
    s.node.components = {{"t", "K", 1, 0, 0.0f}};
    return s;
}

TEST(UcdGeom, AcceptsEveryElementTypeWithItsNodeCount) {
    const std::vector<std::pair<unsigned char, int32_t>> types = {{2, 3},  {3, 4},  {4, 4},  {5, 5},  {6, 6},
                                                                  {7, 8},  {9, 6},  {10, 8}, {11, 10}, {14, 20}};
    for (const auto& [code, nodes] : types) {
        GeomEnv env;
        env.put(test::make_ucdbin(typed_mesh({code}, {nodes})).bytes);
        ASSERT_EQ(read_ucdbin_geom(env.st), 0) << int{code};
        EXPECT_EQ(check_mesh(env.st), "") << int{code};
        EXPECT_EQ(env.st.m_element_type, code);
        EXPECT_EQ(env.st.m_elemcoms, nodes);
        EXPECT_EQ(env.st.m_connectsize, nodes);
        EXPECT_EQ(static_cast<int32_t>(env.st.m_connections.size()), nodes);
        // The ids run from 1 to the node count, so the last one equals that count. This shows that
        // the final entry was read and not just allocated.
        EXPECT_EQ(env.st.m_connections.back(), nodes);
        EXPECT_EQ(env.st.m_elemtype_count[code], 1);
        // The node component after the connectivity is found.
        EXPECT_EQ(env.st.m_nnodecomponents, 1);
    }
}

TEST(UcdGeom, CensusOfMixedTypesKeepsTheFirstElementsShape) {
    // The tetrahedron sits between two hexahedra, so the connectivity has 8 + 4 + 8 = 20 entries
    // and cannot be sized as 3 x 8. Type 7 and 8 nodes are kept from the first element, while the
    // mixed flag tells that they do not hold for all.
    GeomEnv env;
    env.put(test::make_ucdbin(typed_mesh({7, 4, 7}, {8, 4, 8})).bytes);
    ASSERT_EQ(read_ucdbin_geom(env.st), 0);
    EXPECT_EQ(check_mesh(env.st), "");
    EXPECT_EQ(env.st.Fparam.mult_element_type, 1);
    EXPECT_EQ(env.st.m_element_type, 7);
    EXPECT_EQ(env.st.m_elemcoms, 8);
    EXPECT_EQ(env.st.m_connectsize, 20);
    EXPECT_EQ(env.st.m_elemtype_count[7], 2);
    EXPECT_EQ(env.st.m_elemtype_count[4], 1);
    EXPECT_NE(env.logs.log().find(" |||| m_nelements       :          3\n"
                                  " |||| m_connectsize     :         20\n"
                                  " |||| Trai    (type 2)  :          0\n"
                                  " |||| Quad    (type 3)  :          0\n"
                                  " |||| Tetra   (type 4)  :          1\n"
                                  " |||| Pyramid (type 5)  :          0\n"
                                  " |||| Prism   (type 6)  :          0\n"
                                  " |||| Hexa    (type 7)  :          2\n"
                                  " |||| Trai2   (type 9)  :          0\n"
                                  " |||| Quad2   (type10)  :          0\n"
                                  " |||| Tetra2  (type11)  :          0\n"
                                  " |||| Pyramid2(type12)  :          0\n"
                                  " |||| Prism2  (type13)  :          0\n"
                                  " |||| Hexa2   (type14)  :          0\n"),
              std::string::npos);

    // Several elements of one type must leave the mixed flag at 0: it depends on the number of
    // types, not of elements.
    GeomEnv single;
    single.put(test::make_ucdbin(typed_mesh({7, 7, 7}, {8, 8, 8})).bytes);
    ASSERT_EQ(read_ucdbin_geom(single.st), 0);
    EXPECT_EQ(single.st.Fparam.mult_element_type, 0);
    EXPECT_EQ(single.st.m_connectsize, 24);
}

TEST(UcdGeom, RejectsUnsupportedTypeCodesAsSignedBytes) {
    // Type codes are stored as signed bytes, so the message shows 200 as 200 - 256 = -56 and 255
    // as -1. Codes 12 and 13 have lines in the logged census but are rejected like the others.
    const std::vector<std::pair<unsigned char, int>> codes = {{0, 0},   {1, 1},   {8, 8},     {12, 12},
                                                              {13, 13}, {15, 15}, {200, -56}, {255, -1}};
    for (const auto& [code, shown] : codes) {
        for (const bool first : {true, false}) {
            GeomEnv env;
            const auto types = first ? std::vector<unsigned char>{code} : std::vector<unsigned char>{7, code};
            // The connectivity always has 16 entries, more than a single element needs, so the
            // failure cannot come from a short file. Trying the code in second place shows that
            // elements after a valid one are checked too.
            env.put(test::make_ucdbin(typed_mesh(types, {8, 8})).bytes);
            EXPECT_EQ(read_ucdbin_geom(env.st), 255);
            EXPECT_EQ(env.logs.err(), string_printf(" Unkown element type : %d\n", shown)) << int{code};
        }
    }
}

TEST(UcdGeom, MeshesWithoutElementsOrNodesAreAccepted) {
    UcdFileDef s = two_hex_file(true, 1, 1, 1);
    // The ids and materials set by two_hex_file can stay, because the writer emits one of each per
    // element type and so writes none. In this framed file the empty records still have their two
    // markers, which the reader must step over.
    s.elem_types.clear();
    s.connections.clear();
    s.elem.components.clear();
    GeomEnv env;
    env.put(test::make_ucdbin(s).bytes);
    ASSERT_EQ(read_ucdbin_geom(env.st), 0) << env.logs.err();
    EXPECT_EQ(env.st.m_nelements, 0);
    EXPECT_EQ(env.st.m_element_type, 0);
    EXPECT_EQ(env.st.m_elemcoms, 0);
    EXPECT_EQ(env.st.m_connectsize, 0);
    EXPECT_EQ(env.st.Fparam.mult_element_type, 0);
    EXPECT_EQ(env.st.m_nkinds, 4);
    EXPECT_EQ(check_mesh(env.st), "");

    // The node components remain, so the file has a section with headers but no value records. The
    // bounds are expected to be zeros rather than whatever start values a minimum and maximum
    // search would use.
    s.coords.clear();
    GeomEnv empty;
    empty.put(test::make_ucdbin(s).bytes);
    ASSERT_EQ(read_ucdbin_geom(empty.st), 0) << empty.logs.err();
    EXPECT_EQ(empty.st.m_nnodes, 0);
    EXPECT_EQ(empty.st.m_min, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(empty.st.m_max, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(empty.st.m_nnodecomponents, 2);
    EXPECT_EQ(empty.logs.err(), "");
    EXPECT_EQ(check_mesh(empty.st), "");
}

TEST(UcdGeom, NoComponentsLeaveNoTables) {
    UcdFileDef s = two_hex_file(false, 2, 1, 1);
    // A section with a component count of 0 ends right after that count. It has no data type
    // field, and reading one would take the bytes of whatever comes next.
    s.node.components.clear();
    s.elem.components.clear();
    GeomEnv env;
    env.put(test::make_ucdbin(s).bytes);
    ASSERT_EQ(read_ucdbin_geom(env.st), 0);
    EXPECT_EQ(env.st.m_ncomponents, 0);
    EXPECT_EQ(env.st.m_nkinds, 0);
    EXPECT_EQ(check_mesh(env.st), "");
    EXPECT_TRUE(env.st.m_name.empty());
    EXPECT_TRUE(env.st.m_nullflag.empty());
}

TEST(UcdGeom, BlockSizeOnlyBoundsTheReadCalls) {
    for (const int32_t desc : {1, 2}) {
        const auto bytes = test::make_ucdbin(two_hex_file(true, desc, 4, 3)).bytes;
        GeomEnv reference;
        reference.put(bytes);
        ASSERT_EQ(read_ucdbin_geom(reference.st), 0);
        // Zero and negative sizes must neither fail nor stall the read, and the largest int32 must
        // not overflow when a byte count is derived from it. The reference is read with the
        // default size.
        for (const int32_t blocksize : {1, 3, 0, -7, std::numeric_limits<int32_t>::max()}) {
            GeomEnv env;
            env.put(bytes);
            env.st.Fparam.blocksize = blocksize;
            ASSERT_EQ(read_ucdbin_geom(env.st), 0) << blocksize;
            EXPECT_TRUE(snapshot(env.st) == snapshot(reference.st)) << "blocksize " << blocksize;
        }
    }
}

TEST(UcdGeom, BigEndianHostReversesEveryFourByteItem) {
    for (const bool framed : {false, true}) {
        GeomEnv reference;
        reference.put(test::make_ucdbin(two_hex_file(framed, 2, 1, 4)).bytes);
        ASSERT_EQ(read_ucdbin_geom(reference.st), 0);

        // The file as a big-endian host sees it: every item reversed, bytes
        // and texts as they are.
        UcdFileDef s = two_hex_file(framed, 2, 1, 4);
        // The writer swaps the record markers as well, so a framed file now begins with the bytes
        // 0, 0, 0, 7. The comparison includes m_headfoot, so the framing must be recognized after
        // swapping.
        s.swapped = true;
        GeomEnv env;
        env.put(test::make_ucdbin(s).bytes);
        // Setting the flag by hand makes the reader swap on a little-endian machine too. It must
        // be set before the read.
        env.st.m_big_endian = 1;
        ASSERT_EQ(read_ucdbin_geom(env.st), 0) << env.logs.err();
        EXPECT_TRUE(snapshot(env.st) == snapshot(reference.st));
    }
}

TEST(UcdGeomFailure, MissingFileOrDirectory) {
    GeomEnv env;
    EXPECT_EQ(read_ucdbin_geom(env.st), 255);
    EXPECT_EQ(env.logs.err(), env.with_path(" can not open %s .\n"));

    GeomEnv dir_env;
    // On Linux, fopen can open a directory for reading and only the later read fails. A directory
    // under the file's name therefore needs its own check to give the same message as a missing
    // file.
    std::filesystem::create_directory(dir_env.path());
    EXPECT_EQ(read_ucdbin_geom(dir_env.st), 255);
    EXPECT_EQ(dir_env.logs.err(), dir_env.with_path(" can not open %s .\n"));
}

struct BadFile {
    const char* what;
    int32_t node_dt, elem_dt;
    // Runs on a finished file, either overwriting a count through its recorded offset or cutting
    // the bytes. The recorded offsets are not updated, so a patch must come before a cut that
    // removes its field.
    std::function<void(UcdFileBytes&)> edit;
    const char* message;  // %s: the path
};

void cut_at(UcdFileBytes& f, const std::string& field, std::ptrdiff_t delta) {
    // The field offset lies behind the leading marker, so the same delta can cut in different
    // places. With elem.ncomp and -1, an unframed file loses the last byte of the node values,
    // while a framed one ends inside the marker of the count record.
    f.bytes = f.cut(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(f.offset(field)) + delta));
}

// Huge counts must end as a short file and not as a failed allocation or a wrapped size. The
// powers of two in the table aim at wrapping: 1 << 30 elements of 4 bytes make 2^32, which is 0 in
// 32 bits. The vector length kHuge - 1 plus the scalar's 1 still fits in an int32.
constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
constexpr const char* kEof = " unexpected end of file : %s\n";

const std::vector<BadFile>& bad_files() {
    static const std::vector<BadFile> cases = {
        {"empty file", 1, 1, [](UcdFileBytes& f) { f.bytes.clear(); }, kEof},
        {"three bytes", 1, 1, [](UcdFileBytes& f) { f.bytes = f.cut(3); }, kEof},
        {"in the title", 1, 1, [](UcdFileBytes& f) { cut_at(f, "title", 10); }, kEof},
        {"before desc_type", 1, 1, [](UcdFileBytes& f) { cut_at(f, "desc_type", 0); }, kEof},
        {"in the nodes", 1, 1, [](UcdFileBytes& f) { cut_at(f, "nodes", 5); }, kEof},
        {"in element ids", 1, 1, [](UcdFileBytes& f) { cut_at(f, "elem_ids", 2); }, kEof},
        {"in materials", 1, 1, [](UcdFileBytes& f) { cut_at(f, "materials", 4); }, kEof},
        {"in element types", 1, 1, [](UcdFileBytes& f) { cut_at(f, "elem_types", 1); }, kEof},
        {"in connectivity", 1, 1, [](UcdFileBytes& f) { cut_at(f, "connections", 8); }, kEof},
        {"in a component header", 1, 1, [](UcdFileBytes& f) { cut_at(f, "node.header1", 3); }, kEof},
        {"in skipped node values", 1, 1, [](UcdFileBytes& f) { cut_at(f, "node.values", 7); }, kEof},
        {"in skipped kind records", 2, 2, [](UcdFileBytes& f) { cut_at(f, "elem.ncomp", -1); }, kEof},
        {"no element section", 1, 1, [](UcdFileBytes& f) { cut_at(f, "elem.ncomp", 0); }, kEof},
        {"in a listing", 3, 1, [](UcdFileBytes& f) { cut_at(f, "node.count0", 6); }, kEof},
        {"in a listing's ids", 1, 4, [](UcdFileBytes& f) { cut_at(f, "elem.ids1", 2); }, kEof},
        {"negative node count", 1, 1, [](UcdFileBytes& f) { f.set_i32("nnodes", -1); },
         " invalid count -1 in %s.\n"},
        {"huge node count", 1, 1, [](UcdFileBytes& f) { f.set_i32("nnodes", kHuge); }, kEof},
        {"negative element count", 1, 1, [](UcdFileBytes& f) { f.set_i32("nelements", -3); },
         " invalid count -3 in %s.\n"},
        {"huge element count", 1, 1, [](UcdFileBytes& f) { f.set_i32("nelements", 1 << 30); }, kEof},
        {"negative node components", 1, 1, [](UcdFileBytes& f) { f.set_i32("node.ncomp", -1); },
         " invalid count -1 in %s.\n"},
        {"huge node components", 1, 1, [](UcdFileBytes& f) { f.set_i32("node.ncomp", 1000000000); }, kEof},
        {"negative element components", 2, 2, [](UcdFileBytes& f) { f.set_i32("elem.ncomp", -2); },
         " invalid count -2 in %s.\n"},
        {"negative vector length", 1, 1, [](UcdFileBytes& f) { f.set_i32("node.veclen1", -1); },
         " invalid count -1 in %s.\n"},
        {"huge vector length", 1, 1, [](UcdFileBytes& f) { f.set_i32("node.veclen1", 1 << 30); }, kEof},
        {"huge listed vector length", 3, 1, [](UcdFileBytes& f) { f.set_i32("node.veclen1", kHuge - 1); }, kEof},
        {"node data type 0", 1, 1, [](UcdFileBytes& f) { f.set_i32("node.datatype", 0); },
         " Unknown data type : 0\n"},
        {"element data type 5", 1, 1, [](UcdFileBytes& f) { f.set_i32("elem.datatype", 5); },
         " Unknown data type : 5\n"},
        {"negative listing count", 3, 3, [](UcdFileBytes& f) { f.set_i32("elem.count1", -1); },
         " invalid count -1 in %s.\n"},
        {"huge listing count", 3, 3, [](UcdFileBytes& f) { f.set_i32("node.count0", 1 << 28); }, kEof},
        {"negative id listing count", 4, 4, [](UcdFileBytes& f) { f.set_i32("node.count1", -4); },
         " invalid count -4 in %s.\n"},
        {"huge id listing count", 4, 4, [](UcdFileBytes& f) { f.set_i32("elem.count0", kHuge); }, kEof},
    };
    return cases;
}

TEST(UcdGeomFailure, TruncatedFilesAndBadCounts) {
    for (const BadFile& c : bad_files()) {
        for (const bool framed : {false, true}) {
            // Built anew for each pass because the edit changes it. Running both framings matters,
            // since markers shift the offsets and add bytes that have to be skipped.
            UcdFileBytes file = test::make_ucdbin(two_hex_file(framed, 1, c.node_dt, c.elem_dt));
            c.edit(file);
            GeomEnv env;
            env.put(file.bytes);
            EXPECT_EQ(read_ucdbin_geom(env.st), 255) << c.what << (framed ? " framed" : "");
            // The whole captured text is compared, so a second message after the first failure
            // would also fail the test.
            EXPECT_EQ(env.logs.err(), env.with_path(c.message)) << c.what << (framed ? " framed" : "");
        }
    }
}

// The start of a file in AVS's own binary layout: the byte 7, then the node,
// cell, node data, cell data and model data counts and the size of the cell
// lists, followed here by a few bytes of the cell table.
std::vector<unsigned char> avs_binary_head(int32_t nnodes, int32_t ncells) {
    std::vector<unsigned char> b = {7};
    // Six little-endian counts directly after the leading byte, with no padding. The cell list
    // size is 4 bytes per cell, for example 48 for 12 cells.
    for (const int32_t v : {nnodes, ncells, 1, 0, 0, 4 * ncells})
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k)));
    for (int k = 0; k < 12; ++k) b.push_back(0);
    return b;
}

// A file of AVS's layout ends the read before its counts are taken for an
// element table, with the vtk_file name relative to in_dir.
TEST(UcdGeomFailure, AvsBinaryLayoutNamesTheVtkFileLine) {
    // The node count begins in the second byte, where a framed file of the other layout has the
    // zeros of its marker: 13 nodes give 07 0d 00 00. With 2^24 + 1 the count's high byte falls
    // outside the first four bytes, and the two-byte file must be recognized without a complete
    // first word.
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> files = {
        {"small mesh", avs_binary_head(13, 12)},
        {"node count 2^24 + 1", avs_binary_head((1 << 24) + 1, 1)},
        {"two bytes", {7, 13}},
    };
    for (const auto& [what, bytes] : files) {
        // The second prefix contains a directory. The message must show the full path first but
        // keep run/ in the vtk_file value, which omits only in_dir.
        for (const char* prefix : {"g_", "run/g_"}) {
            GeomEnv env;
            env.st.Fparam.in_prefix = prefix;
            std::filesystem::create_directory(env.dir.path() + "/run");
            const std::string name = std::string(prefix) + "00001.bin";
            test::write_bytes(env.dir.path() + "/" + name, bytes);
            EXPECT_EQ(read_ucdbin_geom(env.st), 255) << what;
            EXPECT_EQ(env.logs.err(), " " + env.dir.path() + "/" + name +
                                          " is an AVS binary UCD file; read it with vtk_file=" + name + ".\n")
                << what;
        }
    }
}

// A framed file of this layout starts with the byte 7 too; cut anywhere in
// its keyword record it stays a short file of this layout, and markers after
// the first are not looked at.
TEST(UcdGeomFailure, FramedKeywordRecordCutShortIsNoAvsFile) {
    const UcdFileBytes file = test::make_ucdbin(two_hex_file(true, 1, 1, 1));
    // The keyword record is 4 + 7 + 4 = 15 bytes long. The cuts leave one byte, part of the
    // leading marker, the whole marker, part of the keyword, and all but the last byte of the
    // closing marker.
    for (const std::size_t n : {1, 3, 4, 9, 14}) {
        GeomEnv env;
        env.put(file.cut(n));
        EXPECT_EQ(read_ucdbin_geom(env.st), 255) << n;
        EXPECT_EQ(env.logs.err(), env.with_path(kEof)) << n;
    }
    UcdFileBytes lying = file;
    // Offset 11 is the closing marker of the keyword record, behind 4 marker and 7 text bytes. The
    // new value is stored as 07 0d 00 00, the same bytes that start an AVS file with 13 nodes, yet
    // the read must succeed.
    lying.put_i32(11, 0x0d07);
    GeomEnv env;
    env.put(lying.bytes);
    EXPECT_EQ(read_ucdbin_geom(env.st), 0) << env.logs.err();
}

// A file of size beyond 2 GiB is made sparse: its content is a valid data
// set followed by a hole.
bool make_sparse(const std::string& path, const std::vector<unsigned char>& head, std::uintmax_t size) {
    test::write_bytes(path, head);
    std::error_code ec;
    // Growing a file this way fills the new part with zeros, usually without using disk space. The
    // error_code overload reports a refusal instead of throwing, so the caller can skip the test.
    std::filesystem::resize_file(path, size, ec);
    return !ec;
}

TEST(UcdGeom, FilesBeyondTwoGibibytes) {
    GeomEnv env;
    // 2^31 + 4100 = 2147487748 does not fit in a signed 32-bit integer, so a size kept in one
    // would come out negative. The hole counts as bytes after the last section, which are allowed.
    const std::uintmax_t size = (std::uintmax_t{1} << 31) + 4100;
    if (!make_sparse(env.path(), test::make_ucdbin(two_hex_file(true, 1, 2, 1)).bytes, size))
        GTEST_SKIP() << "no sparse file";
    ASSERT_EQ(read_ucdbin_geom(env.st), 0) << env.logs.err();
    EXPECT_EQ(env.st.m_filesize, static_cast<int64_t>(size));
    EXPECT_NE(env.logs.log().find(" |||| m_filesize        : 2147487748\n"), std::string::npos);
}

TEST(UcdBinReader, ChecksAndSkipsBeyondTwoGibibytes) {
    LogCapture logs;
    TempDir dir;
    State st;
    const std::string path = dir.file("big.bin");
    // 3 x 2^30 = 3221225472 is above the int32 limit, so an offset cut to 32 bits would turn
    // negative and the skip would miss the item.
    const int64_t at = int64_t{3} << 30;
    {
        // Writing after a seek past the end leaves a hole before the item. The inner scope closes
        // the stream, so the four bytes are flushed before the file is opened for reading.
        std::ofstream out(path, std::ios::binary);
        out.seekp(at);
        const unsigned char item[4] = {0x78, 0x56, 0x34, 0x12};
        out.write(reinterpret_cast<const char*>(item), 4);
        if (!out) GTEST_SKIP() << "no sparse file";
    }
    File file(path, "rb");
    ASSERT_TRUE(file);
    UcdBinReader rd(st, file, path, file.size());
    EXPECT_EQ(rd.size(), at + 4);
    ASSERT_TRUE(rd.skip(at));
    int32_t v = 0;
    ASSERT_TRUE(rd.read_raw_i32(v));
    EXPECT_EQ(v, 0x12345678);
    // The item was the last thing in the file, so even one more byte is too many. A C seek past
    // the end succeeds by itself, so the refusal and its message must come from comparing with the
    // size passed to the constructor.
    EXPECT_FALSE(rd.skip(1));
    EXPECT_EQ(logs.err(), " unexpected end of file : " + path + "\n");
}

}  // namespace
}  // namespace ruvo
