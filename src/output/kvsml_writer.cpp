/*
 * Builds and writes the XML document that ties a sub-volume's value, coordinate and connection
 * files together for one step. With a single block, write_kvsml_xmls passes the counts straight to
 * write_document, which builds the whole text in memory before opening the file. With several
 * blocks, the counts are first summed per sub-volume in State's m_block_acc and the document is
 * written during the last block, so the blocks have to come in ascending order.
 */
#include "output/kvsml_writer.h"

#include <string>
#include <vector>

#include "core/log.h"
#include "model/report.h"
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
    // A code outside this list is not an error: the document is still written, with cell_type
    // "unknown".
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

// The geometry names carry no step, so the documents of all steps point to the same coordinate and
// connection files. For prefix "run", sub-volume 3 of 8 at step 12, these are
// run_0000003_0000008_coord.dat and ..._connect.dat, beside run_00012_0000003_0000008_value.dat.
std::string kvsml_document(const State& st, int32_t step, int32_t s1, int32_t nvolumes, long ncells, long nnodes) {
    const FilterParam& fp = st.Fparam;
    const std::string geom = subvolume_base(fp, s1, nvolumes);
    const std::string value = subvolume_step_base(fp, step, s1, nvolumes);

    std::string doc;
    doc += "<?xml version=\"1.0\" ?>\n";
    doc += "<KVSML>\n";
    doc += "    <Object type=\"UnstructuredVolumeObject\">\n";
    doc += string_printf("        <UnstructuredVolumeObject cell_type=\"%s\">\n", cell_type_name(st));
    doc += string_printf("            <Node nnodes=\"%ld\">\n", nnodes);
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
    doc += string_printf("            <Cell ncells=\"%ld\">\n", ncells);
    doc += "                <Connection>\n";
    doc += string_printf("                    <DataArray type=\"uint\"  file=\"%s_connect.dat\" format=\"binary\" />\n",
                         geom.c_str());
    doc += "                </Connection>\n";
    doc += "            </Cell>\n";
    doc += "        </UnstructuredVolumeObject>\n";
    doc += "    </Object>\n";
    doc += "</KVSML>\n";
    return doc;
}

namespace {

// The document of a sub-volume at a step with its node and cell counts.
int write_document(State& st, int32_t step, int32_t s1, int32_t nvolumes, long ncells, long nnodes) {
    const std::string path = kvsml_path(st.Fparam, step, s1, nvolumes);
    const std::string doc = kvsml_document(st, step, s1, nvolumes, ncells, nnodes);
    File file;
    if (!open_output_file(st, file, path, "w")) return 255;
    if (!write_output_bytes(st, file, doc.data(), doc.size())) return 255;
    return close_output_file(st, file) ? 0 : 255;
}

// Several blocks converted into the same sub-volumes: each block adds its
// counts of the sub-volume once, at the first step this process converts;
// the last block writes the documents with the totals.
int write_kvsml_xmls_multi(State& st, int32_t step, int32_t s1, int32_t nvolumes, int32_t ncells, int32_t nnodes) {
    BlockAccumulators& acc = st.m_block_acc;
    const auto n = static_cast<std::size_t>(nvolumes > 0 ? nvolumes : 0);
    // A changed sub-volume count, as on the first call, restarts all three arrays at zero. Zero in
    // kvsml_counted means that no block was counted yet, which is why block numbers are stored
    // plus one.
    if (acc.kvsml_nodes.size() != n) {
        acc.kvsml_nodes.assign(n, 0);
        acc.kvsml_cells.assign(n, 0);
        acc.kvsml_counted.assign(n, 0);
    }
    if (s1 < 1 || static_cast<std::size_t>(s1) > n) {
        log_message(st, 0, "inconsistent sub-volume number %d.\n", s1);
        return 255;
    }
    const auto s = static_cast<std::size_t>(s1 - 1);
    // With blocks of 100 and 50 nodes in a sub-volume, block 0 adds 100 at its first step and
    // stores 1; its later steps find 1 and add nothing. Block 1 then adds 50 and stores 2, and its
    // documents say 150.
    if (acc.kvsml_counted[s] != st.m_block + 1) {
        // Block 0 starts the totals afresh, so sums left from an earlier pass over the blocks are
        // not added to.
        if (st.m_block == 0) acc.kvsml_nodes[s] = acc.kvsml_cells[s] = 0;
        acc.kvsml_nodes[s] += nnodes;
        acc.kvsml_cells[s] += ncells;
        acc.kvsml_counted[s] = st.m_block + 1;
    }
    // Earlier blocks only count; for them success without a file is the normal outcome.
    if (st.m_block + 1 != st.m_nblocks) return 0;
    const int rc = write_document(st, step, s1, nvolumes, static_cast<long>(acc.kvsml_cells[s]),
                                  static_cast<long>(acc.kvsml_nodes[s]));
    if (rc != 0) return rc;
    // The totals must last until the last sub-volume of the last step. Released sooner, the next
    // call would find empty arrays and count the last block alone.
    if (s1 == nvolumes && step == st.Fparam.end_step) {
        log_message(st, 1, "write_kvsml_xmls_multi ONE TIME FREE\n");
        std::vector<int64_t>().swap(acc.kvsml_nodes);
        std::vector<int64_t>().swap(acc.kvsml_cells);
        std::vector<int32_t>().swap(acc.kvsml_counted);
    }
    return 0;
}

}  // namespace

int write_kvsml_xmls(State& st, int32_t step, int32_t s1, int32_t nvolumes, int32_t ncells, int32_t nnodes) {
    if (st.m_nblocks > 1) return write_kvsml_xmls_multi(st, step, s1, nvolumes, ncells, nnodes);
    return write_document(st, step, s1, nvolumes, ncells, nnodes);
}

}  // namespace ruvo
