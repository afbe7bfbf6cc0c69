/*
 * Checks the coordinate and connectivity blocks that write_geom puts in files and set_geom puts in
 * buffers of the State, byte for byte against values worked out from the mesh. A test deals a
 * small mesh into sub-volumes by hand, loads it with load_mesh, then handles one sub-volume at a
 * time. The local node numbers live in m_nodes_trans, which the sub-volumes of a State share, so
 * they are set again for each sub-volume before the writer runs. The last two tests check the
 * return value 255 and the error text.
 */
#include "output/geom_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "model/state.h"
#include "output/output_fixture.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::Bytes;
using test::LogCapture;
using test::Mesh;
using test::read_bytes;
using test::TempDir;

// Two tetrahedra in sub-volume 0 and one in sub-volume 3 (sharing node 2),
// of a 12-node mesh in an octree of depth 1.
Mesh tetra_mesh() {
    Mesh m;
    m.nnodes = 12;
    m.elements = {{5, 9, 2, 7}, {9, 2, 7, 11}, {1, 3, 12, 2}};
    m.types = {4, 4, 4};
    m.subvolume = {0, 0, 3};
    return m;
}

// The expected connectivity of sub-volume s: every element's nodes as
// positions in the sub-volume's sorted node list.
std::vector<unsigned char> expected_connect(const Mesh& mesh, int nvolumes, int s) {
    const auto lists = test::subvolume_node_lists(mesh, nvolumes);
    const auto& list = lists[static_cast<std::size_t>(s)];
    Bytes b;
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
        if (mesh.subvolume[e] != s) continue;
        // The mesh counts nodes from 1 and the lists from 0, hence m - 1. Each node of an element
        // in s is in that list by construction, so lower_bound lands on it exactly. In sub-volume
        // 0 of tetra_mesh the list is 1, 4, 6, 8, 10, and element 5, 9, 2, 7 becomes 1, 3, 0, 2.
        for (int32_t m : mesh.elements[e])
            b.i32(static_cast<int32_t>(std::lower_bound(list.begin(), list.end(), m - 1) - list.begin()));
    }
    return b.bytes();
}

// s1 counts sub-volumes from 1, unlike s elsewhere in these tests. The prefix is fixed, so a test
// must set out_prefix to "case" for the names to match: (1, 8, "coord") gives
// case_0000001_0000008_coord.dat.
std::string geom_name(const TempDir& dir, int s1, int n, const char* kind) {
    return dir.file(string_printf("case_%07d_%07d_%s.dat", s1, n, kind));
}

// Writes the 0-based sub-volume s and returns the writer's status. Numbering comes first because
// m_nodes_trans may still hold another sub-volume's positions. The leaves are the last m_nvolumes
// octree entries, so at depth 1 sub-volume 3 is entry 9 - 8 + 3 = 4. For tetra_mesh its node
// offset is 5 and its element offset 2, the totals of the sub-volumes before it.
int write_subvolume(State& st, int s) {
    const auto si = static_cast<std::size_t>(s);
    test::number_locally(st, s);
    return write_geom(st, s + 1, st.m_nvolumes, st.m_octree_size - st.m_nvolumes + s, st.m_elems_per_subvolume[si],
                      st.m_nodes_per_subvolume[si], test::node_offset_of(st, s), test::elem_offset_of(st, s));
}

TEST(GeomWriter, EachSubVolumeGetsItsCoordinatesAndLocalConnectivity) {
    LogCapture logs;
    TempDir dir;
    State st;
    st.Fparam.out_dir = dir.path();
    st.Fparam.out_prefix = "case";
    const Mesh mesh = tetra_mesh();
    test::load_mesh(st, mesh, 1);
    const auto lists = test::subvolume_node_lists(mesh, 8);

    for (int s = 0; s < 8; ++s) {
        ASSERT_EQ(write_subvolume(st, s), 0) << s;
        EXPECT_EQ(read_bytes(geom_name(dir, s + 1, 8, "coord")), test::coord_bytes(lists[static_cast<std::size_t>(s)]))
            << s;
        EXPECT_EQ(read_bytes(geom_name(dir, s + 1, 8, "connect")), expected_connect(mesh, 8, s)) << s;
    }
    // The hand-worked numbers: global nodes 1, 4, 6, 8, 10 numbered 0..4.
    EXPECT_EQ(read_bytes(geom_name(dir, 1, 8, "connect")),
              Bytes().i32(1).i32(3).i32(0).i32(2).i32(3).i32(0).i32(2).i32(4).bytes());
    // Node 2 is shared: it is written in both coordinate blocks.
    EXPECT_EQ(read_bytes(geom_name(dir, 4, 8, "coord")), test::coord_bytes({0, 1, 2, 11}));
    // Empty sub-volumes get two empty files.
    EXPECT_TRUE(test::file_exists(dir.file("case_0000003_0000008_coord.dat")));
    // Sub-volume 2, number 3 in the file name, has no elements and so no nodes.
    EXPECT_TRUE(read_bytes(dir.file("case_0000003_0000008_coord.dat")).empty());
    EXPECT_TRUE(read_bytes(dir.file("case_0000003_0000008_connect.dat")).empty());
    EXPECT_EQ(logs.err(), "");
}

