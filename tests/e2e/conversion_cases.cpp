#include "e2e/conversion_cases.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/log.h"
#include "input/plot3d/plot3d_fixture.h"
#include "input/vtk/vtk_files.h"
#include "test_util.h"

namespace ruvo::test {

namespace fs = std::filesystem;

namespace {

std::string source_path(const std::string& rel) { return std::string(RUVO_SOURCE_DIR) + "/" + rel; }

// Three PLOT3D blocks with a solution and a function file per step; the
// grid in binary records or in text, with `config` added to the
// configuration.
std::string plot3d_set(const std::string& input, bool text_grid, const std::string& config) {
    const std::vector<BlockData> grid = {grid_block(5, 4, 3, 0), grid_block(3, 5, 4, 10), grid_block(4, 3, 3, 20)};
    const Encoding grid_enc{true, true, false}, sol_enc{false, false, true}, fun_enc{true, false, false};
    std::string grid_config = config_lines("coordinate", "g", "xyz", grid_enc);
    if (text_grid) {
        std::string text = std::to_string(grid.size()) + "\n";
        for (const BlockData& g : grid) text += string_printf("%d %d %d\n", g.I, g.J, g.K);
        for (const BlockData& g : grid)
            for (const auto& a : g.arrays) {
                for (double v : a) text += string_printf("%.9g ", v);
                text += "\n";
            }
        write_text(input + "/g.xyz", text);
        grid_config = "coordinate_file_prefix=g\ncoordinate_file_suffix=xyz\n";
    } else {
        grid_file(grid_enc, grid).save(input + "/g.xyz");
    }
    write_text(input + "/case.cfg", grid_config + config_lines("solution", "q", "q", sol_enc) +
                                        config_lines("function", "f", "fun", fun_enc) + config);
    for (int t = 1; t <= 2; ++t) {
        std::vector<BlockData> q, f;
        for (const BlockData& g : grid) {
            q.push_back(value_block(g, 5, 100.0 * t));
            f.push_back(value_block(g, 2, 1000.0 * t));
        }
        const std::string number = string_printf("%06d", t);
        solution_file(sol_enc, q).save(input + "/q" + number + ".q");
        function_file(fun_enc, f).save(input + "/f" + number + ".fun");
    }
    return "in_dir=" + input +
           "\nout_prefix=case\nplot3d_config_file=case.cfg\nstart_step=1\nend_"
           "step=2\n";
}

std::string plot3d_input(const std::string& input) { return plot3d_set(input, false, ""); }

// A VTK unstructured grid of hexahedra: the geometry file of step 0 and one
// file per step. When `moving`, the points of step 2 lie 0.5 higher, which the
// run reports.
std::string vtk_series(const std::string& input, bool moving) {
    // Six points per axis give 216 points and, with five cells per axis, 125 hexahedra.
    const int n = 6;  // points per axis
    const std::vector<float> pts = lattice_points(n, n, n);
    std::vector<int32_t> cells;
    const int c = n - 1;
    for (int k = 0; k < c; ++k)
        for (int j = 0; j < c; ++j)
            for (int i = 0; i < c; ++i) {
                // Index of the cell's lowest corner, with i running fastest, then j, then k. For
                // the last cell (4, 4, 4) it is 4 + 24 + 144 = 172, and the opposite corner is 172
                // + 36 + 6 + 1 = 215, the last of the 216 points.
                const int g = i + n * j + n * n * k;
                // The leading 8 is the corner count that legacy VTK wants before the indices. The
                // corners go round the lower face and then round the upper one in the same sense;
                // another order would twist the cell.
                cells.insert(cells.end(), {8, g, g + 1, g + n + 1, g + n, g + n * n, g + n * n + 1, g + n * n + n + 1,
                                           g + n * n + n});
            }
    for (int step = 0; step <= 2; ++step) {
        VtkFile f("UNSTRUCTURED_GRID", step == 2);
        std::vector<float> v(pts.size() / 3);
        // A pattern that repeats after 17 points plus 0.25 per step, so neighbouring points and
        // successive steps carry different values.
        for (std::size_t p = 0; p < v.size(); ++p) v[p] = static_cast<float>(p % 17) + 0.25f * step;
        std::vector<float> at = pts;
        // Coordinates are stored as x, y, z triples, so starting at 2 and going on by 3 touches
        // only z.
        if (moving && step == 2)
            for (std::size_t p = 2; p < at.size(); p += 3) at[p] += 0.5f;
        f.line("POINTS " + std::to_string(at.size() / 3) + " float").floats(at);
        // The second number is the length of the whole list, counts included: 125 cells of 9
        // integers make 1125.
        f.line("CELLS " + std::to_string(c * c * c) + " " + std::to_string(cells.size())).ints(cells);
        // Type 12 is VTK's hexahedron, given once per cell.
        f.line("CELL_TYPES " + std::to_string(c * c * c)).ints(std::vector<int32_t>(c * c * c, 12));
        f.line("POINT_DATA " + std::to_string(v.size())).line("SCALARS s float 1").line("LOOKUP_TABLE default");
        f.floats(v);
        // The five zeros are fixed text, so this naming gives six digits only for steps below 10.
        f.write(input + "/flow_00000" + std::to_string(step) + ".vtk");
    }
    return "in_dir=" + input +
           "\nout_prefix=run\nvtk_in_prefix=flow_\nvtk_in_suffix=vtk\nstart_step="
           "1\nend_step=2\n";
}

// A parallel unstructured grid of hexahedra per step (steps 0 to 2), in
// pieces of uneven cell layers (more processes than pieces too), as
// numbered files or, with `collection`, the steps 1 and 2 of a .pvd; with
// `moving` the later pieces of step 2 lie 0.5 higher.
// How the slabs of vtk_slabs are put together: as the pieces of a .pvtu or
// the blocks of a .vtm; the blocks with a second point array in block 1
// alone (which the whole read leaves out), inside a block of blocks, or in
// step 2 in slabs of the layers in reverse order (as many points and cells).
enum class Slabs { kPieces, kMixedPieces, kQuadraticPiece, kBlocks, kBlocksArraysDiffer, kNestedBlocks, kLastStepReversed };

// Hexahedra per step (steps 0 to 2) in slabs of uneven cell layers (more
// processes than slabs too), as numbered files or, with `collection`, the
// steps 1 and 2 of a .pvd; with `moving` the later slabs of step 2 lie 0.5
// higher.
std::string vtk_slabs(const std::string& input, const std::vector<int>& layers, bool moving, bool collection,
                      Slabs form) {
    const bool pieces_file = form == Slabs::kPieces || form == Slabs::kMixedPieces || form == Slabs::kQuadraticPiece;
    const std::string suffix = pieces_file ? "pvtu" : "vtm";
    for (int step = 0; step <= 2; ++step) {
        const bool reversed = form == Slabs::kLastStepReversed && step == 2;
        std::vector<VtuPiece> pieces = hex_slabs(7, reversed ? std::vector<int>(layers.rbegin(), layers.rend()) : layers,
                                                 step, moving && step == 2 ? 1 : -1, 0.5f);
        if (form == Slabs::kBlocksArraysDiffer)
            for (float s : pieces[1].s) pieces[1].t.push_back(2.0f * s);
        // The last cell of every piece a tetrahedron on four of its corners.
        if (form == Slabs::kMixedPieces)
            for (VtuPiece& p : pieces) {
                const std::vector<int32_t> hex(p.connectivity.end() - 8, p.connectivity.end());
                p.connectivity.resize(p.connectivity.size() - 8);
                p.connectivity.insert(p.connectivity.end(), {hex[0], hex[1], hex[3], hex[4]});
                p.offsets.back() -= 4;
                p.types.back() = 10;
            }
        // The last cell of the second piece a quadratic tetrahedron, a cell
        // type that is not converted.
        if (form == Slabs::kQuadraticPiece && pieces.size() > 1) {
            VtuPiece& p = pieces[1];
            const std::vector<int32_t> hex(p.connectivity.end() - 8, p.connectivity.end());
            p.connectivity.insert(p.connectivity.end(), {hex[0], hex[1]});
            p.offsets.back() += 2;
            p.types.back() = 24;
        }
        std::vector<std::string> sources;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            sources.push_back("flow_" + std::to_string(step) + "_" + std::to_string(p) + ".vtu");
            write_vtu(input + "/" + sources.back(), pieces[p]);
        }
        const std::string file = input + "/flow_00000" + std::to_string(step) + "." + suffix;
        if (pieces_file)
            write_pvtu(file, sources);
        else
            write_vtm(file, sources, form == Slabs::kNestedBlocks);
    }
    if (collection) {
        write_text(input + "/flow.pvd",
                   "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n<Collection>\n"
                   "<DataSet timestep=\"2.5\" file=\"flow_000002." + suffix + "\"/>\n"
                   "<DataSet timestep=\"1.5\" file=\"flow_000001." + suffix + "\"/>\n</Collection>\n</VTKFile>\n");
        return "in_dir=" + input + "\nout_prefix=run\nvtk_file=flow.pvd\nstart_step=1\nend_step=2\n";
    }
    return "in_dir=" + input + "\nout_prefix=run\nvtk_in_prefix=flow_\nvtk_in_suffix=" + suffix +
           "\nstart_step=1\nend_step=2\n";
}

std::string vtk_pieces(const std::string& input, const std::vector<int>& layers, bool moving,
                       bool collection = false) {
    return vtk_slabs(input, layers, moving, collection, Slabs::kPieces);
}

InputMaker vtk_blocks(const std::vector<int>& layers, bool moving, bool collection, Slabs form = Slabs::kBlocks) {
    return [=](const std::string& in) { return vtk_slabs(in, layers, moving, collection, form); };
}

// One VTK file for two steps of a grid of 41^3 cells, enough for the VTK
// input's passes to run on several threads: hexahedra with every seventh
// cell a tetrahedron (two groups), jittered points, a float, a double and an
// int point array, and with `cell_values` a cell scalar.
std::string vtk_large(const std::string& input, bool cell_values) {
    const int n = 42, c = n - 1;
    std::vector<float> pts = lattice_points(n, n, n);
    for (std::size_t i = 0; i < pts.size(); ++i) pts[i] += 0.001f * static_cast<float>(i % 7);
    std::vector<int32_t> cells, types;
    for (int k = 0; k < c; ++k)
        for (int j = 0; j < c; ++j)
            for (int i = 0; i < c; ++i) {
                const int g = i + n * j + n * n * k;
                if (types.size() % 7 == 3) {
                    cells.insert(cells.end(), {4, g, g + 1, g + n, g + n * n});
                    types.push_back(10);
                } else {
                    cells.insert(cells.end(), {8, g, g + 1, g + n + 1, g + n, g + n * n, g + n * n + 1,
                                               g + n * n + n + 1, g + n * n + n});
                    types.push_back(12);
                }
            }
    const std::size_t np = pts.size() / 3;
    std::vector<float> s(np);
    std::vector<double> v(3 * np);
    std::vector<int32_t> id(np);
    for (std::size_t p = 0; p < np; ++p) {
        s[p] = static_cast<float>(p % 17) * 0.37f;
        for (std::size_t a = 0; a < 3; ++a) v[3 * p + a] = static_cast<double>(p) / 3.0 + static_cast<double>(a);
        id[p] = static_cast<int32_t>((p * 7919) % 100003) - 50000;
    }
    VtkFile f("UNSTRUCTURED_GRID", true);
    f.line("POINTS " + std::to_string(np) + " float").floats(pts);
    f.line("CELLS " + std::to_string(types.size()) + " " + std::to_string(cells.size())).ints(cells);
    f.line("CELL_TYPES " + std::to_string(types.size())).ints(types);
    f.line("POINT_DATA " + std::to_string(np)).line("SCALARS s float 1").line("LOOKUP_TABLE default").floats(s);
    f.line("VECTORS v double").doubles(v);
    f.line("SCALARS i int 1").line("LOOKUP_TABLE default").ints(id);
    if (cell_values) {
        std::vector<float> d(types.size());
        for (std::size_t e = 0; e < d.size(); ++e) d[e] = static_cast<float>(e % 13) + 0.5f;
        f.line("CELL_DATA " + std::to_string(types.size())).line("SCALARS d float 1").line("LOOKUP_TABLE default");
        f.floats(d);
    }
    f.write(input + "/big.vtk");
    return "in_dir=" + input + "\nout_prefix=run\nvtk_file=big.vtk\nstart_step=1\nend_step=2\n";
}

// A hexahedron and a quadratic tetrahedron, a cell type that is not
// converted: the census ends the run.
std::string vtk_quadratic_cell(const std::string& input) {
    const std::vector<float> pts = lattice_points(3, 3, 3);
    const std::vector<int32_t> cells = {8, 0, 1, 4, 3, 9, 10, 13, 12, 10, 1, 2, 5, 10, 19, 2, 5, 4, 11, 14};
    VtkFile f("UNSTRUCTURED_GRID", false);
    f.line("POINTS 27 float").floats(pts);
    f.line("CELLS 2 " + std::to_string(cells.size())).ints(cells);
    f.line("CELL_TYPES 2").ints(std::vector<int32_t>{12, 24});
    f.write(input + "/quadratic.vtk");
    return "in_dir=" + input + "\nout_prefix=run\nvtk_file=quadratic.vtk\nn_layer=1\n";
}

// One hexahedron with a point scalar in one file: handed out among four
// processes, three get no element and two nodes each.
std::string vtk_one_hexahedron(const std::string& input) {
    VtkFile f("UNSTRUCTURED_GRID", true);
    f.line("POINTS 8 float").floats(lattice_points(2, 2, 2));
    f.line("CELLS 1 9").ints(std::vector<int32_t>{8, 0, 1, 3, 2, 4, 5, 7, 6});
    f.line("CELL_TYPES 1").ints(std::vector<int32_t>{12});
    f.line("POINT_DATA 8").line("SCALARS s float 1").line("LOOKUP_TABLE default");
    f.floats(std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f});
    f.write(input + "/one.vtk");
    return "in_dir=" + input + "\nout_prefix=run\nvtk_file=one.vtk\nstart_step=1\nend_step=2\n";
}

