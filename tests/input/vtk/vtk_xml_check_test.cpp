/*
 * Builds VTK XML documents as strings and checks which of them the block check refuses. One helper
 * writes a compressed array's block header as bytes, another encodes bytes as base64, and a third
 * wraps arrays and appended data in a VTKFile element. The first test passes such documents
 * straight to vtk_xml_block_problem; the second writes them to a temporary directory and goes
 * through vtk_xml_file_problem, including a parallel file that refers to its pieces. In both, an
 * empty string means there is nothing to refuse.
 */
#include "input/vtk/vtk_xml_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_util.h"

namespace ruvo {
namespace {

// Padded base64, three bytes to four characters. The 16 bytes of a header with one size entry give
// 24 characters ending in "==", so a header and payload encoded separately have padding between
// them.
std::string base64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is
        // signed, which would set the bits of their neighbours.
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
    }
    // One or two bytes are left: one gives two characters and "==", two give three characters and
    // "=". Empty input skips both parts and returns an empty string.
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A block header of `word` bytes per entry: block count, block size, last
// block size, then one compressed size per block, `filled` of them.
std::string header(uint64_t blocks, std::size_t filled, std::size_t word, bool big_endian = false,
                   uint64_t block_size = 48) {
    // The last block is given the full block size. The result is (3 + filled) * word bytes long,
    // and filled may be far below blocks, which is how a table claims more entries than it has.
    std::vector<uint64_t> words = {blocks, block_size, block_size};
    // Each entry declares 20 compressed bytes, the length of kPayload; the two must change
    // together.
    for (std::size_t i = 0; i < filled; ++i) words.push_back(20);
    std::string out;
    for (uint64_t w : words)
        for (std::size_t b = 0; b < word; ++b) {
            // Little-endian takes the lowest byte first, big-endian the highest: 1 in four bytes
            // is 01 00 00 00 or 00 00 00 01.
            const std::size_t shift = 8 * (big_endian ? word - 1 - b : b);
            out += static_cast<char>((w >> shift) & 0xff);
        }
    return out;
}

// The appended section goes after the grid but still inside VTKFile. Root attributes are pasted in
// as text, so the caller separates them with blanks.
std::string document(const std::string& root_attrs, const std::string& arrays, const std::string& appended = "") {
    return "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" " + root_attrs +
           ">\n<UnstructuredGrid><Piece NumberOfPoints=\"4\" NumberOfCells=\"1\">\n" + arrays +
           "\n</Piece></UnstructuredGrid>\n" + appended + "</VTKFile>\n";
}

const std::string kZlib = "compressor=\"vtkZLibDataCompressor\"";
// Not a real zlib stream; the sound cases pass with it, so the verdict must rest on declared sizes
// and not on decompression.
const std::string kPayload(20, 'x');

// Block counts are judged against what can follow the header, in every
// encoding; documents without a compressor have no block table to judge.
TEST(VtkXmlCheck, BlockCountsMustFitTheFile) {
    // 16 header bytes and 20 of payload, 36 in all, which is the offset given to the second array
    // in the appended raw case.
    const std::string raw_ok = header(1, 1, 4) + kPayload;
    const std::string raw_huge = header(0xFFFFFFF0u, 1, 4) + kPayload;
    struct Case {
        const char* label;
        std::string doc;
        bool refused;
    };
    // Some rows catch a misread header. A big-endian 1 read as little-endian would be 16777216
    // blocks, and the low four bytes of 2^40 are zero, so a 32-bit read would miss that count. The
    // array named "offset" must not be confused with its offset attribute. For 20 compressed bytes
    // a block size of 300000 passes and 4294967280 does not. An offset past the data and broken
    // tags are not refused: this check judges block tables only.
    const std::vector<Case> cases = {
        {"inline sound",
         document(kZlib, "<DataArray type=\"Float32\" format=\"binary\">" + base64(header(1, 1, 4)) +
                             base64(kPayload) + "</DataArray>"),
         false},
        {"inline huge",
         document(kZlib, "<DataArray type=\"Float32\" format=\"binary\">" + base64(header(0xFFFFFFF0u, 1, 4)) +
                             base64(kPayload) + "</DataArray>"),
         true},
        {"inline huge, 64-bit header",
         document(kZlib + " header_type=\"UInt64\"",
                  "<DataArray format=\"binary\">" + base64(header(uint64_t{1} << 40, 1, 8)) + "</DataArray>"),
         true},
        {"inline huge, big-endian",
         document(kZlib + " byte_order=\"BigEndian\"",
                  "<DataArray format=\"binary\">" + base64(header(0x7FFFFFFFu, 1, 4, true)) + "</DataArray>"),
         true},
        {"inline small, big-endian read as such",
         document(kZlib + " byte_order=\"BigEndian\"",
                  "<DataArray format=\"binary\">" + base64(header(1, 1, 4, true)) + base64(kPayload) +
                      "</DataArray>"),
         false},
        {"compressed block beyond the file",
         document(kZlib, "<DataArray format=\"binary\">" + base64(header(1, 1, 4)) + base64("xxxxxxxxxx") +
                             "</DataArray>"),
         true},
        {"appended raw sound",
         document(kZlib, "<DataArray format=\"appended\" offset=\"0\"/>",
                  "<AppendedData encoding=\"raw\">\n _" + raw_ok + "\n</AppendedData>\n"),
         false},
        {"appended raw huge, second array",
         document(kZlib,
                  "<DataArray format=\"appended\" offset=\"0\"/><DataArray format=\"appended\" offset=\"" +
                      std::to_string(raw_ok.size()) + "\"/>",
                  "<AppendedData encoding=\"raw\">_" + raw_ok + raw_huge + "</AppendedData>"),
         true},
        {"appended base64 huge",
         document(kZlib, "<DataArray Name=\"offset\" format=\"appended\" offset=\"0\"/>",
                  "<AppendedData encoding=\"base64\">_" + base64(header(0xFFFFu, 1, 4)) + base64(kPayload) +
                      "</AppendedData>"),
         true},
        {"block size beyond any compression",
         document(kZlib, "<DataArray format=\"binary\">" + base64(header(1, 1, 4, false, 0xFFFFFFF0u)) +
                             base64(kPayload) + "</DataArray>"),
         true},
        {"block size of a well compressed block",
         document(kZlib, "<DataArray format=\"binary\">" + base64(header(1, 1, 4, false, 300000)) +
                             base64(kPayload) + "</DataArray>"),
         false},
        {"no compressor",
         document("", "<DataArray format=\"binary\">" + base64(header(0xFFFFFFF0u, 1, 4)) + "</DataArray>"), false},
        {"offset beyond the data", document(kZlib, "<DataArray format=\"appended\" offset=\"999999\"/>",
                                            "<AppendedData encoding=\"raw\">_" + raw_ok + "</AppendedData>"),
         false},
        {"broken tags", "<VTKFile compressor=\"vtkZLibDataCompressor\" <DataArray format=\"binary", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string problem = vtk_xml_block_problem(c.doc);
        // The message is streamed so that an unexpected refusal shows its reason.
        EXPECT_EQ(!problem.empty(), c.refused) << problem;
        if (c.refused) {
            // The refusal must be about a block table, not some other complaint.
            EXPECT_NE(problem.find("a compressed data array declares "), std::string::npos);
        }
    }
}

// A parallel document is judged by its pieces: the message names the piece.
TEST(VtkXmlCheck, PiecesOfAParallelFileAreChecked) {
    test::TempDir dir;
    const std::string bad = document(kZlib, "<DataArray format=\"binary\">" + base64(header(0xFFFFFFF0u, 1, 4)) +
                                                "</DataArray>");
    // The first piece has no arrays and is accepted, so the check has to go on to the second to
    // find the problem.
    test::write_text(dir.file("p0.vtu"), document(kZlib, ""));
    test::write_text(dir.file("p1.vtu"), bad);
    test::write_text(dir.file("all.pvtu"),
                     "<VTKFile type=\"PUnstructuredGrid\"><PUnstructuredGrid><Piece Source=\"p0.vtu\"/>"
                     "<Piece Source=\"p1.vtu\"/></PUnstructuredGrid></VTKFile>\n");
    // Source is relative to the parallel file, and the message gives the piece's path in that
    // directory. 4294967280 is 0xFFFFFFF0 in decimal.
    EXPECT_EQ(vtk_xml_file_problem(dir.file("all.pvtu")),
              "can not read " + dir.file("p1.vtu") +
                  " (a compressed data array declares 4294967280 blocks, more than the file holds).\n");
    EXPECT_EQ(vtk_xml_file_problem(dir.file("p0.vtu")), "");
    // A missing file also gives an empty string, so an empty result does not mean that the file
    // exists.
    EXPECT_EQ(vtk_xml_file_problem(dir.file("missing.vtu")), "");
}

}  // namespace
}  // namespace ruvo
