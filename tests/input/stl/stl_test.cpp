// STL readers and the triangle mesh built from their facets.
#include "input/stl/stl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/check_mesh.h"
#include "model/mesh_share.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::Bytes;
using test::LogCapture;
using test::TempDir;

// One facet: three vertices, x y z each.
using Facet = std::array<float, 9>;

// Puts the facets one after another, nine floats each, which is the layout the readers leave in
// m_coords.
std::vector<float> flatten(const std::vector<Facet>& facets) {
    std::vector<float> v;
    for (const Facet& f : facets) v.insert(v.end(), f.begin(), f.end());
    return v;
}

// Checks the whole mesh that setup_stl_geom builds from the given facets.
void expect_stl_mesh(State& st, const std::vector<Facet>& facets) {
    // The caller must have run a reader on st before. A failed ASSERT ends this helper alone, not
    // the test that called it.
    ASSERT_EQ(setup_stl_geom(st), 0);
    const int32_t nf = static_cast<int32_t>(facets.size());
    // Corners are not merged: two facets that share an edge still give 6 nodes, not 4.
    EXPECT_EQ(st.m_nnodes, 3 * nf);
    EXPECT_EQ(st.m_nelements, nf);
    EXPECT_EQ(st.m_connectsize, 3 * nf);
    EXPECT_EQ(st.m_elemcoms, 3);
    EXPECT_EQ(st.m_element_type, 2);
    EXPECT_EQ(st.m_nkinds, 1);
    EXPECT_EQ(st.m_elemtype_count[2], nf);
    // Both settings must be 0 afterwards whatever they were before; the two-facet test sets them
    // to 1 to show this.
    EXPECT_EQ(st.Fparam.mult_element_type, 0);
    EXPECT_EQ(st.Fparam.nodesearch, 0);
    EXPECT_EQ(st.m_coords, flatten(facets));
    std::vector<int32_t> ids, eids;
    // Node ids count from 1 and element ids from 0. As each corner is its own node, the
    // connections are the same run 1, 2, 3 and so on as the ids.
    for (int32_t n = 1; n <= 3 * nf; ++n) ids.push_back(n);
    for (int32_t f = 0; f < nf; ++f) eids.push_back(f);
    EXPECT_EQ(st.m_ids, ids);
    EXPECT_EQ(st.m_connections, ids);
    EXPECT_EQ(st.m_elementids, eids);
    EXPECT_EQ(st.m_elemtypes, std::vector<int8_t>(facets.size(), 2));
    EXPECT_EQ(st.m_materials, std::vector<int32_t>(facets.size(), 0));
    // A mesh without facets has bounds of 0 on both sides, so these values stay when there is
    // nothing to compare.
    std::array<float, 3> lo{}, hi{};
    if (!facets.empty()) {
        // Starts from a real vertex rather than 0, since otherwise a mesh lying wholly above 0
        // would be expected to reach down to it.
        lo = hi = {facets[0][0], facets[0][1], facets[0][2]};
        for (const Facet& f : facets)
            for (int v = 0; v < 3; ++v)
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], f[3 * v + a]);
                    hi[a] = std::max(hi[a], f[3 * v + a]);
                }
    }
    EXPECT_EQ(st.m_min, lo);
    EXPECT_EQ(st.m_max, hi);
    // An empty text means that check_mesh has no complaint.
    EXPECT_EQ(check_mesh(st), "");
}

// A state whose geometry file is surface.stl in a temporary directory. read_ascii and read_bin
// write that file and run the matching reader on st; expect_mesh then builds the mesh from what
// the reader left there.
class StlTest : public ::testing::Test {
protected:
    StlTest() {
        st.Fparam.in_dir = dir.path();
        st.Fparam.geom_file = "surface.stl";
    }
    std::string path() const { return dir.file("surface.stl"); }
    // Each call replaces the file, so a test can go through many inputs. The reader's result is
    // handed back, 0 for success and 255 for failure.
    int read_ascii(const std::string& text) {
        test::write_text(path(), text);
        return stl_ascii_read_geom(st);
    }
    int read_bin(const Bytes& b) {
        test::write_bytes(path(), b.bytes());
        return stl_bin_read_geom(st);
    }
    // Must follow a successful read, because it runs setup_stl_geom on the same state.
    void expect_mesh(const std::vector<Facet>& facets) { expect_stl_mesh(st, facets); }

    TempDir dir;
    LogCapture logs;
    State st;
};