// A curvilinear grid (5 x 4 x 3 points, bent along z) with a point scalar
// in one file, two steps: a structured grid, which every process reads.
std::string vtk_structured(const std::string& input) {
    std::vector<float> pts = lattice_points(5, 4, 3);
    for (std::size_t p = 0; p < pts.size(); p += 3) pts[p + 2] += 0.1f * pts[p] * pts[p];
    std::vector<float> s(pts.size() / 3);
    for (std::size_t p = 0; p < s.size(); ++p) s[p] = static_cast<float>(p % 9) - 2.5f;
    VtkFile f("STRUCTURED_GRID", true);
    f.line("DIMENSIONS 5 4 3").line("POINTS 60 float").floats(pts);
    f.line("POINT_DATA 60").line("SCALARS s float 1").line("LOOKUP_TABLE default").floats(s);
    f.write(input + "/curved.vtk");
    return "in_dir=" + input + "\nout_prefix=run\nvtk_file=curved.vtk\nstart_step=1\nend_step=2\n";
}

// An FLD field of 7 x 6 x 5 points (7 x 6 in two dimensions) with a scalar
// over two steps: uniform from its extents, or irregular from an interleaved
// coordinate file (a three-dimensional irregular grid is divided in index
// space, and its sub-volume boxes fitted to the points). The values: "stream",
// one file read on through a DO loop; "closed", a file per step after an
// 8-byte header, each closed after its step; "step_files", a per-step file
// with a 244-byte header.
InputMaker fld_grid(const std::string& field, int ndim, const std::string& values = "stream") {
    return [field, ndim, values](const std::string& input) {
        const int nx = 7, ny = 6, nz = ndim == 3 ? 5 : 1;
        std::string fld = "ndim=" + std::to_string(ndim) + "\ndim1=7\ndim2=6\n" + (ndim == 3 ? "dim3=5\n" : "") +
                          "nspace=3\nveclen=1\ndata=float\nfield=" + field + "\nnstep=2\n";
        if (field == "uniform") {
            fld += "min_ext=-1.0 0.0 2.0\nmax_ext= 2.0 1.5 4.0\n";
        } else {
            Bytes xyz;
            for (int k = 0; k < nz; ++k)
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx; ++i)
                        xyz.f32(0.5f * i + 0.1f * j * j).f32(j + 0.05f * i * k).f32(0.75f * k - 0.1f * i);
            write_bytes(input + "/xyz.bin", xyz.bytes());
            for (int a = 0; a < 3; ++a)
                fld += "coord " + std::to_string(a + 1) + " file=xyz.bin filetype=binary skip=" +
                       std::to_string(4 * a) + " stride=3\n";
        }
        const auto step_values = [&](int t) {
            Bytes b;
            for (int n = 0; n < nx * ny * nz; ++n) b.f32(static_cast<float>((n * 7 + t * 3) % 23) - 4.0f * t);
            return b;
        };
        std::string param = "in_dir=" + input + "\nfield_file=grid.fld\nout_prefix=grid\nstart_step=1\nend_step=2\n";
        if (values == "stream") {
            Bytes all;
            for (int t = 1; t <= 2; ++t) all.raw(step_values(t).bytes());
            write_bytes(input + "/values.bin", all.bytes());
            fld += "DO\nvariable 1 file=values.bin filetype=binary close=0\nEOT\nENDDO\n";
        } else if (values == "closed") {
            for (int t = 1; t <= 2; ++t) {
                const std::string name = "v" + std::to_string(t) + ".bin";
                write_bytes(input + "/" + name, Bytes().text("header", 8).raw(step_values(t).bytes()).bytes());
                fld += "variable 1 file=" + name + " filetype=binary skip=8 close=1\nEOT\n";
            }
        } else {
            for (int t = 1; t <= 2; ++t)
                write_bytes(input + "/step" + std::to_string(t) + ".dat",
                            Bytes().text("", 244).raw(step_values(t).bytes()).bytes());
            param += "in_prefix=step\nformat=%d\nin_suffix=.dat\n";
        }
        write_text(input + "/grid.fld", fld);
        return param;
    };
}

