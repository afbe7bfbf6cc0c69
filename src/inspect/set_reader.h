// The files of a converted data set read back sub-volume by sub-volume, in
// any layout: the geometry (coordinates, connectivity) and the values of one
// step of each. Shared by the VTK export and the Python module.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "inspect/index_file.h"
#include "inspect/le_read.h"
#include "output/file_names.h"

namespace ruvo::inspect {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// One sub-volume's geometry and values as read from the output set.
struct Piece {
    std::vector<float> coords;
    std::vector<int32_t> conn;
    std::vector<float> values;  // planar: kind by kind
};

// Reads the sub-volumes of the set of `ix` whose value files hold `width`
// values per node (kind by kind when `planar`), as check_output_set finds
// them. open(p) selects step position p (0 for the start step); read(s)
// then fills a piece with sub-volume s. Both false with a one-line message.
class SetReader {
public:
    SetReader(const IndexFile& ix, int32_t width, bool planar)
        : ix_(ix), names_(ix.names()), width_(width), planar_(planar) {}

    bool open(int32_t p, std::string& error) {
        p_ = p;
        if (ix_.layout == 1) return true;
        if (ix_.layout == 2) {
            return open_file(coord_, combined_coord_path(names_), error) &&
                   open_file(conn_, combined_connect_path(names_), error) &&
                   open_file(value_, combined_value_path(names_, ix_.start_step + p), error);
        }
        return ix_.layout == 0;
    }

    bool read(int32_t s, Piece& piece, std::string& error) {
        n_coords_ = 3 * int64_t{ix_.nodes[s]};
        n_conns_ = ix_.connections(s);
        n_values_ = int64_t{ix_.nodes[s]} * width_;
        const int32_t nv = ix_.nvolumes;
        if (ix_.layout == 0) {
            FilePtr c, k, v;
            if (!open_file(c, subvolume_coord_path(names_, s + 1, nv), error) ||
                !open_file(k, subvolume_connect_path(names_, s + 1, nv), error) ||
                !open_file(v, subvolume_value_path(names_, ix_.start_step + p_, s + 1, nv), error))
                return false;
            return take(c, piece.coords, n_coords_, error) && take(k, piece.conn, n_conns_, error) &&
                   take(v, piece.values, n_values_, error);
        }
        if (ix_.layout == 2)
            return take(coord_, piece.coords, n_coords_, error) && take(conn_, piece.conn, n_conns_, error) &&
                   take(value_, piece.values, n_values_, error);
        return container(s, piece, error);
    }

private:
    bool open_file(FilePtr& f, const std::string& path, std::string& error) {
        f.reset(std::fopen(path.c_str(), "rb"));
        if (f) paths_[f.get()] = path;
        if (!f) error = "can not open " + path;
        return f != nullptr;
    }
    // Sizes out to count items once the file is known to hold them from
    // where it stands, so that the counts of a damaged index file cannot
    // ask for memory the files do not fill; then reads them.
    template <typename T>
    bool take(FilePtr& f, std::vector<T>& out, int64_t count, std::string& error) {
        struct stat sb {};
        const off_t at = ::ftello(f.get());
        if (count < 0 || at < 0 || ::fstat(::fileno(f.get()), &sb) != 0 || sb.st_size < at ||
            (sb.st_size - at) / 4 < count) {
            error = "short file " + paths_[f.get()] + " (see ruvo_inspect --check)";
            return false;
        }
        out.assign(static_cast<std::size_t>(count), T());
        return get(f, out, error);
    }
    template <typename T>
    bool get(FilePtr& f, std::vector<T>& out, std::string& error) {
        LeReader in(f.get());
        if constexpr (sizeof(T) == 4 && std::is_same_v<T, float>) in.f32(out.data(), out.size());
        else in.i32(out.data(), out.size());
        if (!in.ok()) error = "short file (see ruvo_inspect --check)";
        return in.ok();
    }

    // Layout 1: the file of s, its geometry after those of the earlier
    // non-empty sub-volumes of its range, its values in the step's section.
    bool container(int32_t s, Piece& piece, std::string& error) {
        const int32_t files = ix_.out_num, nv = ix_.nvolumes;
        const int32_t each = nv / files, extra = nv % files;
        int32_t f = 0, first = 0;
        for (;; ++f) {
            const int32_t count = each + (f < extra ? 1 : 0);
            if (s < first + count) break;
            first += count;
        }
        const int32_t last = first + each + (f < extra ? 1 : 0) - 1;
        int64_t geom = 8, before = 0, range_nodes = 0;
        for (int32_t t = first; t <= last; ++t) {
            if (ix_.nodes[t] <= 0) continue;
            if (t < s) {
                geom += 4 * ix_.connections(t) + 12LL * ix_.nodes[t];
                before += ix_.nodes[t];
            }
            range_nodes += ix_.nodes[t];
        }
        int64_t range_geom = 8;
        for (int32_t t = first; t <= last; ++t)
            if (ix_.nodes[t] > 0) range_geom += 4 * ix_.connections(t) + 12LL * ix_.nodes[t];
        FilePtr fp;
        if (!open_file(fp, container_path(names_, f), error)) return false;
        if (::fseeko(fp.get(), static_cast<off_t>(geom), SEEK_SET) != 0 || !take(fp, piece.conn, n_conns_, error) ||
            !take(fp, piece.coords, n_coords_, error))
            return false;
        const int64_t at = range_geom + 4LL * width_ * (range_nodes * p_ + before);
        return ::fseeko(fp.get(), static_cast<off_t>(at), SEEK_SET) == 0 && take(fp, piece.values, n_values_, error);
    }

    const IndexFile& ix_;
    FilterParam names_;
    int32_t width_;
    bool planar_;
    int32_t p_ = 0;
    int64_t n_coords_ = 0, n_conns_ = 0, n_values_ = 0;
    FilePtr coord_, conn_, value_;
    // The path of every file opened, for messages.
    std::map<std::FILE*, std::string> paths_;
};

}  // namespace ruvo::inspect
