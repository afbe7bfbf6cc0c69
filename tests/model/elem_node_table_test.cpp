// The element node-count table bounds a type code by the table it is looked
// up in.
#include <gtest/gtest.h>

#include "model/state.h"

namespace ruvo {
namespace {

TEST(ElemNodeTable, BoundsTypeCodesByItsOwnTable) {
    const ElemNodeTable ucd = kUcdElemNodes;
    const ElemNodeTable vtk = kVtkElemNodes;
    EXPECT_EQ(ucd.count(7), 8);    // hexahedron
    EXPECT_EQ(ucd.count(14), 20);  // quadratic hexahedron
    EXPECT_EQ(ucd.count(15), 0);
    EXPECT_EQ(ucd.count(16), -1);
    EXPECT_EQ(ucd.count(19), -1);  // a VTK code past the UCD table
    EXPECT_EQ(ucd.count(-1), -1);
    EXPECT_EQ(vtk.count(10), 4);   // tetrahedron
    EXPECT_EQ(vtk.count(19), 20);
    EXPECT_EQ(vtk.count(20), -1);
    EXPECT_EQ(vtk.count(-1), -1);
}

TEST(ElemNodeTable, StateStartsWithTheUcdTableAndTakesAnother) {
    State st;
    EXPECT_EQ(st.m_elem_nodes.entries().size(), kUcdElemNodes.size());
    EXPECT_EQ(st.m_elem_nodes.count(19), -1);
    st.m_elem_nodes = kVtkElemNodes;
    EXPECT_EQ(st.m_elem_nodes.entries().size(), kVtkElemNodes.size());
    EXPECT_EQ(st.m_elem_nodes.count(19), 20);
}

}  // namespace
}  // namespace ruvo
