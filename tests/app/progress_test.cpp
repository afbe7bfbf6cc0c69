// The progress and summary lines shown on a terminal, and that a run whose
// standard error is not a terminal shows neither.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/progress.h"

namespace ruvo {
namespace {

TEST(Progress, LinesNamePhaseStepSubvolumesAndTime) {
    EXPECT_EQ(progress_text("decomposing", 0, 3, 0, 8, 0.25), "ruvo_filter: decomposing, 0 of 8 sub-volumes written, 0.2 s");
    EXPECT_EQ(progress_text("values", 2, 3, 8, 8, 12.0),
              "ruvo_filter: values, step 2 of 3, 8 of 8 sub-volumes written, 12.0 s");
    RunTotals t{"case.param", 216, 343, 8, 1, 65, 68239, 1.5, {"out/mesh.svi"}};
    EXPECT_EQ(summary_text(t),
              "ruvo_filter: case.param: 216 elements, 343 nodes, 8 sub-volumes (1 empty), 65 files and 68239 bytes "
              "written in 1.5 s; index file out/mesh.svi");
}

// One index file by name, up to three listed, more as the pattern of their
// folder and shared ending with their count.
TEST(Progress, SummaryNamesEveryIndexFile) {
    struct Case {
        std::vector<std::string> files;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{}, "no index file"},
        {{"out/x/run.svi"}, "index file out/x/run.svi"},
        {{"out/07-run.svi", "out/06-run.svi"}, "index files out/07-run.svi, out/06-run.svi"},
        {{"o/02-m.svi", "o/04-m.svi", "o/07-m.svi"}, "index files o/02-m.svi, o/04-m.svi, o/07-m.svi"},
        {{"out/x/02-run.svi", "out/x/04-run.svi", "out/x/06-run.svi", "out/x/07-run.svi", "out/x/14-run.svi"},
         "index files out/x/*-run.svi (5)"},
        // The shared ending may reach into the group number; without a
        // folder the pattern has none.
        {{"01-a.svi", "11-a.svi", "21-a.svi", "31-a.svi"}, "index files *1-a.svi (4)"},
        // Names that share nothing but the folder.
        {{"d/a.svi", "d/b.svi", "d/c.svi", "d/x.svi"}, "index files d/*.svi (4)"},
        // Different folders are listed.
        {{"a/1.svi", "b/1.svi", "a/2.svi", "a/3.svi"}, "index files a/1.svi, b/1.svi, a/2.svi, a/3.svi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(index_files_text(c.files), c.text);
    }
    RunTotals t{"p", 120, 448, 16, 3, 40, 9000, 0.0, cases[2].files};
    EXPECT_EQ(summary_text(t),
              "ruvo_filter: p: 120 elements, 448 nodes, 16 sub-volumes (3 empty), 40 files and 9000 bytes "
              "written in 0.0 s; index files out/07-run.svi, out/06-run.svi");
}

// The totals pass between processes as bytes; a cut or padded copy is
// refused and leaves the totals as they were.
TEST(Progress, TotalsSurviveTheirBytes) {
    std::FILE* f = std::tmpfile();
    progress_begin(f, "here.param");
    const std::string empty = progress_totals();
    ASSERT_TRUE(take_progress_totals(empty));
    progress_end(false);

    // Bytes as another process sends them: its own counts and two files.
    std::string bytes;
    auto word = [&](int64_t v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    for (int64_t v : {120, 448, 16, 3, 40, 9000}) word(v);
    word(2);
    word(10);
    bytes += "out/07.svi";
    word(5);
    bytes += "b.svi";
    std::FILE* g = std::tmpfile();
    progress_begin(g, "here.param");
    for (const std::string& bad : {bytes.substr(0, bytes.size() - 1), bytes + "x", std::string("short")})
        EXPECT_FALSE(take_progress_totals(bad));
    ASSERT_TRUE(take_progress_totals(bytes));
    const std::string round = progress_totals();
    EXPECT_EQ(round, bytes);
    progress_end(true);
    std::rewind(g);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, g), nullptr);
    const std::string text = line;
    const std::string expected = "ruvo_filter: here.param: 120 elements, 448 nodes, 16 sub-volumes (3 empty), 40 files "
                                 "and 9000 bytes written in ";
    EXPECT_EQ(text.substr(0, 1 + expected.size()), "\r" + expected);
    EXPECT_NE(text.find(" s; index files out/07.svi, b.svi\033[K\n"), std::string::npos) << text;
    std::fclose(f);
    std::fclose(g);
}

TEST(Progress, NothingWithoutATerminal) {
    // The display is off until progress_begin gets a stream; ruvo_main gives
    // it standard error only when isatty(2).
    std::FILE* f = std::tmpfile();
    progress_begin(nullptr, "x");
    progress_end(true);
    EXPECT_EQ(std::ftell(f), 0);
    progress_begin(f, "x");
    progress_end(true);
    EXPECT_GT(std::ftell(f), 0);
    std::fclose(f);
}

}  // namespace
}  // namespace ruvo