TEST(GeomWriter, SetGeomFillsTheBlocksInFileOrder) {
    LogCapture logs;
    State st;
    const Mesh mesh = tetra_mesh();
    test::load_mesh(st, mesh, 1);
    const auto lists = test::subvolume_node_lists(mesh, 8);
    for (int s : {0, 3}) {
        const auto si = static_cast<std::size_t>(s);
        test::number_locally(st, s);
        // Buffers as the driver sizes them, holding leftovers.
        st.m_subvolume_coords.assign(3 * static_cast<std::size_t>(st.m_nodes_per_subvolume[si]), 7.0f);
        // Sub-volume 0 needs 15 floats and 8 connectivity entries, sub-volume 3 needs 12 and 4. No
        // expected value is 7, so an item that set_geom leaves alone makes the comparison fail.
        st.m_subvolume_connect.assign(static_cast<std::size_t>(st.m_conns_per_subvolume[si]), 7);
        // The octree of depth 1 has its root at entry 0, so 1 + s is the entry of the leaf, not a
        // file number.
        ASSERT_EQ(set_geom(st, 1 + s, st.m_nodes_per_subvolume[si], st.m_elems_per_subvolume[si],
                           test::node_offset_of(st, s), test::elem_offset_of(st, s)),
                  0);
        EXPECT_EQ(test::raw_bytes(st.m_subvolume_coords), test::coord_bytes(lists[si])) << s;
        EXPECT_EQ(test::raw_bytes(st.m_subvolume_connect), expected_connect(mesh, 8, s)) << s;
    }
    EXPECT_EQ(logs.err(), "");
}

// A grid of nx x ny (x nz) points whose cells are dealt to sub-volumes 0
// and 1 alternately; the corners come from the cell origin alone.
TEST(GeomWriter, StructuredCellsTakeTheirCornersFromTheCellOrigin) {
    struct Case {
        int ndim;
        int nx, ny, nz;
    };
    for (const Case c : {Case{2, 4, 3, 1}, Case{3, 3, 3, 3}}) {
        SCOPED_TRACE(c.ndim);
        LogCapture logs;
        TempDir dir;
        // Global node number, from 1, with i running fastest. In the 4 x 3 grid the point (1, 1)
        // is 1 + 1 + 4 = 6.
        auto number = [&](int i, int j, int k) { return 1 + i + c.nx * j + c.nx * c.ny * k; };
        Mesh mesh;
        mesh.nnodes = c.nx * c.ny * c.nz;
        std::vector<int32_t> origins;
        // A 2-D grid has nz = 1, and nz - 1 would give no layer of cells at all.
        const int cz = c.ndim == 2 ? 1 : c.nz - 1;
        for (int k = 0; k < cz; ++k)
            for (int j = 0; j + 1 < c.ny; ++j)
                for (int i = 0; i + 1 < c.nx; ++i) {
                    // Corners go round the lower face, not row by row: the first cell of the 4 x 3
                    // grid is 1, 2, 6, 5. In 3-D the same round follows one layer higher, so the
                    // first cell of the 3 x 3 x 3 grid is 1, 2, 5, 4, 10, 11, 14, 13.
                    std::vector<int32_t> corners = {number(i, j, k), number(i + 1, j, k), number(i + 1, j + 1, k),
                                                    number(i, j + 1, k)};
                    if (c.ndim == 3)
                        for (int q = 0; q < 4; ++q)
                            corners.push_back(corners[static_cast<std::size_t>(q)] + c.nx * c.ny);
                    mesh.elements.push_back(corners);
                    mesh.types.push_back(c.ndim == 2 ? 3 : 7);
                    mesh.subvolume.push_back(static_cast<int>(mesh.subvolume.size() % 2));
                    // One entry per cell in the same order as mesh.elements, holding the number of
                    // its lowest corner, from which the writer has to derive the others.
                    origins.push_back(number(i, j, k));
                }
        State st;
        st.Fparam.out_dir = dir.path();
        st.Fparam.out_prefix = "case";
        test::load_mesh(st, mesh, 1);
        // The mesh is loaded as an unstructured one first, which fills the sub-volume lists and
        // counts; only then is the State switched to a structured grid.
        st.Fparam.struct_grid = 1;
        st.Fparam.ndim = c.ndim;
        st.Fparam.dim1 = c.nx;
        st.Fparam.dim2 = c.ny;
        st.Fparam.dim3 = c.nz;
        st.m_cell_origin = origins;
        st.m_connections.assign(st.m_connections.size(), -1);  // structured grids do not use them
        for (int s = 0; s < 2; ++s) {
            ASSERT_EQ(write_subvolume(st, s), 0);
            EXPECT_EQ(read_bytes(geom_name(dir, s + 1, 8, "connect")), expected_connect(mesh, 8, s)) << s;
        }
        EXPECT_EQ(logs.err(), "");
    }
}

