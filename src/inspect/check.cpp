/*
 * Holds a set of output files against the counts in its index file and lists what does not agree.
 * Checker tests the index itself first and then takes one of three paths by its layout word; each
 * path works out the size a file should have and reads the contents only when the size is right.
 * Connectivity entries are tested against the local node counts and values against the index
 * ranges. Findings, file counts and byte counts gather in one result, which also holds the value
 * width and order that the readers go by, so these are settled before the first value is read. A
 * problem does not end the check until the limit is reached, when an exception leads back to run.
 */
#include "inspect/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "inspect/le_read.h"
#include "output/file_names.h"
#include "output/containers/container_layout.h"

namespace ruvo::inspect {

namespace {

// unique_ptr does not call its deleter for a null pointer, so a failed fopen leads to no fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Zero takes the plural: 0 nodes, 1 node, 2 nodes.
std::string plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Byte counts from the index file's counts: a product or sum beyond int64
// is nothing, a size no file has (hostile counts must not wrap around into
// the size of a real file).
using Size = std::optional<int64_t>;

// Nothing in gives nothing out, so a chain such as mul(mul(4 x nodes, width), steps) needs one
// test at its end.
Size mul(Size a, int64_t b) {
    int64_t r;
    if (!a || __builtin_mul_overflow(*a, b, &r)) return std::nullopt;
    return r;
}

// As with mul, one missing operand makes the sum missing, so an overflow in one sub-volume carries
// through to the total of the file.
Size add(Size a, Size b) {
    int64_t r;
    if (!a || !b || __builtin_add_overflow(*a, *b, &r)) return std::nullopt;
    return r;
}

// The words stand in for a size that overflowed, so that a message can still say what was
// expected.
std::string size_text(Size s) { return s ? std::to_string(*s) : std::string("more than a file can hold"); }

// A sub-volume's KVSML document is a few hundred bytes; anything far larger
// is not read into memory.
constexpr int64_t kMaxDocumentBytes = int64_t{1} << 20;

// The check stops at this many problems: a damaged or hostile index file
// could otherwise name billions of missing files.
constexpr std::size_t kMaxProblems = 1000;

// Thrown by the checker once it has stopped at kMaxProblems.
struct Stopped {};

// Serves one check: run moves the result out at its end, so a second call would not start from a
// fresh one. It keeps a reference to the index, which has to outlive it.
class Checker {
public:
    explicit Checker(const IndexFile& ix) : ix_(ix), names_(ix.names()) {}

    CheckResult run() {
        try {
            check_index();
            // The assumption to begin with is one value per kind; per_subvolume and containers may
            // lower it when the files hold fewer.
            r_.value_width = ix_.nkinds;
            // An unknown element type is recorded and the check goes on, as the other comparisons
            // can still tell something.
            if (ix_.nodes_per_element() < 0)
                problem(ix_.path, "element type " + std::to_string(ix_.element_type) +
                                      " is not a known type code, connectivity sizes can not be checked");
            switch (ix_.layout) {
                case 0: per_subvolume(); break;
                case 1: containers(); break;
                case 2: combined(); break;
                default: problem(ix_.path, "layout word " + std::to_string(ix_.layout) + ", expected 0, 1 or 2");
            }
        } catch (const Stopped&) {
        }
        // A member is not moved by a plain return, so without std::move the whole list of problems
        // would be copied. The line is also reached after Stopped, with what was found until then.
        return std::move(r_);
    }

private:
    // Records a problem; the one that reaches kMaxProblems ends the check
    // with a last line that says so.
    void problem(const std::string& file, const std::string& what) {
        r_.problems.push_back({file, what});
        if (r_.problems.size() < kMaxProblems) return;
        // Pushed straight to the list, because a call of problem here would recurse. A stopped
        // check therefore ends with 1001 records.
        r_.problems.push_back({ix_.path, "the check stopped after " + std::to_string(kMaxProblems) + " problems"});
        throw Stopped{};
    }

