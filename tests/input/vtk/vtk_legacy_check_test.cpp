/*
 * Feeds small legacy VTK documents, built in memory as strings, to vtk_legacy_cell_problem and
 * compares the message it returns. One table holds each document with its expected message, and
 * one loop runs them. ASCII cases are plain text, while binary cases splice raw point bytes and
 * big-endian integers between the same keyword lines, so no file is read or written.
 */
#include "input/vtk/vtk_legacy_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruvo {
namespace {

// Packs each value into four bytes, highest byte first, the order legacy VTK files use for binary
// data: 3 becomes 00 00 00 03.
std::string be32(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) {
        // Shifting an unsigned value gives the same bytes on every compiler, also for negative
        // input.
        const auto u = static_cast<uint32_t>(v);
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((u >> shift) & 0xff);
    }
    return out;
}

// Stops before the encoding line, so each case adds ASCII or BINARY itself.
const std::string kHead = "# vtk DataFile Version 3.0\ntitle\n";

// The walk follows the sections before the cell lists in both encodings and
// judges every cell list; what it can not follow it leaves to VTK.
TEST(VtkLegacyCheck, CellListsMustFillTheirSizeExactly) {
    const std::string points3 = "POINTS 3 float\n0 0 0 1 0 0 0 1 0\n";
    // 3 points of 3 four-byte floats make 36 bytes; the count constructor is needed because a
    // literal would end at its first zero byte.
    const std::string binary_points = "POINTS 3 float\n" + std::string(36, '\0') + "\n";
    struct Case {
        const char* label;
        std::string doc;
        std::string problem;  // empty: sound
    };
    // The second number after CELLS counts each cell's leading point count too: 3 0 1 2 uses 1 + 3
    // = 4 values, so a declared 6 leaves two over.
    const std::vector<Case> cases = {
        {"sound grid", kHead + "ASCII\nDATASET UNSTRUCTURED_GRID\n" + points3 + "CELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n5\n",
         ""},
        {"count beyond the list", kHead + "ASCII\nDATASET UNSTRUCTURED_GRID\n" + points3 + "CELLS 1 4\n8 0 1 2\n",
         "CELLS cell 0 declares 8 points, more than its list holds"},
        {"list longer than its cells",
         kHead + "ASCII\nDATASET UNSTRUCTURED_GRID\n" + points3 + "CELLS 1 6\n3 0 1 2 0 0\n",
         "CELLS lists 1 cells in 6 values, of which they use 4"},
        {"field data and lower-case keywords before the cells",
         kHead + "ascii\ndataset unstructured_grid\nFIELD FieldData 1\nTIME 1 1 double\n0.5\n" + points3 +
             "cells 1 4\n3 0 1 2\n",
         ""},
        {"polygon lists", kHead + "ASCII\nDATASET POLYDATA\n" + points3 + "LINES 1 3\n2 0 1\nPOLYGONS 1 5\n3 0 1 2\n",
         "POLYGONS lists 1 cells in 5 values, of which they use 4"},
        {"binary sound",
         kHead + "BINARY\nDATASET UNSTRUCTURED_GRID\n" + binary_points + "CELLS 1 4\n" + be32({3, 0, 1, 2}) +
             "\nCELL_TYPES 1\n" + be32({5}) + "\n",
         ""},
        {"binary count beyond the list",
         kHead + "BINARY\nDATASET UNSTRUCTURED_GRID\n" + binary_points + "CELLS 2 8\n" +
             be32({3, 0, 1, 2, 0x7fffffff, 0, 1, 2}) + "\n",
         "CELLS cell 1 declares 2147483647 points, more than its list holds"},
        {"binary types not one per cell",
         kHead + "BINARY\nDATASET UNSTRUCTURED_GRID\n" + binary_points + "CELLS 1 4\n" + be32({3, 0, 1, 2}) +
             "\nCELL_TYPES 3\n" + be32({5, 5, 5}) + "\n",
         "CELL_TYPES lists 3 types for 1 cells"},
        {"offsets and connectivity are left to the conversion",
         kHead + "ASCII\nDATASET UNSTRUCTURED_GRID\n" + points3 +
             "CELLS 2 3\nOFFSETS vtktypeint64\n0 9\nCONNECTIVITY vtktypeint64\n0 1 2\nCELL_TYPES 1\n5\n",
         ""},
        {"structured kinds are not walked", kHead + "ASCII\nDATASET STRUCTURED_POINTS\nCELLS 1 4\n8 0 1 2\n", ""},
        {"a truncated file is left to VTK", kHead + "BINARY\nDATASET UNSTRUCTURED_GRID\nPOINTS 1000 float\n\x01", ""},
        {"not a legacy file", "solid x\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The whole message must match. An empty one also covers input that was not judged, such
        // as the truncated file.
        EXPECT_EQ(vtk_legacy_cell_problem(c.doc), c.problem);
    }
}

}  // namespace
}  // namespace ruvo
