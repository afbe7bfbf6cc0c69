/*
 * Feeds a table of parameter records to select_reader and checks the chosen reader by its name.
 * The choice depends on the input format, the structured-grid flag, the control file name and two
 * arguments for split and classic files. Each row runs on a fresh FilterParam, so no setting
 * carries over to the next.
 */
#include "input/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/state.h"

namespace ruvo {
namespace {

// Which reader a parameter record selects, and which formats have none.
TEST(InputRegistry, RecordSelectsItsReader) {
    struct Case {
        const char* label;
        int32_t input_format;
        int8_t struct_grid;
        const char* ucd_inp;
        int8_t multi_element;
        int8_t ucd_classic;
        const char* reader;  // nullptr: no reader in this build
    };
    // The rows also fix precedence. A set multi_element gives ucd_binary even with a control file
    // or classic files. A set struct_grid gives fld for formats 0 and 2, but leaves formats 4 and
    // 5 with plot3d and vtk.
    const std::vector<Case> cases = {
        {"ucd binary per step", 0, 0, "", 0, 0, "ucd_binary"},
        {"ucd control file", 0, 0, "run.inp", 0, 0, "ucd_ascii"},
        {"ucd control file split by type", 0, 0, "run.inp", 1, 0, "ucd_binary"},
        {"classic files per step", 0, 0, "", 0, 1, "ucd_classic"},
        {"classic file named by ucd_inp", 0, 0, "one.inp", 0, 1, "ucd_classic"},
        {"classic files split by type", 0, 0, "", 1, 1, "ucd_binary"},
        {"field file", 0, 1, "", 0, 0, "fld"},
        {"stl ascii", 2, 0, "", 0, 0, "stl_ascii"},
        {"stl binary", 3, 0, "", 0, 0, "stl_binary"},
        {"geom_file line with stl", 2, 1, "", 0, 0, "fld"},
        {"plot3d", 4, 0, "", 0, 0, "plot3d"},
        {"plot3d once its reader set struct_grid", 4, 1, "", 0, 0, "plot3d"},
        {"vtk structured", 5, 1, "", 0, 0, "vtk"},
        {"vtk unstructured", 5, 0, "", 1, 0, "vtk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FilterParam p;
        p.input_format = c.input_format;
        p.struct_grid = c.struct_grid;
        p.ucd_inp = c.ucd_inp;
        const InputReader* r = select_reader(p, c.multi_element, c.ucd_classic);
        if (c.reader == nullptr) {
            EXPECT_EQ(r, nullptr);
        } else {
            // The lines below dereference r, so a null result has to end the test here.
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(std::string(r->name), c.reader);
            EXPECT_NE(r->read_geometry, nullptr);
            EXPECT_NE(r->read_step, nullptr);
        }
    }
}

}  // namespace
}  // namespace ruvo