    // The size of an existing file, or nothing (reported missing).
    std::optional<int64_t> file_size(const std::string& path) {
        struct stat sb;
        // Something that exists but is not a regular file, a directory for instance, is reported
        // missing too.
        if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
            problem(path, "missing");
            return std::nullopt;
        }
        // Counted as soon as the file exists, whether or not its size turns out right.
        ++r_.files;
        r_.bytes += sb.st_size;
        return static_cast<int64_t>(sb.st_size);
    }

    // True only for a file of exactly the wanted size, so callers use it as the condition for
    // reading the contents. A want that overflowed compares unequal to every size and so ends as a
    // problem.
    bool sized(const std::string& path, Size want, const std::string& why) {
        const auto got = file_size(path);
        if (!got) return false;
        if (*got != want) {
            problem(path, std::to_string(*got) + " bytes, expected " + size_text(want) + " (" + why + ")");
            return false;
        }
        return true;
    }

    void check_index() {
        ++r_.files;
        r_.bytes += ix_.file_size;
        // By the formula in the message, 4 sub-volumes, 3 steps and 2 kinds make 60 + 128 + 48 =
        // 236 bytes. A mismatch is recorded and the counts are still tested.
        if (ix_.file_size != ix_.expected_size())
            problem(ix_.path, std::to_string(ix_.file_size) + " bytes, expected " +
                                  std::to_string(ix_.expected_size()) + " (60 + 32 x " +
                                  std::to_string(ix_.nvolumes) + " sub-volumes + 8 x " +
                                  std::to_string(ix_.steps()) + " steps x " + std::to_string(ix_.nkinds) + " kinds)");
        // The sum can not overflow: fewer than 2^31 sub-volumes of at most 2^31 elements in size
        // stay within 2^62.
        int64_t elems = 0;
        for (int32_t s = 0; s < ix_.nvolumes; ++s) {
            if (ix_.nodes[s] < 0 || ix_.elems[s] < 0)
                problem(ix_.path, "sub-volume " + std::to_string(s) + " has a negative count");
            elems += ix_.elems[s];
        }
        if (elems != ix_.nelements)
            problem(ix_.path, "the sub-volumes hold " + std::to_string(elems) + " elements, expected the total " +
                                  std::to_string(ix_.nelements));
    }

    // The connectivity of sub-volume s: conns entries, each a local node
    // index below its node count. The first bad entry is quoted.
    void connectivity(LeReader& in, const std::string& path, int32_t s, int64_t conns, int64_t& bad,
                      int64_t& first_bad, int32_t& first_value) {
        // The reader has to stand at the first entry of sub-volume s; afterwards it stands behind
        // the last one, which the container and combined files need to go on with the next block.
        const int32_t n = ix_.nodes[s];
        int32_t buf[4096];
        for (int64_t done = 0; done < conns;) {
            // 10000 entries are read as 4096, 4096 and 1808, so the memory used does not depend on
            // the count in the index.
            const auto want = static_cast<std::size_t>(std::min<int64_t>(conns - done, 4096));
            in.i32(buf, want);
            for (std::size_t k = 0; k < want; ++k)
                if (buf[k] < 0 || buf[k] >= n) {
                    // The counter belongs to the caller and runs on over several sub-volumes, so
                    // only the first bad entry of the whole file is kept. Its number counts from
                    // the start of its own sub-volume: place 4 of the second chunk is entry 4100.
                    if (bad++ == 0) {
                        first_bad = done + static_cast<int64_t>(k);
                        first_value = buf[k];
                    }
                }
            done += static_cast<int64_t>(want);
        }
        (void)path;
    }

    void report_bad_entries(const std::string& path, int64_t bad, int64_t first_bad, int32_t first_value,
                            int32_t s) {
        // One record stands for all bad entries of a file, so a wholly wrong connectivity file
        // does not use up the problem limit.
        if (bad == 0) return;
        problem(path, plural(bad, "connectivity entry", "connectivity entries") +
                          " outside the local node indices, first entry " + std::to_string(first_bad) + " of sub-volume " +
                          std::to_string(s) + ": " + std::to_string(first_value) + ", expected 0 to " +
                          std::to_string(int64_t{ix_.nodes[s]} - 1));
    }

