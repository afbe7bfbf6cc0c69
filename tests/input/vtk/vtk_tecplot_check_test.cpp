/*
 * Pins the verdict of vtk_tecplot_header_problem on small Tecplot texts built in memory. Each row
 * of one table pairs a text with the exact message expected for it, and a single loop passes the
 * text to the function and compares the result. An empty message means the header is accepted. The
 * rows share no state, so one can be added or removed without touching the others.
 */
#include "input/vtk/vtk_tecplot_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruvo {
namespace {

// Headers VTK's Tecplot reader reads, and the damaged files on which it runs
// for ever or fills gigabytes (all found by fuzzing).
TEST(VtkTecplotCheck, HeadersNeedClosedQuotesVariablesAZoneAndSizesTheFileHolds) {
    // Four rows of X, Y, Z and one more value, then a row of 1-based node numbers for one
    // tetrahedron, which agrees with N=4, E=1 in the first two cases.
    const std::string data = "0 0 0 1\n1 0 0 2\n0 1 0 3\n0 0 1 4\n1 2 3 4\n";
    struct Case {
        const char* label;
        std::string doc;
        std::string problem;  // empty: sound
    };
    // Some texts have more than one defect, so the table also fixes which is reported:
    // N=4000000000 has no values after it, yet the size is named. The size is quoted as written,
    // so 99999999999999999999999, past 64 bits, must not appear wrapped. In the word cases a1, e5
    // and a lone + do not count as numbers.
    const std::vector<Case> cases = {
        {"quoted names", "TITLE = \"t\"\nVARIABLES = \"X\", \"Y\", \"Z\", \"T\"\nZONE N=4, E=1, F=FEPOINT, ET=TETRAHEDRON\n" + data, ""},
        {"bare names, mixed case, blanks before the records",
         " Title=\"FLOW\"\n Variables=X, Y, Z, \"X Velocity\"\n Zone N=  4, E= 1, F=FEPOINT, ET=TETRAHEDRON\n" + data, ""},
        {"names over several lines and a comment",
         "# written by hand\nVARIABLES = \"X\"\n\"Y\"\n\"Z\"\n\"T\"\nZONE T=\"a zone\", I=2, J=2, K=1\n" + data, ""},
        {"a title that never closes", "TITLE = \"title\nVARIABLES = X\nZONE N=1\n",
         "a quotation mark of its header is never closed"},
        {"no zone", "VARIABLES `Vt<c", "the file holds no zone record"},
        {"a title of garbage without a zone", "TITLE = #\xa6\xff\xff", "the file holds no zone record"},
        {"a zone larger than the file", "VARIABLES = X, Y, Z\nZONE N=4000000000, E=1, F=FEPOINT, ET=TETRAHEDRON\n",
         "zone size N=4000000000 is more than the file can hold"},
        {"variables only after a zone", "TITLE = \"t\"\nZONE N=8, E=1, F=FEPOINT, ET=BRICK\n0 0 0 1\nVARIABLES = \"X\"\n",
         "its header holds no VARIABLES record"},
        {"a zone record cut short, no variables", "TITLE = \"t\"\nZONE N=8, E=1, F=FEPOINT, ",
         "its header holds no VARIABLES record"},
        {"a longer word that begins like the variables' record",
         "VARIABLESTITLE< = \"t\"\nZONE N=8, E=1, F=FEPOINT, ET=BRICK\n0 0 0 1\n", "its header holds no VARIABLES record"},
        {"the variables' word inside the zone record", "TITLE = \"t\"\nZONE N=8, E=1F=VARIABLES = \"X\"\n",
         "its header holds no VARIABLES record"},
        {"a zone without its values", "VARIABLES = \"X\", \"Y\", \"Z\"\nZONE N=8, E=1, F=FEPOINT, ET=BRICK\n  \n",
         "the file ends after its first zone record"},
        {"a zone without its values, at the end of the file", "VARIABLES = \"X\"\nZONE N=8, E=1, F=FEPOINT, ",
         "the file ends after its first zone record"},
        {"a zone size beyond any number", "VARIABLES = X\nZONE I=99999999999999999999999\n",
         "zone size I=99999999999999999999999 is more than the file can hold"},
        {"a zone whose values are words",
         "VARIABLES = \"X\", \"Y\", \"Z\"\nZONE N=8, E=1, F=FEPOINT, ET=BRICK\nfo a1 e5 +\n",
         "no number follows its first zone record"},
        {"a zone record over two lines without values",
         "VARIABLES = \"X\"\nZONE N=8, E=1,\nF=FEPOINT, ET=BRICK\nx\n", "no number follows its first zone record"},
        {"values after words, in parentheses and after '='",
         "VARIABLES = \"X\"\nZONE N=1, E=1, F=FEPOINT, ET=BRICK\nx (1 y=-2 .5\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Whole messages are compared, so rewording one in the checker means changing its rows
        // here.
        EXPECT_EQ(vtk_tecplot_header_problem(c.doc), c.problem);
    }
}

}  // namespace
}  // namespace ruvo
