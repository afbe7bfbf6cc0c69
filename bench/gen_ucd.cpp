// Writes a UCD binary data set of a block mesh: hexahedra (or six tetrahedra
// per cell) over an n x n x n cell grid of the unit cube with slightly
// jittered interior nodes, a node scalar "pressure", a node 3-vector
// "velocity" and optionally an element scalar "density". The first step is a
// complete file, later steps hold only the variables.
//
//   gen_ucd OUT_DIR PREFIX N [--tet | --mixed] [--steps S] [--framed] [--elem]
//           [--ascii [data | data_geom | geom] | --classic]
//
// --mixed makes a mesh of two element types: cells whose i + j + k is even
// are hexahedra, the others six tetrahedra each.
//
// Files are OUT_DIR/PREFIX%05d.inp for steps 1..S, plus OUT_DIR/PREFIX.param,
// a parameter file converting them into OUT_DIR/out. With --ascii the same
// data set is one UCD ASCII multi-step file OUT_DIR/PREFIX.inp of the given
// cycle type (default data: the geometry in the block of step 1 only;
// data_geom: in every block; geom: in the block of step 1, and the parameter
// file starts at step 2, the first block the step phase reads as data only).
// With --classic every step is a classic UCD ASCII file
// OUT_DIR/PREFIX%05d.inp: a counts line of five integers, the geometry, then
// the step's data sections.
// Reals are printed with 9 significant digits, so that they read back as the
// binary data set's floats.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_mesh.h"

namespace {

using bench::Mesh;
using bench::node_coords;

// Buffered little-endian writer with optional record markers.
class Writer {
public:
    // Exits the program when the file cannot be created, so the other methods use fp_ without
    // checking it.
    Writer(const std::string& path, bool framed) : framed_(framed) {
        fp_ = std::fopen(path.c_str(), "wb");
        if (!fp_) {
            std::fprintf(stderr, "can not create %s\n", path.c_str());
            std::exit(1);
        }
    }
    // The last bytes reach the file only here, because put() flushes just at the 1 MiB threshold.
    // The flush has to come before fclose.
    ~Writer() {
        flush();
        std::fclose(fp_);
    }
    // Writes the payload length of a record as its marker when framing is on, and nothing
    // otherwise. The caller must pass exactly the number of bytes it writes before end(), since
    // nothing here counts them.
    void begin(int64_t bytes) {
        if (framed_) raw_i32(static_cast<int32_t>(bytes));
    }
    // The closing marker repeats the opening one, so both calls need the same byte count.
    void end(int64_t bytes) { begin(bytes); }
    // Shifts the bytes out lowest first, which gives little-endian output on a host of either byte
    // order: 258 becomes 02 01 00 00. The copy into an unsigned value keeps the bit pattern and
    // makes the shifts well defined for negative numbers.
    void raw_i32(int32_t v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int k = 0; k < 4; ++k) put(static_cast<unsigned char>(u >> (8 * k)));
    }
    // Copies the bits instead of converting the value, so 1.0f goes out as 00 00 80 3f.
    void raw_f32(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        raw_i32(v);
    }
    void put(unsigned char c) {
        buf_.push_back(c);
        if (buf_.size() >= (1u << 20)) flush();
    }
    // Writes exactly n bytes: a shorter string is filled up with zeros, a longer one is cut. A
    // string of exactly n characters gets no terminator.
    void text(const char* s, std::size_t n) {
        const std::size_t len = std::strlen(s);
        for (std::size_t k = 0; k < n; ++k) put(k < len ? static_cast<unsigned char>(s[k]) : 0);
    }
    // One record holding a single item.
    void rec_i32(int32_t v) {
        begin(4);
        raw_i32(v);
        end(4);
    }
    void rec_f32(float v) {
        begin(4);
        raw_f32(v);
        end(4);
    }
    void rec_text(const char* s, std::size_t n) {
        begin(static_cast<int64_t>(n));
        text(s, n);
        end(static_cast<int64_t>(n));
    }

private:
    void flush() {
        if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), fp_);
        buf_.clear();
    }
    std::FILE* fp_ = nullptr;
    bool framed_;
    // Bytes not yet handed to fwrite; flush() empties it.
    std::vector<unsigned char> buf_;
};