    // A value out of the index file's range of its step and kind. A kind
    // with a null value leaves it out of its range, so one value outside the
    // range per step and kind is taken as that null value.
    struct RangeState {
        // Set with the first value outside the range; outlier then holds that value and is
        // compared with later ones.
        bool have_outlier = false;
        float outlier = 0;
        // Limits each step and kind to one problem, after which its values are passed over.
        bool reported = false;
    };
    void values(LeReader& in, const std::string& path, int32_t p, int32_t n) {
        // An empty sub-volume has no block in the file, so nothing may be read for it.
        if (n <= 0) return;
        const int32_t w = r_.value_width;
        // Ranges are checked when the columns are the kinds, in known order.
        const bool ranged = w == ix_.nkinds && p < ix_.steps() && ix_.ranges_complete();
        // The values are read in chunks, whatever the block's size.
        const int64_t count = static_cast<int64_t>(n) * w;
        float buf[4096];
        for (int64_t done = 0; done < count;) {
            const auto want = static_cast<std::size_t>(std::min<int64_t>(count - done, 4096));
            in.f32(buf, want);
            for (std::size_t k = 0; ranged && k < want; ++k) {
                const int64_t j = done + static_cast<int64_t>(k);
                // Planar blocks hold all nodes of one kind and then the next kind, the others all
                // values of one node together. With 100 nodes and 3 values, entry 250 is kind 2 in
                // the first order (250 / 100) and kind 1 in the second (250 % 3).
                const auto q = static_cast<int32_t>(r_.planar ? j / n : j % w);
                // Step index 2 and kind 1 of 3 kinds give place 7. The state is shared by all
                // sub-volumes, since a null value is the same in each of them.
                RangeState& rs = ranges_[static_cast<std::size_t>(p) * ix_.nkinds + q];
                if (rs.reported) continue;
                const float v = buf[k];
                const float lo = ix_.range_min(p, q), hi = ix_.range_max(p, q);
                // Both ends belong to the range, and a NaN is passed over without being taken as
                // the null value.
                if (std::isnan(v) || (v >= lo && v <= hi)) continue;
                if (!rs.have_outlier) {
                    rs.have_outlier = true;
                    rs.outlier = v;
                    continue;
                }
                // For a range of 0 to 1, the values -999, 0.5, -999 pass with -999 as the null
                // value; a 7 after them is reported.
                if (v == rs.outlier) continue;
                char text[160];
                // Nine significant digits tell any two different floats apart, so a value just
                // outside the range does not print the same as its limit.
                std::snprintf(text, sizeof text, "step %d kind %d: value %.9g outside the index range %.9g to %.9g",
                              ix_.start_step + p, q, static_cast<double>(v), static_cast<double>(lo),
                              static_cast<double>(hi));
                rs.reported = true;
                problem(path, text);
            }
            done += static_cast<int64_t>(want);
        }
    }

    // One state per range, when the file holds them all (then they are no
    // more than the file's bytes / 8).
    void prepare_ranges() {
        if (ix_.ranges_complete()) ranges_.assign(static_cast<std::size_t>(ix_.range_count()), RangeState{});
    }