std::string vtk_input(const std::string& input) { return vtk_series(input, false); }
std::string vtk_moving_input(const std::string& input) { return vtk_series(input, true); }

// Every regular file under root/dir, and every directory as an empty entry,
// so that a file or directory left over by one run but not another shows.
void collect(const std::string& root, const std::string& dir, RunResult& r) {
    // The walk throws if the directory is absent; run_case creates both trees before the program
    // starts. Keys are relative to root, so runs made in different roots can be compared.
    for (const auto& e : fs::recursive_directory_iterator(root + "/" + dir)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory())
            r.files[rel + "/"] = {};
        else
            r.files[rel] = read_bytes(e.path().string());
    }
}

}  // namespace

// A bundled example; its relative in_dir resolves through the examples link.
InputMaker example(const std::string& param) {
    // The parameter text is read when the maker is called, not when the table is built, and the
    // path is captured by value because the maker outlives this call.
    return [param](const std::string&) { return read_text(source_path(param)); };
}

// A block mesh of gen_ucd with n^3 cells.
InputMaker generated(int n, const std::string& options) {
    return [n, options](const std::string& input) {
        // The paths are quoted but the options are not, so the shell splits "--steps 5 --elem"
        // into separate arguments and an empty string adds none.
        const std::string cmd = std::string("'") + RUVO_GEN_UCD_BIN + "' '" + input + "' m " + std::to_string(n) + " " +
                                options + " >/dev/null";
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return read_text(input + "/m.param");
    };
}