// Starts every step file. The 25-character title is zero-filled to 70 bytes, and the last record
// holds half the step number, 1.5 for step 3.
void write_header(Writer& w, int step) {
    w.rec_text("AVS UCD", 7);
    w.rec_f32(1.0f);
    w.rec_text("ruvo benchmark block mesh", 70);
    w.rec_i32(step);
    w.rec_f32(0.5f * static_cast<float>(step));
}

void write_geometry(Writer& w, const Mesh& m, bool framed) {
    const int64_t nn = m.nodes(), ne = m.elements();
    w.rec_i32(static_cast<int32_t>(nn));
    w.rec_i32(1);  // node records
    for (int64_t p = 0; p < nn; ++p) {
        float xyz[3];
        node_coords(m, p, xyz);
        w.begin(16);
        w.raw_i32(static_cast<int32_t>(m.node_id(p)));
        for (float c : xyz) w.raw_f32(c);
        w.end(16);
    }
    w.rec_i32(static_cast<int32_t>(ne));
    w.begin(4 * ne);
    for (int64_t e = 0; e < ne; ++e) w.raw_i32(static_cast<int32_t>(e + 1 + m.id_offset));
    w.end(4 * ne);
    w.begin(4 * ne);
    for (int64_t e = 0; e < ne; ++e) w.raw_i32(1 + static_cast<int32_t>(e % 3));
    w.end(4 * ne);
    w.begin(ne);
    for (int k = 0; k < m.n; ++k)
        for (int j = 0; j < m.n; ++j)
            for (int i = 0; i < m.n; ++i) {
                if (m.tet_cell(i, j, k))
                    for (int t = 0; t < 6; ++t) w.put(4);
                else
                    w.put(7);
            }
    w.end(ne);
    const int64_t conn = m.connect_size();
    w.begin(4 * conn);
    for (int k = 0; k < m.n; ++k)
        for (int j = 0; j < m.n; ++j)
            for (int i = 0; i < m.n; ++i) {
                int64_t c[8];
                bench::cell_corners(m, i, j, k, c);
                if (!m.tet_cell(i, j, k)) {
                    for (int64_t v : c) w.raw_i32(static_cast<int32_t>(m.node_id(v)));
                } else {
                    for (const auto& t : bench::kCellTets)
                        for (int v : t) w.raw_i32(static_cast<int32_t>(m.node_id(c[v])));
                }
            }
    w.end(4 * conn);
    (void)framed;
}

// The fixed length of 44 is 16 + 16 bytes of text plus three 4-byte numbers; changing a field
// means changing both markers.
void write_component_header(Writer& w, const char* name, const char* unit, int veclen) {
    w.begin(44);
    w.text(name, 16);
    w.text(unit, 16);
    w.raw_i32(veclen);
    w.raw_i32(0);
    w.raw_f32(0.0f);
    w.end(44);
}

void write_variables(Writer& w, const Mesh& m, int step, bool elem) {
    const int64_t nn = m.nodes();
    w.rec_i32(2);  // node components
    w.rec_i32(1);  // data type 1: one record per node
    write_component_header(w, "pressure", "Pa", 1);
    write_component_header(w, "velocity", "m/s", 3);
    for (int64_t p = 0; p < nn; ++p) {
        float v[4];
        bench::node_values(m, p, step, v);
        w.begin(16);
        for (float x : v) w.raw_f32(x);
        w.end(16);
    }
    if (!elem) {
        w.rec_i32(0);
        return;
    }
    const int64_t ne = m.elements();
    w.rec_i32(1);  // element components
    w.rec_i32(2);  // data type 2: one record per kind
    write_component_header(w, "density", "kg/m3", 1);
    w.begin(4 * ne);
    for (int64_t e = 0; e < ne; ++e) w.raw_f32(bench::element_value(e, step));
    w.end(4 * ne);
}

// ---- UCD ASCII multi-step file ----