    // Layout 0: coordinate and connectivity files per sub-volume, a value
    // file and a KVSML document per sub-volume and step.
    void per_subvolume() {
        prepare_ranges();
        const int32_t nv = ix_.nvolumes;
        // The documents give the values per node: a selected component
        // writes fewer than the kinds, node by node.
        if (ix_.steps() > 0 && nv > 0) {
            // The document of the first step and first sub-volume speaks for all; document later
            // compares every other one with the width found here.
            const auto w = kvsml_veclen(kvsml_path(names_, ix_.start_step, 1, nv));
            // A width outside 1 to the number of kinds is not taken over, and the mismatch then
            // comes up when the document itself is checked.
            if (w && *w >= 1 && *w <= ix_.nkinds) r_.value_width = *w;
            if (r_.value_width < ix_.nkinds) r_.planar = false;
        }
        for (int32_t s = 0; s < nv; ++s) {
            const int32_t n = ix_.nodes[s];
            const int64_t conns = ix_.connections(s);
            // File names count sub-volumes from 1, the index arrays and the messages from 0. A
            // sub-volume of 100 nodes has 1200 bytes of coordinates.
            sized(subvolume_coord_path(names_, s + 1, nv), 12LL * n, plural(n, "node", "nodes") + " x 12 bytes");
            const std::string cpath = subvolume_connect_path(names_, s + 1, nv);
            // The contents are read only when the size fits, so the reader finds as many entries
            // as the index promises.
            if (sized(cpath, 4 * conns, plural(ix_.elems[s], "element", "elements") + " x " +
                                             std::to_string(ix_.nodes_per_element()) + " nodes x 4 bytes")) {
                FilePtr f(std::fopen(cpath.c_str(), "rb"));
                LeReader in(f.get());
                int64_t bad = 0, first = 0;
                int32_t value = 0;
                connectivity(in, cpath, s, conns, bad, first, value);
                report_bad_entries(cpath, bad, first, value, s);
            }
            for (int32_t p = 0; p < ix_.steps(); ++p) {
                const int32_t step = ix_.start_step + p;
                const std::string vpath = subvolume_value_path(names_, step, s + 1, nv);
                // 100 nodes with 3 values of 4 bytes make 1200 bytes; the product goes through
                // mul, as the width comes from a file.
                if (sized(vpath, mul(4LL * n, r_.value_width),
                          plural(n, "node", "nodes") + " x " + std::to_string(r_.value_width) + " values x 4 bytes")) {
                    FilePtr f(std::fopen(vpath.c_str(), "rb"));
                    LeReader in(f.get());
                    values(in, vpath, p, n);
                }
                // Runs whatever became of the value file, since the document has its own counts
                // and names to compare.
                document(step, s);
            }
        }
    }

    static std::optional<std::string> attribute(const std::string& doc, const std::string& tag,
                                                const std::string& name) {
        // Works by text search on the first place where the tag opens, not with an XML parser. For
        // the tag Node and the name nnodes, the text <Node nnodes="8"> gives 8.
        const std::size_t t = doc.find("<" + tag);
        if (t == std::string::npos) return std::nullopt;
        const std::size_t end = doc.find('>', t);
        const std::size_t a = doc.find(name + "=\"", t);
        // An attribute found behind the closing bracket belongs to a later tag and does not count.
        if (a == std::string::npos || a > end) return std::nullopt;
        const std::size_t v = a + name.size() + 2;
        const std::size_t q = doc.find('"', v);
        if (q == std::string::npos) return std::nullopt;
        return doc.substr(v, q - v);
    }

    // The text of a file of at most kMaxDocumentBytes.
    static std::optional<std::string> read_text(const std::string& path) {
        FilePtr f(std::fopen(path.c_str(), "rb"));
        if (!f) return std::nullopt;
        std::string text;
        char buf[4096];
        std::size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
            text.append(buf, got);
            // Tested after each chunk, so a file that is longer than its size said is given up at
            // most 4096 bytes past the limit.
            if (static_cast<int64_t>(text.size()) > kMaxDocumentBytes) return std::nullopt;
        }
        return text;
    }

    static std::optional<int32_t> kvsml_veclen(const std::string& path) {
        const auto doc = read_text(path);
        if (!doc) return std::nullopt;
        const auto v = attribute(*doc, "Value", "veclen");
        if (!v) return std::nullopt;
        // Text that does not start with a number gives 0, which the caller's test for at least 1
        // turns down.
        return std::atoi(v->c_str());
    }