namespace {

// The input of `make` with the first line of `file` that begins with `head`
// passed through `edit` (tokens in, the line's new tokens out).
InputMaker with_edit(InputMaker make, const std::string& file, const std::string& head,
                     std::function<void(std::vector<std::string>&)> edit) {
    return [=](const std::string& input) {
        const std::string param = make(input);
        std::string text = read_text(input + "/" + file);
        const std::size_t at = text.find("\n" + head) + 1;
        EXPECT_NE(at, 0u) << head << " in " << file;
        const std::size_t end = text.find('\n', at);
        std::vector<std::string> tokens;
        for (std::size_t p = at; p < end;) {
            const std::size_t blank = std::min(text.find(' ', p), end);
            if (blank > p) tokens.push_back(text.substr(p, blank - p));
            p = blank + 1;
        }
        edit(tokens);
        std::string line;
        for (const std::string& t : tokens) line += (line.empty() ? "" : " ") + t;
        text.replace(at, end - at, line);
        write_text(input + "/" + file, text);
        return param;
    };
}

// The input of `make` with the last `bytes` bytes of `file` cut off.
InputMaker with_cut(InputMaker make, const std::string& file, std::uintmax_t bytes) {
    return [=](const std::string& input) {
        const std::string param = make(input);
        const std::string path = input + "/" + file;
        fs::resize_file(path, fs::file_size(path) - bytes);
        return param;
    };
}

// The input of `make` with the node of id `id` in the UCD binary file of
// step 1 given the id `becomes` (node records of 16 bytes, ids in order).
InputMaker with_node_id(InputMaker make, int32_t id, int32_t becomes) {
    return [=](const std::string& input) {
        const std::string param = make(input);
        std::vector<unsigned char> bytes = read_bytes(input + "/m00001.inp");
        const auto id_at = [&](std::size_t at) {
            int32_t v = 0;
            if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
            return v;
        };
        bool patched = false;
        for (std::size_t at = 16; at + 20 <= bytes.size() && !patched; ++at)
            if (id_at(at) == id && id_at(at - 16) == id - 1 && id_at(at + 16) == id + 1) {
                std::memcpy(bytes.data() + at, &becomes, 4);
                patched = true;
            }
        EXPECT_TRUE(patched) << "node id " << id;
        write_bytes(input + "/m00001.inp", bytes);
        return param;
    };
}

// Moves a node line's x coordinate by `by`.
std::function<void(std::vector<std::string>&)> moved_by(double by) {
    return [by](std::vector<std::string>& t) { t[1] = string_printf("%.9g", std::stod(t[1]) + by); };
}

// The example sphere with its facets once more after its "endsolid": they
// are counted but are not part of the mesh.
std::string stl_facets_after_the_solid(const std::string& input) {
    const std::string sphere = read_text(source_path("examples/stl/sphere_ascii.stl"));
    const std::size_t first = sphere.find("  facet");
    const std::size_t last = sphere.rfind("endsolid");
    write_text(input + "/s.stl", sphere + sphere.substr(first, last - first));
    return "stl_ascii_file=s.stl\nin_dir=" + input + "\nout_prefix=s\nstart_step=1\nend_step=1\n";
}

}  // namespace

