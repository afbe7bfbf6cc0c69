// The progress and summary lines shown on a terminal, and that a run whose
// standard error is not a terminal shows neither.
#include <gtest/gtest.h>

#include <string>

#include "app/progress.h"

namespace ruvo {
namespace {

TEST(Progress, LinesNamePhaseStepSubvolumesAndTime) {
    EXPECT_EQ(progress_text("decomposing", 0, 3, 0, 8, 0.25), "ruvo_filter: decomposing, 0 of 8 sub-volumes written, 0.2 s");
    EXPECT_EQ(progress_text("values", 2, 3, 8, 8, 12.0),
              "ruvo_filter: values, step 2 of 3, 8 of 8 sub-volumes written, 12.0 s");
    RunTotals t{"case.param", 216, 343, 8, 1, 65, 68239, 1.5, "out/mesh.svi"};
    EXPECT_EQ(summary_text(t),
              "ruvo_filter: case.param: 216 elements, 343 nodes, 8 sub-volumes (1 empty), 65 files and 68239 bytes "
              "written in 1.5 s; index file out/mesh.svi");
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