    // The KVSML document of sub-volume s at step: counts and file names.
    void document(int32_t step, int32_t s) {
        const int32_t nv = ix_.nvolumes;
        const std::string path = kvsml_path(names_, step, s + 1, nv);
        // Reports a missing document and counts one that exists, so nothing more is said about it
        // here.
        const auto bytes = file_size(path);
        if (!bytes) return;
        // Told apart from an unreadable document, because read_text gives nothing in both cases.
        if (*bytes > kMaxDocumentBytes) {
            problem(path, std::to_string(*bytes) + " bytes, more than a KVSML document of one sub-volume holds");
            return;
        }
        const auto doc = read_text(path);
        if (!doc) {
            problem(path, "unreadable");
            return;
        }
        // Compares one attribute as text and records a missing and a differing one in different
        // words.
        auto expect = [&](const char* tag, const char* name, const std::string& want, int nth = 0) {
            // An attribute of the tag itself, or (nth 1) of the DataArray in it.
            std::optional<std::string> got;
            const std::size_t t = doc->find(std::string("<") + tag);
            if (t != std::string::npos) {
                // Cutting the text at the outer tag makes the search find the first DataArray
                // after it, so Value, Coord and Connection each get their own file name.
                const std::string from = doc->substr(t);
                got = nth == 0 ? attribute(from, tag, name) : attribute(from, "DataArray", name);
            }
            if (!got)
                problem(path, std::string("no ") + name + " attribute in " + tag + ", expected \"" + want + "\"");
            else if (*got != want)
                problem(path, std::string(tag) + " " + name + " \"" + *got + "\", expected \"" + want + "\"");
        };
        const std::string geom = subvolume_base(names_, s + 1, nv);
        const std::string value = subvolume_step_base(names_, step, s + 1, nv);
        expect("Node", "nnodes", std::to_string(ix_.nodes[s]));
        expect("Cell", "ncells", std::to_string(ix_.elems[s]));
        expect("Value", "veclen", std::to_string(r_.value_width));
        expect("Value", "file", value + "_value.dat", 1);
        expect("Coord", "file", geom + "_coord.dat", 1);
        expect("Connection", "file", geom + "_connect.dat", 1);
        // The files it names sit next to it (their sizes are checked above).
        for (const auto& [tag, name] : {std::pair{"Value", value + "_value.dat"},
                                        std::pair{"Coord", geom + "_coord.dat"},
                                        std::pair{"Connection", geom + "_connect.dat"}}) {
            const std::size_t t = doc->find(std::string("<") + tag);
            // A missing tag or name has been recorded by expect already and is not reported twice.
            if (t == std::string::npos) continue;
            const auto named = attribute(doc->substr(t), "DataArray", "file");
            if (!named) continue;
            struct stat sb;
            // Goes by the name in the document, taken relative to the index file's directory. A
            // wrong name that does exist gives just the mismatch above, one that does not exist
            // gives this problem as well.
            if (::stat((ix_.dir + "/" + *named).c_str(), &sb) != 0)
                problem(path, std::string(tag) + " names " + *named + ", which does not exist");
            (void)name;
        }
    }

