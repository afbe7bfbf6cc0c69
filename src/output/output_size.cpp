/*
 * Predicts the files a conversion pass writes from the counts per sub-volume and compares them
 * with the free room of the output directory. The sizes are computed separately from the writers,
 * so a change to a file format has to be repeated here. The probe runs before the plan because the
 * plan needs its block size for rounding, and it sits behind a replaceable pointer shared by the
 * whole process.
 */
#include "output/output_size.h"

#include <sys/statvfs.h>

#include "model/report.h"
#include "model/state.h"
#include "output/kvsml_writer.h"
#include "output/value_writer.h"

namespace ruvo {

namespace {

class Tally {
public:
    explicit Tally(int64_t block) : block_(block) {}
    void file(int64_t bytes) {
        ++t_.files;
        t_.bytes += bytes;
        // Rounds each file up on its own: with blocks of 4096, a file of 5000 bytes takes 8192 and
        // an empty one 0.
        t_.allocated += block_ > 0 ? (bytes + block_ - 1) / block_ * block_ : bytes;
    }
    const OutputTotals& totals() const { return t_; }

private:
    int64_t block_;
    OutputTotals t_;
};

bool statvfs_probe(const std::string& dir, FreeSpace& out) {
    struct statvfs sv;
    if (::statvfs(dir.c_str(), &sv) != 0) return false;
    // statvfs counts free blocks in units of f_frsize; f_bsize stands in when that is zero.
    const auto frsize = static_cast<int64_t>(sv.f_frsize ? sv.f_frsize : sv.f_bsize);
    // A file system that reports no inodes at all has no inode limit.
    out.files = sv.f_files == 0 ? -1 : static_cast<int64_t>(sv.f_favail);
    out.bytes = static_cast<int64_t>(sv.f_bavail) * frsize;
    out.block_size = frsize;
    return true;
}

FreeSpaceProbe g_probe = statvfs_probe;

}  // namespace

OutputTotals planned_output(const State& st, int64_t block_size) {
    const FilterParam& fp = st.Fparam;
    Tally t(block_size);
    const int32_t nv = st.m_nvolumes > 0 ? st.m_nvolumes : 0;
    // Both ends count, so steps 5 to 7 give 3. Widening to 64 bits first keeps the subtraction
    // from overflowing.
    const int64_t steps = fp.end_step >= fp.start_step ? int64_t{fp.end_step} - fp.start_step + 1 : 0;
    const int64_t kinds = st.m_nkinds > 0 ? st.m_nkinds : 0;
    const int64_t width = value_file_width(st);
    // There is no bounds check here, unlike in conns: m_nodes_per_subvolume must cover every
    // sub-volume index used below.
    auto nodes = [&](int32_t s) -> int64_t { return st.m_nodes_per_subvolume[static_cast<std::size_t>(s)]; };
    auto conns = [&](int32_t s) -> int64_t {
        return static_cast<std::size_t>(s) < st.m_conns_per_subvolume.size()
                   ? st.m_conns_per_subvolume[static_cast<std::size_t>(s)]
                   : 0;
    };
    const bool blocks = st.m_nblocks > 1;
    const bool last_block = !blocks || st.m_block + 1 == st.m_nblocks;
    switch (fp.file_type) {
        case 0:
            for (int32_t s = 0; s < nv; ++s) {
                t.file(12 * nodes(s));
                t.file(4 * conns(s));
            }
            for (int64_t p = 0; p < steps; ++p)
                for (int32_t s = 0; s < nv; ++s) {
                    // With 100 nodes and 3 kinds this adds three files of 400 bytes; a selected
                    // component gives one file of 400 times width instead.
                    if (blocks) {
                        // One column file per kind (one for a selected
                        // component) grows by each block.
                        const int64_t columns = fp.component >= 0 ? 1 : kinds;
                        const int64_t per = fp.component >= 0 ? width : 1;
                        for (int64_t q = 0; q < columns; ++q) t.file(4 * nodes(s) * per);
                    }
                    if (!last_block) continue;
                    t.file(4 * nodes(s) * width);
                    // The document's length depends on the numbers printed in it, so the text is
                    // built just to be measured.
                    t.file(static_cast<int64_t>(kvsml_document(st, fp.start_step + static_cast<int32_t>(p), s + 1, nv,
                                                               st.m_elems_per_subvolume[static_cast<std::size_t>(s)],
                                                               nodes(s))
                                                    .size()));
                }
            break;
        case 1:
            for (int32_t f = 0; f < fp.out_num; ++f) {
                // A container counts even when its range is empty. The range includes its end: one
                // sub-volume with 10 nodes, 40 connectivity entries, width 2 and 3 steps gives 8 +
                // 160 + 120 + 240 = 528 bytes.
                int64_t bytes = 8;
                const auto fi = static_cast<std::size_t>(f);
                if (fi < st.m_vol_num_start.size() && fi < st.m_vol_num_end.size())
                    for (int32_t s = st.m_vol_num_start[fi]; s <= st.m_vol_num_end[fi]; ++s)
                        if (nodes(s) > 0) bytes += 4 * conns(s) + 12 * nodes(s) + 4 * nodes(s) * width * steps;
                t.file(bytes);
            }
            break;
        case 2: {
            int64_t all_nodes = 0, all_conns = 0;
            for (int32_t s = 0; s < nv; ++s)
                if (nodes(s) > 0) {
                    all_nodes += nodes(s);
                    all_conns += conns(s);
                }
            t.file(12 * all_nodes);
            t.file(4 * all_conns);
            // One value file per step, holding four bytes for each node and kind.
            for (int64_t p = 0; p < steps; ++p) t.file(4 * all_nodes * kinds);
            break;
        }
        default:
            break;
    }
    // The index file has 15 header words, then two counts and a box of six floats per sub-volume,
    // then a minimum and maximum per step and kind. For 8 sub-volumes, 2 steps and 3 kinds that is
    // 60 + 256 + 48 = 364 bytes.
    if (last_block) t.file(60 + 32 * int64_t{nv} + 8 * steps * kinds);
    return t.totals();
}

FreeSpaceProbe set_free_space_probe(FreeSpaceProbe probe) {
    const FreeSpaceProbe old = g_probe;
    g_probe = probe;
    return old;
}

int check_output_room(State& st) {
    FreeSpace room;
    // A null probe counts as unknown room, just like a failed one: the plan is still logged, but
    // nothing is compared.
    const bool known = g_probe != nullptr && g_probe(st.Fparam.out_dir, room);
    const OutputTotals need = planned_output(st, known ? room.block_size : 0);
    log_message(st, 1, "output will hold %lld files and %lld bytes.\n", static_cast<long long>(need.files),
                static_cast<long long>(need.bytes));
    if (!known) return 0;
    // A negative inode count means no limit. Space is judged by the rounded size, because many
    // small files take more room than their bytes.
    const bool files_fit = room.files < 0 || need.files <= room.files;
    if (files_fit && need.allocated <= room.bytes) return 0;
    log_message(st, 0, "not enough space in %s: %lld files and %lld bytes needed, %lld files and %lld bytes free.\n",
                st.Fparam.out_dir.c_str(), static_cast<long long>(need.files), static_cast<long long>(need.allocated),
                static_cast<long long>(room.files), static_cast<long long>(room.bytes));
    return 255;
}

}  // namespace ruvo
