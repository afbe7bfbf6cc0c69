// check_mesh on a consistent mixed-type mesh and on copies of it with one
// invariant broken each: the good ones pass, every broken one is reported
// with the invariant it breaks.
#include "model/check_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "model/state.h"

namespace ruvo {
namespace {

// A tetrahedron (UCD type 4) and a prism (type 6) on 7 nodes, a node scalar
// and an element 3-vector.
void fill_mixed_mesh(State& st) {
    st.m_nnodes = 7;
    // Three values per node, node after node, 21 in all. Nodes 5 to 7 lie at z = 2, which sets the
    // upper bound in z.
    st.m_coords = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 1, 0, 2, 0, 1, 2};
    st.m_ids = {1, 2, 3, 4, 5, 6, 7};
    st.m_min = {0, 0, 0};
    st.m_max = {1, 1, 2};
    st.m_nelements = 2;
    st.m_elemtypes = {4, 6};
    st.m_elementids = {1, 2};
    st.m_materials = {1, 1};
    // Node numbers counted from 1, element after element without separators: four for the
    // tetrahedron, then six for the prism. The length 4 + 6 = 10 has to agree with m_connectsize.
    st.m_connections = {1, 2, 3, 4, 1, 2, 3, 5, 6, 7};
    st.m_connectsize = 10;
    st.m_element_type = 4;
    // Node count of the first element's type, also in a mixed mesh.
    st.m_elemcoms = 4;
    // The census per type must match the type list: one element each of types 4 and 6.
    st.m_elemtype_count[4] = 1;
    st.m_elemtype_count[6] = 1;
    st.Fparam.mult_element_type = 1;
    st.m_nnodecomponents = 1;
    st.m_nelemcomponents = 1;
    // Components and kinds are counted apart: the scalar gives one kind and the vector three, so 2
    // components make 1 + 3 = 4 kinds. m_veclen lists the node components first, then the element
    // components.
    st.m_ncomponents = 2;
    st.m_nnodekinds = 1;
    st.m_nelemkinds = 3;
    st.m_nkinds = 4;
    st.m_veclen = {1, 3};
    st.m_name = {Text16{'p'}, Text16{'s'}};
    st.m_unit = {Text16{'P', 'a'}, Text16{'P', 'a'}};
    // One entry per kind, 4 in all, whereas names and units have one per component.
    st.m_nullflag = {0, 0, 0, 0};
    st.m_nulldata = {0, 0, 0, 0};
}

// The same mesh as two tetrahedra of a single type, without a type list.
void as_single_type_without_types(State& st) {
    st.m_nelements = 2;
    st.m_elemtypes.clear();
    // Without a type list there is nothing to count, so the census goes back to zero.
    st.m_elemtype_count = {};
    st.m_connections = {1, 2, 3, 4, 5, 6, 7, 1};
    // 2 elements times the 4 nodes of m_elemcoms, which stays as fill_mixed_mesh set it; this
    // function therefore has to run after it.
    st.m_connectsize = 8;
    st.Fparam.mult_element_type = 0;
}

// One row is a label, an edit and the expected piece of the report. The edits are captureless
// lambdas or plain functions, so the table can hold them as function pointers.
struct MeshCase {
    const char* label;
    // Applied to the mixed mesh; nullptr checks a fresh state instead.
    void (*edit)(State&);
    // A piece of the report; nullptr for a consistent mesh.
    const char* broken;
};

// Prints the label in failures instead of the pointers in the row.
void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.label; }