    // Layout 1: out_num container files, each with its range header, the
    // geometry of its non-empty sub-volumes and their values step by step.
    void containers() {
        prepare_ranges();
        const int32_t nv = ix_.nvolumes;
        const int32_t files = ix_.out_num;
        if (files <= 0) {
            problem(ix_.path, "layout 1 with " + std::to_string(files) + " container files, expected at least 1");
            return;
        }
        // The values per node: the kinds, unless the containers together
        // are sized for fewer values (a selected component). Told only when
        // every container exists.
        int64_t geometry = 8LL * files, node_sum = 0, total = 0;
        for (int32_t s = 0; s < nv; ++s) {
            if (ix_.nodes[s] > 0) geometry += 4 * ix_.connections(s) + 12LL * ix_.nodes[s];
            node_sum += ix_.nodes[s];
        }
        bool all_present = true;
        for (int32_t f = 0; f < files && all_present; ++f) {
            struct stat sb;
            // Uses stat directly and not file_size, which would count the files twice and report a
            // missing one here and again in the loop below. A total that overflows also ends the
            // estimate.
            all_present = ::stat(container_path(names_, f).c_str(), &sb) == 0 &&
                          !__builtin_add_overflow(total, static_cast<int64_t>(sb.st_size), &total);
        }
        // The bytes that one value per node takes over all steps.
        const Size per_width = mul(4 * node_sum, ix_.steps());
        // With 4016 bytes of geometry, 100 nodes and 5 steps, one value per node takes 2000 bytes;
        // a total of 8016 leaves 4000, a width of 2. A remainder means that the sizes fit no
        // width, and the number of kinds stays.
        if (all_present && per_width && *per_width > 0 && total > geometry && (total - geometry) % *per_width == 0) {
            const int64_t w = (total - geometry) / *per_width;
            // Only a width below the number of kinds changes anything, and such values are stored
            // node by node.
            if (w >= 1 && w < ix_.nkinds) {
                r_.value_width = static_cast<int32_t>(w);
                r_.planar = false;
            }
        }
        // The first extra files take one sub-volume more: 10 dealt to 4 files gives 0 to 2, 3 to
        // 5, 6 to 7 and 8 to 9.
        const int32_t each = nv / files, extra = nv % files;
        int32_t start = 0;
        for (int32_t f = 0; f < files; ++f) {
            // With more files than sub-volumes, a file without any gets last = first - 1. Its
            // header is expected to say so, its size is 8 bytes and the loops below do nothing.
            const int32_t first = start, last = start + each + (f < extra ? 1 : 0) - 1;
            start = last + 1;
            const std::string path = container_path(names_, f);
            // The two header words; each non-empty sub-volume adds its connectivity, its
            // coordinates and its values of all steps.
            Size want = 8;
            for (int32_t s = first; s <= last; ++s)
                if (ix_.nodes[s] > 0)
                    want = add(add(want, 4 * ix_.connections(s) + 12LL * ix_.nodes[s]),
                               mul(mul(4LL * ix_.nodes[s], r_.value_width), ix_.steps()));
            const auto got = file_size(path);
            if (!got) continue;
            FilePtr fp(std::fopen(path.c_str(), "rb"));
            LeReader in(fp.get());
            int32_t head[2];
            in.i32(head, 2);
            // The size is tested first, because head means nothing for a file shorter than 8
            // bytes. A wrong header alone does not stop the reading, a wrong size does.
            if (*got < 8 || head[0] != first || head[1] != last) {
                problem(path, "header sub-volumes " + (*got < 8 ? std::string("missing") :
                                                                   std::to_string(head[0]) + " to " + std::to_string(head[1])) +
                                  ", expected " + std::to_string(first) + " to " + std::to_string(last) + " (" +
                                  std::to_string(nv) + " sub-volumes dealt to " + std::to_string(files) + " files)");
            }
            if (*got != want) {
                problem(path, std::to_string(*got) + " bytes, expected " + size_text(want) +
                                  " (header, geometry and " + std::to_string(ix_.steps()) + " steps of " +
                                  std::to_string(r_.value_width) + " values per node for sub-volumes " +
                                  std::to_string(first) + " to " + std::to_string(last) + ")");
                continue;
            }
            // Shared by all sub-volumes of the file, which makes one record per container.
            int64_t bad = 0, first_bad = 0;
            int32_t value = 0, bad_s = 0;
            for (int32_t s = first; s <= last; ++s) {
                if (ix_.nodes[s] <= 0) continue;
                // connectivity keeps the first bad entry but not its sub-volume, so the change of
                // the counter from 0 shows where it was.
                const int64_t before = bad;
                connectivity(in, path, s, ix_.connections(s), bad, first_bad, value);
                if (before == 0 && bad > 0) bad_s = s;
                // The coordinates, three floats per node, lie between this connectivity and that
                // of the next sub-volume and have to be passed to reach it.
                skip(in, 3LL * ix_.nodes[s]);
            }
            report_bad_entries(path, bad, first_bad, value, bad_s);
            // All geometry comes before the values, and the values run by step and then by
            // sub-volume, so the loops have to be nested this way for the sequential reader.
            for (int32_t p = 0; p < ix_.steps(); ++p)
                for (int32_t s = first; s <= last; ++s) values(in, path, p, ix_.nodes[s]);
        }
    }

