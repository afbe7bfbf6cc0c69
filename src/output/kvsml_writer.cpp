#include "output/kvsml_writer.h"

#include <string>

#include "core/log.h"
#include "model/state.h"
#include "output/file_names.h"
#include "output/output_file.h"
#include "output/value_writer.h"

namespace ruvo {

namespace {

// The cell_type attribute of the mesh's element type, which its reader sets
// whatever the element count (a surface without facets is still made of
// triangles).
const char* cell_type_name(const State& st) {
    switch (st.m_element_type) {
        case 4:
            return "tetrahedra";
        case 11:
            return "quadratic tetrahedra";
        case 7:
            return "hexahedra";
        case 14:
            return "quadratic hexahedra";
        case 5:
            return "pyramid";
        case 6:
            return "prism";
        case 2:
            return "triangle";
        case 3:
            return "quadratic";
        case 9:
            return "triangle2";
        case 10:
            return "quadratic2";
        default:
            return "unknown";
    }
}

}  // namespace

int write_kvsml_xmls(State& st, int32_t step, int32_t s1, int32_t nvolumes, int32_t ncells, int32_t nnodes) {
    // PLOT3D input sums the counts of all blocks and writes at the last one
    // (write_kvsml_xmls_multi); that form comes with the PLOT3D input.
    const FilterParam& fp = st.Fparam;
    const std::string path = kvsml_path(fp, step, s1, nvolumes);
    const std::string geom = subvolume_base(fp, s1, nvolumes);
    const std::string value = subvolume_step_base(fp, step, s1, nvolumes);

    std::string doc;
    doc += "<?xml version=\"1.0\" ?>\n";
    doc += "<KVSML>\n";
    doc += "    <Object type=\"UnstructuredVolumeObject\">\n";
    doc += string_printf("        <UnstructuredVolumeObject cell_type=\"%s\">\n", cell_type_name(st));
    doc += string_printf("            <Node nnodes=\"%ld\">\n", static_cast<long>(nnodes));
    // The values per node that the value file holds.
    doc += string_printf("                <Value veclen=\"%d\">\n", value_file_width(st));
    doc += string_printf("                    <DataArray type=\"float\" file=\"%s_value.dat\" format=\"binary\" />\n",
                         value.c_str());
    doc += "                </Value>\n";
    doc += "                <Coord>\n";
    doc += string_printf("                    <DataArray type=\"float\" file=\"%s_coord.dat\" format=\"binary\" />\n",
                         geom.c_str());
    doc += "                </Coord>\n";
    doc += "            </Node>\n";
    doc += string_printf("            <Cell ncells=\"%ld\">\n", static_cast<long>(ncells));
    doc += "                <Connection>\n";
    doc += string_printf("                    <DataArray type=\"uint\"  file=\"%s_connect.dat\" format=\"binary\" />\n",
                         geom.c_str());
    doc += "                </Connection>\n";
    doc += "            </Cell>\n";
    doc += "        </UnstructuredVolumeObject>\n";
    doc += "    </Object>\n";
    doc += "</KVSML>\n";

    File file;
    if (!open_output_file(st, file, path, "w")) return 255;
    if (!write_output_bytes(st, file, doc.data(), doc.size())) return 255;
    return close_output_file(st, file) ? 0 : 255;
}

}  // namespace ruvo
