/*
 * Builds the output paths from out_dir, out_prefix and the numbers that tell one file from
 * another. The functions only format strings and touch no files, so the same arguments always give
 * the same path, and writing and reopening a file can rely on that. Numbers are padded with zeros
 * to a minimum width, and larger ones simply make the name longer.
 */
#include "output/file_names.h"

#include "core/log.h"
#include "model/state.h"

namespace ruvo {

std::string subvolume_base(const FilterParam& p, int32_t s1, int32_t nvolumes) {
    return string_printf("%s_%07d_%07d", p.out_prefix.c_str(), s1, nvolumes);
}

// The step comes before the sub-volume numbers: prefix "run", step 12, s1 3 and nvolumes 8 give
// "run_00012_0000003_0000008".
std::string subvolume_step_base(const FilterParam& p, int32_t step, int32_t s1, int32_t nvolumes) {
    return string_printf("%s_%05d_%07d_%07d", p.out_prefix.c_str(), step, s1, nvolumes);
}

std::string subvolume_coord_path(const FilterParam& p, int32_t s1, int32_t nvolumes) {
    return p.out_dir + "/" + subvolume_base(p, s1, nvolumes) + "_coord.dat";
}

std::string subvolume_connect_path(const FilterParam& p, int32_t s1, int32_t nvolumes) {
    return p.out_dir + "/" + subvolume_base(p, s1, nvolumes) + "_connect.dat";
}

std::string subvolume_value_path(const FilterParam& p, int32_t step, int32_t s1, int32_t nvolumes) {
    return p.out_dir + "/" + subvolume_step_base(p, step, s1, nvolumes) + "_value.dat";
}

std::string subvolume_column_path(const FilterParam& p, int32_t step, int32_t s1, int32_t nvolumes, int32_t q) {
    return p.out_dir + "/" + subvolume_step_base(p, step, s1, nvolumes) + string_printf("_value.%03d.tmp", q);
}

std::string kvsml_path(const FilterParam& p, int32_t step, int32_t s1, int32_t nvolumes) {
    return p.out_dir + "/" + subvolume_step_base(p, step, s1, nvolumes) + ".kvsml";
}

// f counts from 0 but the name counts from 1, so f = 0 of 4 ends in "_0000001_0000004.dat".
// out_num is part of the name, so it must have its final value before the first call, or later
// calls would look for a different file.
std::string container_path(const FilterParam& p, int32_t f) {
    return string_printf("%s/%s_%07d_%07ld.dat", p.out_dir.c_str(), p.out_prefix.c_str(), f + 1,
                         static_cast<long>(p.out_num));
}

std::string combined_coord_path(const FilterParam& p) { return p.out_dir + "/" + p.out_prefix + "_coord.dat"; }

std::string combined_connect_path(const FilterParam& p) { return p.out_dir + "/" + p.out_prefix + "_connect.dat"; }

std::string combined_value_path(const FilterParam& p, int32_t step) {
    return string_printf("%s/%s_%05d_value.dat", p.out_dir.c_str(), p.out_prefix.c_str(), step);
}

std::string index_path(const FilterParam& p) { return p.out_dir + "/" + p.out_prefix + ".svi"; }

// Extends index_path, so the part file sits in the same directory as the index.
std::string index_part_path(const FilterParam& p) { return index_path(p) + ".part"; }

}  // namespace ruvo