// Each edit works on a newly filled mesh, so the rows do not affect each other. A row often
// adjusts related fields as well, to leave one rule broken: the vector lengths {-1, 5} and {3, 1}
// both still sum to 4 kinds, so the first fails on the sign alone and the second only on the split
// between node and element kinds.
const MeshCase kCases[] = {
    // Consistent meshes.
    {"MixedTypes", [](State&) {}, nullptr},
    {"FreshState", nullptr, nullptr},
    {"SingleTypeWithoutTypeList", as_single_type_without_types, nullptr},
    {"SingleTypeWithTypeList",
     [](State& st) {
         as_single_type_without_types(st);
         st.m_elemtypes = {4, 4};
         // Once the type list is back, the census has to agree with it again.
         st.m_elemtype_count[4] = 2;
     },
     nullptr},
    {"NoOptionalArrays",
     [](State& st) {
         // Node ids, materials and element ids may be empty; when filled, they need one entry per
         // node or element, as the rows on short and long arrays show.
         st.m_ids.clear();
         st.m_materials.clear();
         st.m_elementids.clear();
     },
     nullptr},
    {"NodeIdsNotPositionsWithNodeSearch",
     [](State& st) {
         st.m_ids = {10, 20, 30, 40, 50, 60, 70};
         st.m_connections = {10, 20, 30, 40, 10, 20, 30, 50, 60, 70};
         // With this flag connectivity entries are looked up as node ids, so 10 to 70 are valid. A
         // later row uses the same connectivity without the flag, and there 10 is outside 1..7.
         st.Fparam.nodesearch = 1;
     },
     nullptr},
    {"NoComponentsOneKind",
     [](State& st) {
         st.m_nnodecomponents = st.m_nelemcomponents = st.m_ncomponents = 0;
         st.m_nnodekinds = st.m_nelemkinds = 0;
         // A mesh without components may still have one kind, although the node and element kinds
         // add up to 0. The arrays per component and per kind are then all empty.
         st.m_nkinds = 1;
         st.m_veclen.clear();
         st.m_name.clear();
         st.m_unit.clear();
         st.m_nullflag.clear();
         st.m_nulldata.clear();
     },
     nullptr},
    {"NaNCoordinateOutsideTheBox", [](State& st) { st.m_coords[4] = std::nanf(""); }, nullptr},
    {"NaNBounds", [](State& st) { st.m_min[2] = st.m_max[2] = std::nanf(""); }, nullptr},

    // Counts and array sizes.
    {"NegativeNodeCount",
     [](State& st) {
         st.m_nnodes = -1;
         // Emptied along with the count, so that the report is not about leftover coordinates.
         st.m_coords.clear();
     },
     "m_nnodes is negative"},
    {"NegativeElementKinds",
     [](State& st) {
         st.m_nelemkinds = -3;
         // 1 + (-3) = -2 keeps the sum of kinds right, so only the negative count is wrong.
         st.m_nkinds = -2;
     },
     "m_nelemkinds is negative"},
    {"CoordsShort", [](State& st) { st.m_coords.pop_back(); }, "m_coords holds 20 entries"},
    {"IdsShort", [](State& st) { st.m_ids.pop_back(); }, "m_ids holds 6 entries"},
    {"ElemTypesShort", [](State& st) { st.m_elemtypes.pop_back(); }, "m_elemtypes holds 1 entries"},
    {"MaterialsLong", [](State& st) { st.m_materials.push_back(1); }, "m_materials holds 3 entries"},
    {"ElementIdsShort", [](State& st) { st.m_elementids.pop_back(); }, "m_elementids holds 1 entries"},
    {"ConnectSizeAboveArray", [](State& st) { st.m_connectsize = 11; }, "m_connections holds 10 entries"},

    // Connectivity.
    {"ConnectionZero", [](State& st) { st.m_connections[0] = 0; }, "connectivity entry 0 is 0, outside 1..7"},
    {"ConnectionPastLastNode", [](State& st) { st.m_connections[9] = 8; }, "connectivity entry 9 is 8"},
    {"NodeIdsInConnectivityWithoutNodeSearch",
     [](State& st) { st.m_connections = {10, 20, 30, 40, 10, 20, 30, 50, 60, 70}; }, "connectivity entry 0 is 10"},

    // Element types and the connectivity length.
    {"TypeOfOtherNodeCount",
     [](State& st) {
         st.m_elemtypes[1] = 7;
         st.m_elemtype_count = {};
         // Type 7 has 8 nodes, so the types call for 4 + 8 = 12 entries against the 10 present.
         // The census follows the new type and stays out of the report.
         st.m_elemtype_count[4] = st.m_elemtype_count[7] = 1;
     },
     "the element types call for 12"},
    {"TypeWithoutNodes", [](State& st) { st.m_elemtypes[1] = 15; }, "has type 15, which has no nodes"},
    {"TypePastTheTable", [](State& st) { st.m_elemtypes[1] = 16; }, "has type 16, which has no nodes"},
    {"TypeCensusOff", [](State& st) { st.m_elemtype_count[6] = 0; }, "m_elemtype_count[6] is 0"},
    {"MixedTypesFlaggedSingle", [](State& st) { st.Fparam.mult_element_type = 0; },
     "type 6 in a mesh of the single type 4"},
    {"MixedTypesWithoutTypeList", [](State& st) { st.m_elemtypes.clear(); }, "mixed element types without"},
    {"SingleTypeLengthOff",
     [](State& st) {
         as_single_type_without_types(st);
         // 2 elements times 5 give 10, while the connectivity has 8 entries.
         st.m_elemcoms = 5;
     },
     "m_nelements * m_elemcoms is 10"},
    {"ElemComsNotTheFirstType", [](State& st) { st.m_elemcoms = 6; }, "m_elemcoms is 6"},

    // Bounds.
    {"MinAboveMax", [](State& st) { st.m_min[1] = 2; }, "m_min[1] is above m_max"},
    {"CoordinateOutsideTheBox", [](State& st) { st.m_max[2] = 1.5f; }, "coordinate 2 of node 5"},

    // Components and kinds.
    {"ComponentCountNotTheSum", [](State& st) { st.m_ncomponents = 1; }, "m_ncomponents is 1"},
    {"KindCountNotTheSum", [](State& st) { st.m_nkinds = 3; }, "m_nkinds is 3, not"},
    {"NoComponentsButNames",
     [](State& st) {
         // Names are left in place while the component counts drop to 0, so two entries stand
         // where none are allowed.
         st.m_nnodecomponents = st.m_nelemcomponents = st.m_ncomponents = 0;
         st.m_veclen.clear();
     },
     "m_name holds 2 entries"},
    {"VeclenShort", [](State& st) { st.m_veclen.pop_back(); }, "m_veclen holds 1 entries"},
    {"NameShort", [](State& st) { st.m_name.pop_back(); }, "m_name holds 1 entries"},
    {"UnitLong", [](State& st) { st.m_unit.push_back(Text16{}); }, "m_unit holds 3 entries"},
    {"NullFlagShort", [](State& st) { st.m_nullflag.pop_back(); }, "m_nullflag holds 3 entries"},
    {"NullDataLong", [](State& st) { st.m_nulldata.push_back(0); }, "m_nulldata holds 5 entries"},
    {"NegativeVeclen", [](State& st) { st.m_veclen = {-1, 5}; }, "m_veclen[0] is negative"},
    {"NodeKindsFromElementComponent", [](State& st) { st.m_veclen = {3, 1}; }, "m_nnodekinds is 1"},
    {"VeclenSumNotTheKinds", [](State& st) { st.m_veclen = {1, 2}; }, "m_veclen sums to 3"},
};

class CheckMesh : public ::testing::TestWithParam<MeshCase> {};

TEST_P(CheckMesh, ReportsTheBrokenInvariant) {
    const MeshCase& c = GetParam();
    // A fresh State for each row; when edit is null it is checked just as constructed.
    State st;
    if (c.edit != nullptr) {
        fill_mixed_mesh(st);
        c.edit(st);
    }
    // An empty report means that no broken rule was found, so consistent meshes are compared with
    // the empty string and the others searched for their expected piece.
    const std::string report = check_mesh(st);
    if (c.broken == nullptr)
        EXPECT_EQ(report, "");
    else
        EXPECT_NE(report.find(c.broken), std::string::npos) << "report: \"" << report << "\"";
}

// Labels become test names, so they have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CheckMesh, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MeshCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace ruvo