// Needs a fresh root: creating the symlink throws if the name is already taken, and leftovers in
// out or logs would be collected as results of this run.
RunResult run_case(const ConversionCase& c, const std::string& param_text, const std::string& root,
                   const std::string& launch) {
    fs::create_directories(root + "/out");
    fs::create_directories(root + "/logs");
    fs::create_directory_symlink(source_path("examples"), root + "/examples");
    // A directory under an output name makes opening that name as a file fail, whatever rights the
    // user has.
    for (const std::string& b : c.blocked) fs::create_directories(root + "/out/" + b);
    // The case's own lines go last because several repeat a key of the base text, such as
    // end_step, and count on the later line winning.
    write_text(root + "/run.param", param_text + "out_dir=out\n" + c.extra);
    // The cd comes first so that out, logs and examples resolve inside root. The launch text may
    // begin with more variable assignments, as filter_launch does, which the shell adds to the two
    // log settings.
    const std::string cmd = "cd '" + root + "' && FILTER_LOGFILE=logs/run.log FILTER_ERRFILE=logs/run.err " + launch +
                            " run.param >logs/stdout 2>logs/stderr";
    const int raw = std::system(cmd.c_str());
    RunResult r;
    // The raw value is a wait status, not an exit code. It becomes -1 when the shell could not be
    // started or did not exit normally.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    collect(root, "out", r);
    collect(root, "logs", r);
    return r;
}

std::string filter_launch(int threads) {
    return "OMP_NUM_THREADS=" + std::to_string(threads) + " '" + RUVO_FILTER_BIN + "'";
}