// The two-facet example: two triangles sharing an edge; the shared vertices
// appear in both triangles.
const char* kTwoFacets =
    "solid square\n"
    "facet normal 0 0 1\n"
    "outer loop\n"
    "vertex 0 0 0\n"
    "vertex 1 0 0\n"
    "vertex 1 1 0\n"
    "endloop\n"
    "endfacet\n"
    "facet normal 0 0 1\n"
    "outer loop\n"
    "vertex 0 0 0\n"
    "vertex 1 1 0\n"
    "vertex 0 1 0.5\n"
    "endloop\n"
    "endfacet\n"
    "endsolid square\n";
// The expected corners of the text above, in file order; 0.5 is exact in a float, so comparing for
// equality is sound.
const std::vector<Facet> kTwoFacetsMesh = {Facet{0, 0, 0, 1, 0, 0, 1, 1, 0}, Facet{0, 0, 0, 1, 1, 0, 0, 1, 0.5f}};

TEST_F(StlTest, TwoFacetAsciiExample) {
    // Set to 1 on purpose: expect_mesh demands that the mesh setup puts both back to 0.
    st.Fparam.mult_element_type = 1;
    st.Fparam.nodesearch = 1;
    ASSERT_EQ(read_ascii(kTwoFacets), 0);
    expect_mesh(kTwoFacetsMesh);
    EXPECT_EQ(st.m_connections, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    // A successful run must not even create the error file.
    EXPECT_FALSE(test::file_exists(logs.err_path()));
    const std::string log = logs.log();
    // The facets are counted in a first pass and extracted afterwards, and both figures are
    // logged. They agree here because no facet follows the last solid.
    EXPECT_NE(log.find(" Preliminary facet Count :2   .\n"), std::string::npos);
    EXPECT_NE(log.find(" Extracted 2 facets 2 .\n"), std::string::npos);
    EXPECT_NE(log.find(" NUMBER OF FACETS: 2\n"), std::string::npos);
    EXPECT_NE(log.find(" |||| max ->     1.00,     1.00,     0.50\n |||| min ->     0.00,     0.00,     0.00\n"),
              std::string::npos);
    EXPECT_NE(log.find(" |||| Trai    (type 2)  :          2\n"), std::string::npos);
}

// An input that must convert, and the facets it must give.
struct ConvertCase {
    const char* name;
    std::string text;
    std::vector<Facet> facets;
};

// Writers indent, change case, end lines with CR LF, put several solids in one
// file or leave out "endsolid"; all of these convert.
TEST_F(StlTest, AsciiVariantsConvert) {
    // In the case on numbers, 4abc gives 4, 0x10 is read as hexadecimal 16, the missing third
    // number becomes 0, and numbers after the third are dropped. Between solids blank lines and
    // lines starting with # pass. Stray STL keywords outside a facet are skipped, so the vertex of
    // 50s must not appear in the mesh.
    const std::vector<ConvertCase> cases = {
        {"indented lines",
         "solid a\n"
         "  facet normal 0 0 1\n"
         "    outer loop\n"
         "\t\tvertex 1 2 3\n"
         "      vertex 4 5 6\n"
         " \t   vertex 7 8 9\n"
         "    endloop\n"
         "  endfacet\n"
         "endsolid a\n",
         {Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"mixed case keywords",
         " SOLID a\n"
         " FACET NORMAL 0 0 1\n"
         "  Outer Loop\n"
         "   VERTEX 1 2 3\n"
         "   Vertex 4 5 6\n"
         "   vErTeX 7 8 9\n"
         "  ENDLOOP\n"
         " EndFacet\n"
         " ENDSOLID a\n",
         {Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"CRLF line ends and blank lines",
         " solid a\r\n"
         "\r\n"
         "   \r\n"
         "  facet normal 0 0 1\r\n"
         "    outer loop\r\n"
         "      vertex 1 2 3\r\n"
         "      vertex 4 5 6\r\n"
         "      vertex 7 8 9\r\n"
         "    endloop\r\n"
         "  endfacet\r\n"
         " endsolid a\r\n",
         {Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"two solids",
         "solid a\n"
         "facet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nendloop\nendfacet\n"
         "endsolid a\n"
         "\n"
         "# second part\n"
         "solid b\n"
         "facet normal 0 0 1\nouter loop\nvertex 9 8 7\nvertex 6 5 4\nvertex 3 2 1\nendloop\nendfacet\n"
         "endsolid b\n",
         {Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}, Facet{9, 8, 7, 6, 5, 4, 3, 2, 1}}},
        {"no endsolid",
         "solid a\n"
         "facet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nendloop\nendfacet\n",
         {Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"last line without line feed",
         "solid a\n"
         "facet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nendloop\nendfacet\nendsolid",
         {Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"numbers as strtof reads them, missing ones 0",
         "solid a\n"
         "facet normal\n"
         "vertex\t1e2   -.5\t+3\n"
         "vertex 4abc 0x10\n"
         "vertex 7 8 9 10 11\n"
         "endfacet\n",
         {Facet{100, -0.5f, 3, 4, 16, 0, 7, 8, 9}}},
        {"keyword words apart by several blanks, stray lines outside facets",
         "solid a\n"
         "vertex 50 50 50\n"
         "outer loop\n"
         "endloop\n"
         "endfacet\n"
         "facet \t normal 0 0 1\n"
         "outer   loop\n"
         "solid inside\n"
         "# comment inside\n"
         "some text inside a facet\n"
         "vertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\n"
         "endloop\nendfacet\n"
         "endsolid\n",
         {Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"text after the last solid is ignored",
         "solid a\n"
         "facet normal 0 0 1\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nendfacet\n"
         "endsolid a\n"
         "\n"
         "this is not STL\n"
         "facet normal 0 0 1\nvertex 1 1 1\nvertex 1 1 1\nvertex 1 1 1\nendfacet\n",
         {Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {"only a solid frame", "solid empty\nendsolid empty\n", {}},
        {"empty file", "", {}},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, so that nothing from the previous mesh can make a check pass.
        State one;
        one.Fparam = st.Fparam;
        test::write_text(path(), c.text);
        ASSERT_EQ(stl_ascii_read_geom(one), 0);
        expect_stl_mesh(one, c.facets);
        // The log is shared by the cases, so an error file left by one case also fails those after
        // it.
        EXPECT_FALSE(test::file_exists(logs.err_path()));
    }
}

// The first pass counts facets over the whole file, while the extraction stops at the last
// endsolid. The mesh has to follow the extracted number, not the counted one.
TEST_F(StlTest, FacetsAfterTheLastSolidAreCountedButNotMeshed) {
    const std::string text =
        "solid a\n"
        "facet normal 0 0 1\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nendfacet\n"
        "endsolid a\n"
        "facet normal 0 0 1\nvertex 1 1 1\nvertex 1 1 1\nvertex 1 1 1\nendfacet\n";
    ASSERT_EQ(read_ascii(text), 0);
    // The first number in the second line is the facets extracted, the other the preliminary
    // count: 1 of 2.
    EXPECT_NE(logs.log().find(" Preliminary facet Count :2   .\n Extracted 1 facets 2 .\n"), std::string::npos);
    expect_mesh({Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}});
}

// An input the ASCII reader must refuse, with the full error file and, where given, a part of the
// log.
struct FailCase {
    const char* name;
    std::string text;
    std::string err;
    std::string log_line;  // expected in the log file when not empty
};

// A complete facet placed ahead of the damage, so that a case fails after some facets have already
// been read.
const std::string kFacet1 = "facet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nendloop\nendfacet\n";
// The cases append the number of floats taken from finished facets: 0, 9 or 18 for none, one or
// two. Vertices of the facet that fails do not count.
const std::string kDidNot = " ERROR: The stl_ascii_read function did not execute correctly:";

TEST_F(StlTest, AsciiFailures) {
    // An unknown line at top level is refused here because a solid or facet context still follows
    // or no endsolid has closed the file. The line is quoted in the log with its own indentation
    // but without CR LF, while the error file gets just the summary. A vertex too many or too few
    // is reported with the facet's number, counted from one.
    const std::vector<FailCase> cases = {
        {"line with no keyword at top level", "solid a\n" + kFacet1 + "   hello world\n" + kFacet1,
         kDidNot + "9   .\n", "  Bad STL command in facet     hello world.\n"},
        {"bad line shown without its CR LF", "solid a\r\nfacets 1 2\r\n", kDidNot + "0   .\n",
         "  Bad STL command in facet  facets 1 2.\n"},
        {"endsolid inside a facet", "solid a\n" + kFacet1 + "facet normal 0 0 1\nvertex 1 2 3\nendsolid a\n",
         " Unexpected 'endsolid'\n" + kDidNot + "9   .\n", ""},
        {"end of file inside a facet", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 5 6\n",
         " Unexpected end of file\n" + kDidNot + "0   .\n", ""},
        {"missing endfacet runs into the next facet",
         "solid a\nfacet normal 0 0 1\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\n" + kFacet1,
         " Facet 1 does not have three vertices\n" + kDidNot + "0   .\n", ""},
        {"facet of two vertices", "solid a\n" + kFacet1 + "facet normal 0 0 1\nvertex 1 2 3\nvertex 4 5 6\nendfacet\n",
         " Facet 2 does not have three vertices\n" + kDidNot + "9   .\n", ""},
        {"facet of four vertices",
         "solid a\n" + kFacet1 + kFacet1 +
             "facet normal 0 0 1\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nvertex 1 1 1\nendfacet\n",
         " Facet 3 does not have three vertices\n" + kDidNot + "18   .\n", ""},
        {"fourth vertex line, then the end of the file",
         "solid a\nfacet normal 0 0 1\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nvertex 1 1 1\n",
         " Facet 1 does not have three vertices\n" + kDidNot + "0   .\n", ""},
        {"facet without vertices", "solid a\nfacet normal 0 0 1\nendfacet\n",
         " Facet 1 does not have three vertices\n" + kDidNot + "0   .\n", ""},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files grow with each message, so they are removed to compare this case's records
        // alone.
        std::remove(logs.err_path().c_str());
        std::remove(logs.log_path().c_str());
        // Failure is the return value 255, not an exception as in the PLOT3D readers.
        EXPECT_EQ(read_ascii(c.text), 255);
        EXPECT_EQ(logs.err(), c.err);
        if (!c.log_line.empty()) {
            EXPECT_NE(logs.log().find(c.log_line), std::string::npos) << logs.log();
        }
    }
}

TEST_F(StlTest, UnopenableFiles) {
    // A missing file and a directory are both files that cannot be opened.
    for (const std::string name : {"missing.stl", "folder"}) {
        SCOPED_TRACE(name);
        // Made again on the second pass, which does no harm: for a directory that already exists
        // the call just returns false.
        std::filesystem::create_directory(dir.file("folder"));
        st.Fparam.geom_file = name;
        const std::string p = dir.path() + "/" + name;
        std::remove(logs.err_path().c_str());
        EXPECT_EQ(stl_ascii_read_geom(st), 255);
        // The ASCII reader leaves two records, the cause and then its summary with 0 floats read;
        // the binary reader leaves one.
        EXPECT_EQ(logs.err(), " ERROR: Can't open the STL ASCII input file: " + p + "\n" + kDidNot + "0   .\n");
        // Cleared between the two readers, because each comparison is with the whole error file.
        std::remove(logs.err_path().c_str());
        EXPECT_EQ(stl_bin_read_geom(st), 255);
        EXPECT_EQ(logs.err(), " Can't STL Binary input: " + p + "\n");
    }
}

// A binary file: 80-byte header, count, then per facet a normal, nine vertex
// reals and a 2-byte attribute count. Normals and attributes carry noise that
// the reader must skip.
Bytes binary_stl(const std::vector<Facet>& facets, int32_t count, const std::string& header = "solid binary") {
    Bytes b;
    // The count is a parameter of its own, so a test can write a header that disagrees with the
    // facets that follow.
    b.text(header, 80).i32(count);
    float noise = 1000.0f;
    for (const Facet& f : facets) {
        // The normals are around 1000 and above, far from the vertex values used in the tests, so
        // a reader that is off by some bytes gives visibly wrong coordinates.
        b.f32(noise).f32(noise + 1).f32(noise + 2);
        for (float v : f) b.f32(v);
        // Closes a facet record of 12 + 36 + 2 = 50 bytes. As that is no multiple of 4, the floats
        // of every second facet are not aligned within the file.
        b.u8(0xAB).u8(0xCD);
        noise += 10.0f;
    }
    return b;
}

TEST_F(StlTest, BinaryFacetsAreRead) {
    std::vector<Facet> facets;
    for (int f = 0; f < 7; ++f) {
        Facet x;
        // Steps of a quarter from -3 to 12.5 are exact in a float, and no two of the 63 values are
        // equal, so swapped or repeated facets are noticed.
        for (int k = 0; k < 9; ++k) x[k] = static_cast<float>(f * 9 + k) * 0.25f - 3.0f;
        facets.push_back(x);
    }
    Bytes b = binary_stl(facets, 7);
    b.u8(0x00);  // a stray byte after the last facet is ignored
    ASSERT_EQ(read_bin(b), 0);
    EXPECT_EQ(st.m_coords, flatten(facets));
    const std::string log = logs.log();
    EXPECT_NE(log.find(" Header : solid binary\n Number of facets : 7 \n"), std::string::npos);

    // Reading in runs of two facets gives the same coordinates.
    State small;
    // Takes the file settings from st but starts without a mesh. The file on disk is still the one
    // written by read_bin.
    small.Fparam = st.Fparam;
    // Seven facets in runs of two leave a last run of one, which covers the incomplete run at the
    // end.
    small.Fparam.blocksize = 25;
    ASSERT_EQ(stl_bin_read_geom(small), 0);
    EXPECT_EQ(small.m_coords, flatten(facets));

    expect_mesh(facets);
    EXPECT_FALSE(test::file_exists(logs.err_path()));
}

TEST_F(StlTest, BinaryCountZeroGivesAnEmptyMesh) {
    // The count comes from the header only, whatever follows it.
    Bytes b = binary_stl({Facet{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 0);
    // One facet follows the header, but a count of 0 is valid and gives success with no
    // coordinates.
    ASSERT_EQ(read_bin(b), 0);
    EXPECT_TRUE(st.m_coords.empty());
    expect_mesh({});
    EXPECT_EQ(st.m_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_FALSE(test::file_exists(logs.err_path()));
}

TEST_F(StlTest, BinaryFailures) {
    const Facet f{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The bytes are held ready made, because these cases spoil the file at places the text cases
    // cannot reach.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string err;
        std::string log;
    };
    // Forty bytes, half a header. The reader still logs the header text it got before it reports
    // the end of the file.
    Bytes short_head;
    short_head.text("solid", 40);
    const std::string p = path();
    // The count is read as a signed int: the bits of 2^31 give -2147483648 and those of 2^32 - 1
    // give -1. Both are refused as invalid counts, not as a file that ends too soon.
    const std::vector<Case> cases = {
        {"truncated facets", binary_stl({f, f}, 3), " unexpected end of file : " + p + "\n",
         " Header : solid binary\n Number of facets : 3 \n"},
        {"one byte short", [&] {
             // Drops just the last attribute byte. The nine vertex floats are all present, yet the
             // record is incomplete and the file must be refused.
             Bytes b = binary_stl({f, f}, 2);
             Bytes c;
             c.raw(std::vector<unsigned char>(b.bytes().begin(), b.bytes().end() - 1));
             return c;
         }(),
         " unexpected end of file : " + p + "\n", " Number of facets : 2 \n"},
        {"shorter than the head", short_head, " unexpected end of file : " + p + "\n", " Header : solid\n"},
        {"count 2^31", binary_stl({f}, INT32_MIN), " invalid count -2147483648 in " + p + ".\n",
         " Number of facets : -2147483648 \n"},
        {"count 2^32 - 1", binary_stl({f}, -1), " invalid count -1 in " + p + ".\n", " Number of facets : -1 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error file is compared in full, so records of the previous case must be gone.
        std::remove(logs.err_path().c_str());
        std::remove(logs.log_path().c_str());
        EXPECT_EQ(read_bin(c.bytes), 255);
        EXPECT_EQ(logs.err(), c.err);
        EXPECT_NE(logs.log().find(c.log), std::string::npos) << logs.log();
    }
}

// Processes dividing the space read their ranges of the facets: in rank order
// the shares are the whole read's triangles, numbered as it numbers them,
// for ASCII and binary files, facets after the last solid (counted, not
// read) and files smaller than the process count.
TEST_F(StlTest, SharesPutTogetherAreTheWholeRead) {
    // Seven facets do not divide evenly among 2, 3 or 5 processes, so the shares differ in size.
    std::vector<Facet> seven;
    for (int f = 0; f < 7; ++f) {
        Facet x;
        for (int k = 0; k < 9; ++k) x[k] = static_cast<float>(f * 9 + k) * 0.5f - 1.0f;
        seven.push_back(x);
    }
    struct Case {
        const char* name;
        bool binary;
        std::string text;
        Bytes bytes;
    };
    // In the second case 3 facets lie in the solid and 4 behind it. Shares cut from the counted 7
    // instead of the 3 that are read would not fit the whole mesh.
    const std::vector<Case> cases = {
        {"two facets", false, kTwoFacets, {}},
        {"facets after the solid", false,
         "solid a\n" + kFacet1 + kFacet1 + kFacet1 + "endsolid a\n" + kFacet1 + kFacet1 + kFacet1 + kFacet1, {}},
        {"seven binary facets", true, "", binary_stl(seven, 7)},
        {"no binary facet", true, "", binary_stl({}, 0)},
    };
    for (const Case& c : cases) {
        if (c.binary)
            test::write_bytes(path(), c.bytes.bytes());
        else
            test::write_text(path(), c.text);
        // The reference: one process reads the entire file with the default block size and builds
        // the full mesh.
        State whole;
        whole.Fparam = st.Fparam;
        ASSERT_EQ(c.binary ? stl_bin_read_geom(whole) : stl_ascii_read_geom(whole), 0) << c.name;
        ASSERT_EQ(setup_stl_geom(whole), 0) << c.name;
        // With 5 processes and 2 facets, some shares are empty; they must still succeed and fit
        // into the sequence.
        for (int numpe : {1, 2, 3, 5}) {
            std::vector<float> coords;
            std::vector<int32_t> connections, ids;
            // The element at which the next share has to begin. It moves to the end of each share,
            // so a gap or an overlap between neighbours fails at once.
            int64_t next = 0;
            for (int mype = 0; mype < numpe; ++mype) {
                State part;
                part.Fparam = st.Fparam;
                // Differs from the whole read's setting on purpose, since the size of the reading
                // runs must not change the result.
                part.Fparam.blocksize = 20;
                // The process count and rank must be in the state before the read, which chooses
                // the facets by them.
                part.numpe = numpe;
                part.mype = mype;
                MeshShare share;
                ASSERT_EQ(c.binary ? stl_bin_read_geom_share(part, share) : stl_ascii_read_geom_share(part, share), 0);
                ASSERT_EQ(setup_stl_share(part, share), 0);
                const std::string what = std::string(c.name) + ", process " + std::to_string(mype) + " of " +
                                         std::to_string(numpe);
                EXPECT_EQ(share.elems.first, next) << what;
                // Three nodes belong to each facet, so the node range follows from the element
                // range: elements 2 to 4 own nodes 6 to 12, the end not included.
                EXPECT_EQ(share.nodes.first, 3 * share.elems.first) << what;
                EXPECT_EQ(share.nodes.end, 3 * share.elems.end) << what;
                // The state holds the totals of the whole mesh, even in a process whose own share
                // is empty.
                EXPECT_EQ(part.m_nelements, whole.m_nelements) << what;
                EXPECT_EQ(part.m_nnodes, whole.m_nnodes) << what;
                EXPECT_EQ(share.mesh_connections, whole.m_connectsize) << what;
                EXPECT_EQ(share.types, std::vector<int8_t>(static_cast<std::size_t>(share.elems.count()), 2)) << what;
                next = share.elems.end;
                // Joined in rank order without any renumbering. The comparison below thus holds
                // only if a share's connections and element ids already carry the numbers of the
                // whole mesh.
                coords.insert(coords.end(), share.coords.begin(), share.coords.end());
                connections.insert(connections.end(), share.connections.begin(), share.connections.end());
                ids.insert(ids.end(), share.elem_ids.begin(), share.elem_ids.end());
            }
            // The last share must reach the end; otherwise missing facets at the tail would show
            // just as shorter arrays.
            EXPECT_EQ(next, whole.m_nelements) << c.name;
            EXPECT_EQ(coords, whole.m_coords) << c.name;
            EXPECT_EQ(connections, whole.m_connections) << c.name;
            EXPECT_EQ(ids, whole.m_elementids) << c.name;
        }
    }
    // A damaged file fails every share with the whole read's message.
    test::write_text(path(), "solid a\n" + kFacet1 + "facet normal 0 0 1\nvertex 1 2 3\nendfacet\nendsolid a\n");
    // Each of the two processes must return the failure, also the one whose own facets are intact,
    // so that no process goes on with a mesh the others have given up.
    for (int mype = 0; mype < 2; ++mype) {
        State part;
        part.Fparam = st.Fparam;
        part.numpe = 2;
        part.mype = mype;
        MeshShare share;
        EXPECT_EQ(stl_ascii_read_geom_share(part, share), 255);
    }
    // Searched for rather than compared, because both processes write to the same error file.
    EXPECT_NE(test::read_text(logs.err_path()).find("Facet 2 does not have three vertices"), std::string::npos);
}

}  // namespace
}  // namespace ruvo