TEST(GeomWriter, MixedElementTypesUseEachTypesNodeCountInGlobalOrder) {
    LogCapture logs;
    TempDir dir;
    Mesh mesh;
    mesh.nnodes = 9;
    mesh.elements = {{1, 2, 3}, {2, 3, 4, 5}, {6, 7, 8}, {4, 5, 9, 1, 6, 7}, {3, 9, 8, 2}};
    mesh.types = {2, 3, 2, 6, 4};
    mesh.subvolume = {0, 5, 5, 0, 5};
    State st;
    st.Fparam.out_dir = dir.path();
    st.Fparam.out_prefix = "case";
    test::load_mesh(st, mesh, 1);
    st.Fparam.mult_element_type = 1;
    // With mixed types no single node count fits the elements. Clearing it, and the element lists
    // below, means the result has to come from the type and sub-volume of each element.
    st.m_elemcoms = 0;
    st.m_subvolume_elems.clear();  // not built for mixed types
    // Sub-volume 0 mixes elements of 3 and 6 nodes, sub-volume 5 has elements of 4, 3 and 4, and
    // sub-volume 6 is empty.
    for (int s : {0, 5, 6}) {
        ASSERT_EQ(write_subvolume(st, s), 0);
        EXPECT_EQ(read_bytes(geom_name(dir, s + 1, 8, "connect")), expected_connect(mesh, 8, s)) << s;
    }
    // Sub-volume 5 is number 6 in the name; its 11 connectivity entries of 4 bytes make 44 bytes.
    EXPECT_EQ(read_bytes(geom_name(dir, 6, 8, "connect")).size(), 4u * (4 + 3 + 4));
    EXPECT_EQ(logs.err(), "");
}

TEST(GeomWriter, BigEndianHostReversesEveryItem) {
    LogCapture logs;
    TempDir little, big;
    const Mesh mesh = tetra_mesh();
    State st;
    st.Fparam.out_prefix = "case";
    test::load_mesh(st, mesh, 1);
    st.Fparam.out_dir = little.path();
    ASSERT_EQ(write_subvolume(st, 0), 0);
    st.Fparam.out_dir = big.path();
    // Only the flag changes, not the host, so the second run swaps data that is little-endian in
    // memory and must yield the first run's files with each 4-byte word reversed.
    st.m_big_endian = 1;
    ASSERT_EQ(write_subvolume(st, 0), 0);
    for (const char* kind : {"coord", "connect"})
        EXPECT_EQ(read_bytes(geom_name(big, 1, 8, kind)),
                  test::reverse_words(read_bytes(geom_name(little, 1, 8, kind))))
            << kind;

    st.m_subvolume_coords.clear();
    st.m_subvolume_connect.clear();
    // The buffers were emptied, so set_geom has to size them itself: 15 floats for 5 nodes and 8
    // entries for 2 tetrahedra. The big-endian flag and the numbering of sub-volume 0 are still in
    // force from the write above.
    ASSERT_EQ(set_geom(st, 1, 5, 2, 0, 0), 0);
    EXPECT_EQ(test::raw_bytes(st.m_subvolume_coords), read_bytes(geom_name(big, 1, 8, "coord")));
    EXPECT_EQ(test::raw_bytes(st.m_subvolume_connect), read_bytes(geom_name(big, 1, 8, "connect")));
}