class TextWriter {
public:
    explicit TextWriter(const std::string& path) {
        fp_ = std::fopen(path.c_str(), "wb");
        if (!fp_) {
            std::fprintf(stderr, "can not create %s\n", path.c_str());
            std::exit(1);
        }
    }
    // Writes out the text still buffered before closing; the file is complete only once the object
    // is gone.
    ~TextWriter() {
        flush();
        std::fclose(fp_);
    }
    // The attribute lets the compiler check arguments against the format. The positions are 2 and
    // 3 because the implicit this counts as the first.
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char line[1024];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        buf_.append(line, static_cast<std::size_t>(n));
        if (buf_.size() >= (1u << 20)) flush();
    }

private:
    void flush() {
        if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), fp_);
        buf_.clear();
    }
    std::FILE* fp_ = nullptr;
    std::string buf_;
};

// The node and element lines, after the counts line of the multi-step form
// unless `counts` is false.
void write_ascii_geometry(TextWriter& w, const Mesh& m, bool counts = true) {
    const int64_t nn = m.nodes(), ne = m.elements();
    if (counts) w.printf("%lld %lld\n", static_cast<long long>(nn), static_cast<long long>(ne));
    for (int64_t p = 0; p < nn; ++p) {
        float xyz[3];
        node_coords(m, p, xyz);
        w.printf("%lld %.9g %.9g %.9g\n", static_cast<long long>(p + 1), static_cast<double>(xyz[0]),
                 static_cast<double>(xyz[1]), static_cast<double>(xyz[2]));
    }
    int64_t e = 0;
    for (int k = 0; k < m.n; ++k)
        for (int j = 0; j < m.n; ++j)
            for (int i = 0; i < m.n; ++i) {
                int64_t c[8];
                bench::cell_corners(m, i, j, k, c);
                const auto head = [&] {
                    w.printf("%lld %d", static_cast<long long>(e + 1), 1 + static_cast<int>(e % 3));
                    ++e;
                };
                if (!m.tet_cell(i, j, k)) {
                    head();
                    w.printf(" hex");
                    for (int64_t v : c) w.printf(" %lld", static_cast<long long>(v + 1));
                    w.printf("\n");
                } else {
                    for (const auto& t : bench::kCellTets) {
                        head();
                        w.printf(" tet");
                        for (int v : t) w.printf(" %lld", static_cast<long long>(c[v] + 1));
                        w.printf("\n");
                    }
                }
            }
}

void write_ascii_data(TextWriter& w, const Mesh& m, int step, bool elem, bool counts = true) {
    const int64_t nn = m.nodes();
    if (counts) w.printf("4 %d\n", elem ? 1 : 0);
    w.printf("2 1 3\npressure, Pa\nvelocity, m/s\n");
    for (int64_t p = 0; p < nn; ++p) {
        float v[4];
        bench::node_values(m, p, step, v);
        w.printf("%lld %.9g %.9g %.9g %.9g\n", static_cast<long long>(p + 1), static_cast<double>(v[0]),
                 static_cast<double>(v[1]), static_cast<double>(v[2]), static_cast<double>(v[3]));
    }
    if (!elem) return;
    w.printf("1 1\ndensity, kg/m3\n");
    const int64_t ne = m.elements();
    for (int64_t e = 0; e < ne; ++e)
        w.printf("%lld %.9g\n", static_cast<long long>(e + 1),
                 static_cast<double>(bench::element_value(e, step)));
}

void write_ascii(const std::string& path, const Mesh& m, int steps, bool elem, const std::string& cycle) {
    TextWriter w(path);
    w.printf("# ruvo benchmark block mesh, %d steps\n%d\n%s\n", steps, steps, cycle.c_str());
    for (int s = 1; s <= steps; ++s) {
        w.printf("step%d\n", s);
        // "geom" produces the same blocks as "data"; apart from the cycle line, the difference
        // lies in the start step that main writes to the parameter file.
        if (s == 1 || cycle == "data_geom") write_ascii_geometry(w, m);
        write_ascii_data(w, m, s, elem);
    }
}