void expect_same_files(const RunResult& expected, const RunResult& got, const std::string& what,
                       const std::function<bool(const std::string&)>& compared) {
    // The first pass finds missing and differing files, the second finds files that only the other
    // run has. Names refused by the filter are skipped in both.
    for (const auto& [name, bytes] : expected.files) {
        if (!compared(name)) continue;
        const auto it = got.files.find(name);
        if (it == got.files.end()) {
            ADD_FAILURE() << name << " missing with " << what;
            continue;
        }
        // The comparison sits inside EXPECT_TRUE so that a mismatch reports the name and not the
        // whole contents of both files.
        EXPECT_TRUE(it->second == bytes) << name << " differs with " << what;
    }
    for (const auto& entry : got.files) {
        if (compared(entry.first)) {
            EXPECT_TRUE(expected.files.count(entry.first)) << entry.first << " only with " << what;
        }
    }
}

const std::vector<ConversionCase>& converting_cases() {
    static const std::vector<ConversionCase> cases = {
        {"ucd", example("examples/ucd/example.param"), "", {}},
        {"ucd_ascii", example("examples/ucd_ascii/example.param"), "", {}},
        {"ucd_classic", example("examples/ucd_classic/example.param"), "", {}},
        {"stl_ascii", example("examples/stl/example_ascii.param"), "n_layer=2\n", {}},
        {"stl_bin_layout1", example("examples/stl/example_bin.param"), "file_type=1\nfile_number=0\nn_layer=2\n", {}},
        {"stl_bin_layout2", example("examples/stl/example_bin.param"), "file_type=2\nn_layer=2\n", {}},
        {"stl_facets_after_the_solid", stl_facets_after_the_solid, "n_layer=2\n", {}},
        {"mixed", example("examples/mixed/example.param"), "", {}},
        {"mixed_layout2", example("examples/mixed/example.param"), "file_type=2\n", {}},
        {"fld", example("examples/fld/example.param"), "n_layer=2\n", {}},
        {"fld_layout1", example("examples/fld/example.param"), "file_type=1\nfile_number=5\nn_layer=2\n", {}},
        {"fld_irregular", fld_grid("irregular", 3), "n_layer=2\n", {}},
        {"fld_irregular_2d_layout2", fld_grid("irregular", 2), "n_layer=2\nfile_type=2\n", {}},
        {"fld_uniform_layout1", fld_grid("uniform", 3), "n_layer=2\nfile_type=1\nfile_number=3\n", {}},
        {"fld_irregular_closed_files", fld_grid("irregular", 3, "closed"), "n_layer=2\n", {}},
        {"fld_uniform_step_files", fld_grid("uniform", 3, "step_files"), "n_layer=2\n", {}},
        {"ucd_layout1", example("examples/ucd/example.param"), "file_type=1\nfile_number=3\n", {}},
        {"ucd_layout2", example("examples/ucd/example.param"), "file_type=2\n", {}},
        {"ucd_component_vector", example("examples/ucd/example.param"), "component=1\n", {}},
        {"ucd_component_layout2", example("examples/ucd/example.param"), "component=2\nfile_type=2\n", {}},
        {"hex_depth2", generated(20, ""), "n_layer=2\n", {}},
        {"hex_depth2_layout1", generated(20, ""), "n_layer=2\nfile_type=1\nfile_number=7\n", {}},
        {"hex_depth2_layout2", generated(20, "--elem"), "n_layer=2\nfile_type=2\n", {}},
        // One container per sub-volume: the containers are written by tasks.
        {"hex_depth2_containers", generated(12, "--steps 2"), "n_layer=2\nfile_type=1\nfile_number=0\n", {}},
        {"hex_depth3_component", generated(16, ""), "n_layer=3\ncomponent=1\n", {}},
        {"tet_depth2_element_values", generated(8, "--tet --elem"), "n_layer=2\n", {}},
        {"ids_not_positions", generated(8, "--elem --id-offset 100"), "n_layer=2\n", {}},
        // Node and element ids from 101 on, without element values: the
        // processes dividing the space translate the node ids.
        {"node_ids_not_positions", generated(8, "--id-offset 100 --steps 2"), "n_layer=2\n", {}},
        // Node ids that are positions up to node 200 of 729, then 1000 more:
        // with four processes, the first holds nodes that are all positions
        // while its elements name the ids of the second's.
        {"node_ids_offset_from_node_200", generated(8, "--id-offset 1000 --id-offset-from 200 --steps 2"),
         "n_layer=2\n", {}},
        // Node ids from -399 on, negative and positive.
        {"node_ids_negative", generated(8, "--id-offset -400 --steps 2"), "n_layer=2\n", {}},
        // Node ids 1, 1001, 2001, ...: too sparse for tables over their span.
        {"node_ids_sparse", generated(8, "--id-stride 1000 --steps 2"), "n_layer=2\n", {}},
        {"mixed_types_one_group", generated(8, "--mixed --elem --steps 2"), "n_layer=2\nfile_type=2\n", {}},
        {"one_hexahedron", generated(1, "--elem --steps 2"), "n_layer=1\n", {}},
        {"mixed_types_generated", generated(8, "--mixed"), "n_layer=2\nmulti_element_type=1\n", {}},
        {"ucd_ascii_generated", generated(10, "--ascii"), "n_layer=2\n", {}},
        {"ucd_ascii_geometry_every_step", generated(6, "--ascii data_geom --steps 3 --elem"), "n_layer=2\n", {}},
        {"ucd_classic_generated", generated(6, "--classic --steps 3 --elem"), "n_layer=2\n", {}},
        {"ucd_classic_groups", generated(6, "--classic --mixed --steps 3 --elem"), "n_layer=2\nmulti_element_type=1\n", {}},
        // Nodes of the second and the third process's ranges moved in step
        // 2 (the larger by 0.5), one of the first's in step 3.
        {"ucd_classic_moving",
         with_edit(with_edit(with_edit(generated(6, "--classic --steps 3"), "m00002.inp", "200 ", moved_by(0.25)),
                             "m00002.inp", "300 ", moved_by(0.5)),
                   "m00003.inp", "10 ", moved_by(1.0)),
         "n_layer=2\n",
         {}},
        {"plot3d", plot3d_input, "n_layer=1\n", {}},
        // Blocks into 64 sub-volumes, most of which only some blocks reach;
        // a selected component grows one value column per sub-volume.
        {"plot3d_depth2_component", plot3d_input, "n_layer=2\ncomponent=2\n", {}},
        // Divided in index space.
        {"plot3d_irregular",
         [](const std::string& in) { return plot3d_set(in, false, "coordinate_field_type=irregular\n"); },
         "n_layer=2\n",
         {}},
        // A grid in text, which only a whole read reads.
        {"plot3d_text_grid", [](const std::string& in) { return plot3d_set(in, true, ""); }, "n_layer=2\n", {}},
        {"vtk", vtk_input, "n_layer=2\n", {}},
        {"vtk_moving", vtk_moving_input, "n_layer=2\n", {}},
        {"vtk_pieces", [](const std::string& in) { return vtk_pieces(in, {2, 1, 2, 1}, false); }, "n_layer=2\n", {}},
        {"vtk_three_pieces_moving", [](const std::string& in) { return vtk_pieces(in, {3, 1, 2}, true); },
         "n_layer=2\n", {}},
        {"vtk_pieces_collection", [](const std::string& in) { return vtk_pieces(in, {1, 2, 1, 2}, true, true); },
         "n_layer=2\n", {}},
        {"vtk_pieces_linear", [](const std::string& in) { return vtk_pieces(in, {2, 2, 2}, false); },
         "n_layer=2\nvtk_cells=linear\n", {}},
        // Pieces of hexahedra and tetrahedra, converted group by group.
        {"vtk_pieces_mixed", [](const std::string& in) { return vtk_slabs(in, {2, 1, 2, 1}, false, false, Slabs::kMixedPieces); },
         "n_layer=2\nmulti_element_type=1\n", {}},
        {"vtk_pieces_mixed_linear",
         [](const std::string& in) { return vtk_slabs(in, {2, 1, 2, 1}, false, false, Slabs::kMixedPieces); },
         "n_layer=2\nmulti_element_type=1\nvtk_cells=linear\n", {}},
        // Multi-block files of .vtu leaves: read in shares as flat lists of
        // leaves of the same arrays, read whole otherwise.
        {"vtk_blocks", vtk_blocks({2, 1, 2, 1}, false, false), "n_layer=2\n", {}},
        {"vtk_three_blocks_moving_collection", vtk_blocks({3, 1, 2}, true, true), "n_layer=2\n", {}},
        {"vtk_blocks_arrays_differ", vtk_blocks({2, 1, 2, 1}, false, false, Slabs::kBlocksArraysDiffer), "n_layer=2\n",
         {}},
        {"vtk_nested_blocks", vtk_blocks({1, 2, 3}, false, true, Slabs::kNestedBlocks), "n_layer=2\n", {}},
        {"vtk_one_block", vtk_blocks({6}, true, false), "n_layer=2\n", {}},
        {"vtk_blocks_last_step_reversed", vtk_blocks({1, 2, 3}, false, false, Slabs::kLastStepReversed),
         "n_layer=2\n", {}},
        // Converted group by group: the census too is not taken in shares.
        {"vtk_blocks_last_step_reversed_groups", vtk_blocks({1, 2, 3}, false, false, Slabs::kLastStepReversed),
         "n_layer=2\nmulti_element_type=1\n", {}},
        {"vtk_one_hexahedron", vtk_one_hexahedron, "n_layer=1\n", {}},
        {"vtk_structured", vtk_structured, "n_layer=1\n", {}},
        {"vtk_large", [](const std::string& in) { return vtk_large(in, false); }, "n_layer=2\n", {}},
        {"vtk_large_cell_values", [](const std::string& in) { return vtk_large(in, true); }, "n_layer=2\n", {}},
        // Five steps, which two or three processes cannot share evenly.
        {"five_steps_layout0", generated(10, "--steps 5"), "n_layer=2\n", {}},
        {"five_steps_layout1", generated(10, "--steps 5"), "n_layer=2\nfile_type=1\nfile_number=3\n", {}},
        {"five_steps_layout1_component",
         generated(10, "--steps 5 --elem"),
         "n_layer=1\nfile_type=1\nfile_number=0\ncomponent=1\n",
         {}},
        {"five_steps_layout2", generated(10, "--steps 5 --elem"), "n_layer=2\nfile_type=2\n", {}},
        {"five_steps_shares_of_two", generated(10, "--steps 5"), "n_layer=1\nfile_type=1\nmpi_step_div=2\n", {}},
        {"five_steps_mixed_types", generated(6, "--mixed --steps 5"), "n_layer=1\nmulti_element_type=1\n", {}},
        {"five_steps_ucd_ascii", generated(6, "--ascii --steps 5"), "n_layer=1\n", {}},
    };
    return cases;
}