    // Moves the reader on by reading 4-byte items and dropping them, 4096 at a time.
    static void skip(LeReader& in, int64_t items) {
        float buf[4096];
        while (items > 0) {
            const auto n = static_cast<std::size_t>(std::min<int64_t>(items, 4096));
            in.f32(buf, n);
            items -= static_cast<int64_t>(n);
        }
    }

    // Layout 2: one coordinate file, one connectivity file and one value
    // file per step for all sub-volumes.
    void combined() {
        prepare_ranges();
        const int32_t nv = ix_.nvolumes;
        // Summed over the non-empty sub-volumes only, the same ones that the reading loops visit.
        int64_t nodes = 0, conns = 0;
        for (int32_t s = 0; s < nv; ++s)
            if (ix_.nodes[s] > 0) {
                nodes += ix_.nodes[s];
                conns += ix_.connections(s);
            }
        // Nodes are counted once per sub-volume, so one that two sub-volumes share counts twice.
        sized(combined_coord_path(names_), 12 * nodes, plural(nodes, "sub-volume node", "sub-volume nodes") + " x 12 bytes");
        const std::string cpath = combined_connect_path(names_);
        if (sized(cpath, 4 * conns, plural(conns, "connectivity entry", "connectivity entries") + " x 4 bytes")) {
            FilePtr f(std::fopen(cpath.c_str(), "rb"));
            LeReader in(f.get());
            int64_t bad = 0, first = 0;
            int32_t value = 0, bad_s = 0;
            for (int32_t s = 0; s < nv; ++s) {
                // Empty sub-volumes take no space in the file, so the next block follows directly.
                if (ix_.nodes[s] <= 0) continue;
                const int64_t before = bad;
                connectivity(in, cpath, s, ix_.connections(s), bad, first, value);
                if (before == 0 && bad > 0) bad_s = s;
            }
            report_bad_entries(cpath, bad, first, value, bad_s);
        }
        for (int32_t p = 0; p < ix_.steps(); ++p) {
            const std::string vpath = combined_value_path(names_, ix_.start_step + p);
            // The width is the number of kinds here, as this layout does not look for a smaller
            // one and value_width stays as run set it.
            if (!sized(vpath, mul(4 * nodes, ix_.nkinds), plural(nodes, "sub-volume node", "sub-volume nodes") + " x " +
                                                        std::to_string(ix_.nkinds) + " kinds x 4 bytes"))
                continue;
            FilePtr f(std::fopen(vpath.c_str(), "rb"));
            LeReader in(f.get());
            // The blocks follow each other in sub-volume order; values returns at once for an
            // empty one and leaves the reader where it is.
            for (int32_t s = 0; s < nv; ++s) values(in, vpath, p, ix_.nodes[s]);
        }
    }

    const IndexFile& ix_;
    // Taken from the index once, as the parameter that the file name functions build their paths
    // from.
    FilterParam names_;
    CheckResult r_;
    // Indexed by step index times number of kinds plus kind. It stays empty when the index does
    // not hold all ranges, and values then does not touch it.
    std::vector<RangeState> ranges_;
};

}  // namespace

// The temporary Checker lives until the end of this statement, and the result has been moved out
// of it by then.
CheckResult check_output_set(const IndexFile& ix) { return Checker(ix).run(); }

}  // namespace ruvo::inspect
