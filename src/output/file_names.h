// Every output file name, built in one place. Sub-volume numbers s1 (from 1)
// and the sub-volume count are seven-digit numbers, step numbers five-digit
// numbers, whatever the step format of the input says.
#pragma once

#include <cstdint>
#include <string>

namespace ruvo {

struct FilterParam;

// Base names (no directory) of a sub-volume's files, as the KVSML documents
// refer to them: "<prefix>_<s1>_<n>" and "<prefix>_<step>_<s1>_<n>".
std::string subvolume_base(const FilterParam& p, int32_t s1, int32_t nvolumes);
std::string subvolume_step_base(const FilterParam& p, int32_t step, int32_t s1, int32_t nvolumes);

// Layout 0: "<dir>/<prefix>_<s1>_<n>_coord.dat" and "..._connect.dat".
std::string subvolume_coord_path(const FilterParam& p, int32_t s1, int32_t nvolumes);
std::string subvolume_connect_path(const FilterParam& p, int32_t s1, int32_t nvolumes);
// Layout 0: "<dir>/<prefix>_<step>_<s1>_<n>_value.dat" and "....kvsml".
std::string subvolume_value_path(const FilterParam& p, int32_t step, int32_t s1, int32_t nvolumes);
std::string kvsml_path(const FilterParam& p, int32_t step, int32_t s1, int32_t nvolumes);
// Layout 0, blocks of a multi-block data set: the column file of kind q,
// "<dir>/<prefix>_<step>_<s1>_<n>_value.<q, three digits>.tmp".
std::string subvolume_column_path(const FilterParam& p, int32_t step, int32_t s1, int32_t nvolumes, int32_t q);

// Layout 1: container file f (0-based) of out_num, "<dir>/<prefix>_<f+1>_<out_num>.dat".
std::string container_path(const FilterParam& p, int32_t f);

// Layout 2: "<dir>/<prefix>_coord.dat", "<dir>/<prefix>_connect.dat" and
// "<dir>/<prefix>_<step>_value.dat".
std::string combined_coord_path(const FilterParam& p);
std::string combined_connect_path(const FilterParam& p);
std::string combined_value_path(const FilterParam& p, int32_t step);

// The index file "<dir>/<prefix>.svi".
std::string index_path(const FilterParam& p);

// The index file while it is written, "<dir>/<prefix>.svi.part": renamed to
// index_path once every file of the set is complete, so that a reader trusts
// what an index file names.
std::string index_part_path(const FilterParam& p);

}  // namespace ruvo