const std::vector<ConversionCase>& failing_cases() {
    static const std::vector<ConversionCase> cases = {
        // Step 4 has no input file: the step phase fails after three steps.
        {"missing_step", example("examples/ucd/example.param"), "end_step=4\n", {}},
        {"missing_step_generated", generated(12, "--steps 2"), "n_layer=2\nend_step=3\n", {}},
        // The last element of step 2 names its nodes in reverse order: its
        // geometry does not match the mesh (the last process's range when
        // the mesh is read in shares).
        {"ucd_classic_step_geometry",
         with_edit(generated(6, "--classic --steps 3"), "m00002.inp", "216 3 hex ",
                   [](std::vector<std::string>& t) { std::reverse(t.begin() + 3, t.end()); }),
         "n_layer=2\n",
         {}},
        // A VTK series whose step 3 has no file: handed out when the
        // processes divide the space, only the first reads it.
        {"vtk_missing_step", vtk_input, "n_layer=2\nend_step=3\n", {}},
        {"vtk_quadratic_cell", vtk_quadratic_cell, "", {}},
        // The same in a piece of a data set converted group by group: the
        // census that the processes dividing the space take in shares ends
        // the run.
        {"vtk_pieces_quadratic_cell",
         [](const std::string& in) { return vtk_slabs(in, {2, 1, 2}, false, false, Slabs::kQuadraticPiece); },
         "n_layer=2\nmulti_element_type=1\n", {}},
        // A field whose value file ends after two steps: handed out when the
        // processes divide the space, only the first reads step 3.
        {"fld_missing_step", fld_grid("irregular", 3), "n_layer=2\nend_step=3\n", {}},
        // Node 700 of a UCD binary mesh of node ids from 101 on carries id 5:
        // the elements of the last process's range name id 801, which no
        // node carries.
        {"node_id_not_found", with_node_id(generated(8, "--id-offset 100"), 801, 5), "n_layer=2\n", {}},
        // PLOT3D files that end within the last block: the grid, refused as
        // it is loaded, and the solution file of step 2, which every process
        // that reads its range of the block refuses as the whole read does.
        {"plot3d_short_grid", with_cut(plot3d_input, "g.xyz", 60), "n_layer=1\n", {}},
        {"plot3d_short_solution", with_cut(plot3d_input, "q000002.q", 40), "n_layer=1\n", {}},
        // The value file ends within step 2: every process that reads its
        // range of the step fails as the whole read fails.
        {"fld_short_values",
         [](const std::string& input) {
             const std::string param = fld_grid("irregular", 3)(input);
             fs::resize_file(input + "/values.bin", 4 * (210 + 150));
             return param;
         },
         "n_layer=2\n",
         {}},
        // A mixed mesh whose step 3 has no file: the split fails and no group
        // is converted.
        {"mixed_missing_step", generated(8, "--mixed --steps 2"), "n_layer=1\nmulti_element_type=1\nend_step=3\n", {}},
        // A directory in the place of a file: the write of that sub-volume fails;
        // nothing after it in the serial order may be left on disk.
        {"geometry_write", generated(12, ""), "n_layer=2\n", {"m_0000023_0000064_connect.dat"}},
        {"value_write", generated(12, ""), "n_layer=2\n", {"m_00002_0000037_0000064_value.dat"}},
        {"value_write_layout1",
         generated(12, ""),
         "n_layer=2\nfile_type=1\nfile_number=0\n",
         {"m_0000041_0000064.dat"}},
        // Layout 2: the value file of step 2 can not be created (by the
        // first process, when the processes write their parts in place).
        {"value_write_layout2", generated(12, ""), "n_layer=2\nfile_type=2\n", {"m_00002_value.dat"}},
        // Blocks of a PLOT3D set: the geometry of a sub-volume past the
        // first can not be written, in every block.
        {"plot3d_geometry_write", plot3d_input, "n_layer=1\n", {"case_0000007_0000008_connect.dat"}},
    };
    return cases;
}

}  // namespace ruvo::test