TEST(GeomWriter, EmptyMeshWritesEmptyFiles) {
    LogCapture logs;
    TempDir dir;
    State st;
    st.Fparam.out_dir = dir.path();
    st.Fparam.out_prefix = "case";
    // Depth 0 gives a single sub-volume whose leaf is also the root, entry 0, which is why the
    // set_geom call below passes 0.
    test::load_mesh(st, Mesh{}, 0);
    ASSERT_EQ(write_subvolume(st, 0), 0);
    EXPECT_TRUE(test::file_exists(geom_name(dir, 1, 1, "coord")));
    EXPECT_TRUE(read_bytes(geom_name(dir, 1, 1, "coord")).empty());
    EXPECT_TRUE(read_bytes(geom_name(dir, 1, 1, "connect")).empty());
    EXPECT_EQ(set_geom(st, 0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(st.m_subvolume_coords.empty());
    EXPECT_EQ(logs.err(), "");
}

TEST(GeomWriter, UnwritableOutputIsReported) {
    // A missing directory: the coordinate file cannot be created.
    {
        LogCapture logs;
        TempDir dir;
        State st;
        st.Fparam.out_dir = dir.file("missing");
        st.Fparam.out_prefix = "case";
        test::load_mesh(st, tetra_mesh(), 1);
        EXPECT_EQ(write_subvolume(st, 0), 255);
        EXPECT_EQ(logs.err(), " can not open " + dir.file("missing/case_0000001_0000008_coord.dat") + ".\n");
    }
    // The connectivity name taken by a directory: the coordinates are complete.
    {
        LogCapture logs;
        TempDir dir;
        State st;
        st.Fparam.out_dir = dir.path();
        st.Fparam.out_prefix = "case";
        const Mesh mesh = tetra_mesh();
        test::load_mesh(st, mesh, 1);
        // A directory of that name makes opening the file for writing fail, whatever the user's
        // permissions.
        std::filesystem::create_directory(geom_name(dir, 1, 8, "connect"));
        EXPECT_EQ(write_subvolume(st, 0), 255);
        EXPECT_EQ(logs.err(), " can not open " + geom_name(dir, 1, 8, "connect") + ".\n");
        EXPECT_EQ(read_bytes(geom_name(dir, 1, 8, "coord")), test::coord_bytes({1, 4, 6, 8, 10}));
    }
}

TEST(GeomWriter, NodesOutsideTheMeshOrTheSubVolumeAreReported) {
    struct Case {
        const char* what;
        std::size_t entry;  // index into m_connections (element 0 of sub-volume 0)
        int32_t value;
        const char* err;
    };
    // The mesh has 12 nodes, so 13 is the first number past the end and 0 the last one before the
    // start. Node 3 exists but belongs to sub-volume 3 only, so its entry in m_nodes_trans is
    // still the 0 set by load_mesh.
    const Case cases[] = {
        {"beyond the mesh", 1, 13, " invalid node number 13.\n"},
        {"zero", 0, 0, " invalid node number 0.\n"},
        {"in another sub-volume", 2, 3, " invalid node number 3.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        TempDir dir;
        State st;
        st.Fparam.out_dir = dir.path();
        st.Fparam.out_prefix = "case";
        test::load_mesh(st, tetra_mesh(), 1);
        st.m_connections[c.entry] = c.value;
        EXPECT_EQ(write_subvolume(st, 0), 255);
        EXPECT_EQ(logs.err(), c.err);
    }
    // A node list that runs past the stored lists.
    LogCapture logs;
    State st;
    test::load_mesh(st, tetra_mesh(), 1);
    // Leaf 4 is sub-volume 3 with 4 nodes, whose list starts at 5. Offset 8 asks for entries 8 to
    // 11, but m_subvolume_nodes holds only 5 + 4 = 9.
    EXPECT_EQ(set_geom(st, 4, 4, 1, 8, 2), 255);
    EXPECT_EQ(logs.err(), " inconsistent m_subvolume_nodes.\n");
}

}  // namespace
}  // namespace ruvo