void write_classic(const std::string& path, const Mesh& m, int step, bool elem) {
    TextWriter w(path);
    w.printf("# ruvo benchmark block mesh, step %d\n%lld %lld 4 %d 0\n", step, static_cast<long long>(m.nodes()),
             static_cast<long long>(m.elements()), elem ? 1 : 0);
    write_ascii_geometry(w, m, false);
    write_ascii_data(w, m, step, elem, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT_DIR PREFIX N [--tet | --mixed] [--steps S] [--framed] [--elem] [--id-offset K [--id-offset-from P]] [--id-stride S] [--ascii [CYCLE] | --classic]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1], prefix = argv[2];
    Mesh m;
    m.n = std::atoi(argv[3]);
    int steps = 3;
    bool framed = false, elem = false, ascii = false, classic = false;
    std::string cycle = "data";
    for (int a = 4; a < argc; ++a) {
        const std::string opt = argv[a];
        if (opt == "--tet")
            m.tet = true;
        else if (opt == "--mixed")
            m.mixed = true;
        else if (opt == "--framed")
            framed = true;
        else if (opt == "--elem")
            elem = true;
        else if (opt == "--id-offset" && a + 1 < argc)
            m.id_offset = std::atoi(argv[++a]);
        else if (opt == "--id-offset-from" && a + 1 < argc)
            m.id_offset_from = std::atoll(argv[++a]);
        else if (opt == "--id-stride" && a + 1 < argc)
            m.id_stride = std::atoll(argv[++a]);
        else if (opt == "--classic")
            classic = true;
        else if (opt == "--ascii") {
            ascii = true;
            if (a + 1 < argc && argv[a + 1][0] != '-') cycle = argv[++a];
        } else if (opt == "--steps" && a + 1 < argc)
            steps = std::atoi(argv[++a]);
        else {
            std::fprintf(stderr, "unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    if (m.n < 1 || steps < 1) {
        std::fprintf(stderr, "N and S must be positive\n");
        return 2;
    }
    if (ascii) {
        if (cycle != "data" && cycle != "data_geom" && cycle != "geom") {
            std::fprintf(stderr, "unknown cycle type %s\n", cycle.c_str());
            return 2;
        }
        write_ascii(dir + "/" + prefix + ".inp", m, steps, elem, cycle);
        const std::string param = dir + "/" + prefix + ".param";
        std::FILE* fp = std::fopen(param.c_str(), "w");
        if (!fp) return 1;
        std::fprintf(fp,
                     "# UCD ASCII multi-step file, %d^3 cells, %d steps, cycle %s\nin_dir=%s\nucd_inp=%s.inp\n"
                     "out_dir=%s/out\nout_prefix=%s\nstart_step=%d\nend_step=%d\nn_layer=2\nfile_type=0\n",
                     m.n, steps, cycle.c_str(), dir.c_str(), prefix.c_str(), dir.c_str(), prefix.c_str(),
                     cycle == "geom" ? 2 : 1, steps);
        std::fclose(fp);
        return 0;
    }
    for (int s = 1; s <= steps; ++s) {
        char name[64];
        std::snprintf(name, sizeof name, "%05d", s);
        if (classic) {
            write_classic(dir + "/" + prefix + name + ".inp", m, s, elem);
            continue;
        }
        Writer w(dir + "/" + prefix + name + ".inp", framed);
        write_header(w, s);
        if (s == 1) write_geometry(w, m, framed);
        write_variables(w, m, s, elem);
    }
    const std::string param = dir + "/" + prefix + ".param";
    std::FILE* fp = std::fopen(param.c_str(), "w");
    if (!fp) return 1;
    std::fprintf(fp,
                 "# UCD %s %s mesh, %d^3 cells, %d steps\nin_dir=%s\nin_prefix=%s\nin_suffix=.inp\nout_dir=%s/out\n"
                 "out_prefix=%s\nstart_step=1\nend_step=%d\nn_layer=2\nfile_type=0\n",
 classic ? "classic ASCII" : "binary", m.tet ? "tetrahedral" : m.mixed ? "mixed hexahedral and tetrahedral" : "hexahedral", m.n, steps, dir.c_str(), prefix.c_str(), dir.c_str(),
                 prefix.c_str(), steps);
    std::fclose(fp);
    return 0;
}
