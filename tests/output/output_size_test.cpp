// The output a conversion announces before writing, against what it then
// writes, and the refusal to start when the file system has no room for it.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "app/filter_convert.h"
#include "model/state.h"
#include "output/output_size.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::TempDir;

std::string ucd_param(const std::string& out_dir, const std::string& extra) {
    return "in_dir=" + std::string(RUVO_SOURCE_DIR) +
           "/examples/ucd\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" + out_dir +
           "\nout_prefix=mesh\nstart_step=1\nend_step=3\nn_layer=1\n" + extra;
}

int convert(const std::string& param_text, const TempDir& dir) {
    const std::string param = dir.file("run.param");
    test::write_text(param, param_text);
    State st;
    std::string prog = "ruvo_filter";
    char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
    return ruvo_main(st, 2, argv);
}

// Replaces the free-room probe for the lifetime of the object.
class ProbeOverride {
public:
    explicit ProbeOverride(FreeSpaceProbe probe) : saved_(set_free_space_probe(probe)) {}
    ~ProbeOverride() { set_free_space_probe(saved_); }
    ProbeOverride(const ProbeOverride&) = delete;
    ProbeOverride& operator=(const ProbeOverride&) = delete;

private:
    FreeSpaceProbe saved_;
};

FreeSpace g_room;
bool fixed_room(const std::string&, FreeSpace& out) {
    out = g_room;
    return true;
}

struct Announced {
    const char* name;
    const char* extra;
};
void PrintTo(const Announced& c, std::ostream* os) { *os << c.name; }

class OutputSizeAnnounced : public ::testing::TestWithParam<Announced> {};

// The log record before the first output file names exactly the files and
// bytes that the output directory holds afterwards.
TEST_P(OutputSizeAnnounced, MatchesTheDirectoryAfterwards) {
    LogCapture logs;
    TempDir tmp;
    const std::string out = tmp.file("out");
    fs::create_directories(out);
    ASSERT_EQ(convert(ucd_param(out, GetParam().extra), tmp), 0) << logs.err();
    long long files = 0, bytes = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        ++files;
        bytes += static_cast<long long>(e.file_size());
    }
    const std::string record = " output will hold " + std::to_string(files) + " files and " + std::to_string(bytes) +
                               " bytes.\n";
    const std::string log = logs.log();
    const std::size_t at = log.find(record);
    ASSERT_NE(at, std::string::npos) << log;
    // Announced before the first output file is opened.
    EXPECT_LT(at, log.find("|||| output")) << log;
}

INSTANTIATE_TEST_SUITE_P(Layouts, OutputSizeAnnounced,
                         ::testing::Values(Announced{"PerSubvolume", "file_type=0\n"},
                                           Announced{"Containers", "file_type=1\nfile_number=3\n"},
                                           Announced{"ContainersSurplusFiles", "file_type=1\nfile_number=11\n"},
                                           Announced{"Combined", "file_type=2\n"},
                                           Announced{"VectorComponent", "component=1\n"},
                                           Announced{"ScalarComponentContainers",
                                                     "component=0\nfile_type=1\nfile_number=2\n"}),
                         [](const ::testing::TestParamInfo<Announced>& info) { return std::string(info.param.name); });

struct Room {
    const char* name;
    FreeSpace free;
    bool fits;
};
void PrintTo(const Room& r, std::ostream* os) { *os << r.name; }

class OutputRoom : public ::testing::TestWithParam<Room> {};

// The UCD example in layout 0 writes 65 files of 68239 bytes, 266240 bytes
// in blocks of 4096.
TEST_P(OutputRoom, RefusesBeforeTheFirstFileWhenItDoesNotFit) {
    LogCapture logs;
    TempDir tmp;
    const std::string out = tmp.file("out");
    fs::create_directories(out);
    g_room = GetParam().free;
    ProbeOverride probe(fixed_room);
    const int status = convert(ucd_param(out, ""), tmp);
    if (GetParam().fits) {
        EXPECT_EQ(status, 0) << logs.err();
        EXPECT_EQ(logs.err(), "");
        return;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(logs.err(), " not enough space in " + out + ": 65 files and 266240 bytes needed, " +
                              std::to_string(g_room.files) + " files and " + std::to_string(g_room.bytes) +
                              " bytes free.\n");
    EXPECT_TRUE(fs::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputRoom,
    ::testing::Values(Room{"ExactlyEnough", {65, 266240, 4096}, true},
                      Room{"NoInodeLimit", {-1, 266240, 4096}, true},
                      Room{"OneInodeShort", {64, 1 << 30, 4096}, false},
                      Room{"OneBlockShort", {1000, 266240 - 4096, 4096}, false},
                      // Small files take whole blocks: the bytes alone would fit.
                      Room{"BytesFitBlocksDoNot", {1000, 100000, 4096}, false}),
    [](const ::testing::TestParamInfo<Room>& info) { return std::string(info.param.name); });

// The real probe on a small tmpfs: a depth of 3 (512 sub-volumes, 4097 files
// in layout 0) does not fit into 1000 inodes, and nothing is written.
TEST(OutputRoomTmpfs, DeepOctreeOnSmallFileSystemWritesNothing) {
    TempDir tmp;
    const std::string mnt = tmp.file("mnt");
    fs::create_directories(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m,nr_inodes=1000") != 0)
        GTEST_SKIP() << "can not mount a tmpfs here";
    {
        LogCapture logs;
        const int status = convert(ucd_param(mnt, "n_layer=3\n"), tmp);
        EXPECT_EQ(status, 1);
        EXPECT_NE(logs.err().find(" not enough space in " + mnt + ": 4097 files and "), std::string::npos)
            << logs.err();
        EXPECT_TRUE(fs::is_empty(mnt));
    }
    ::umount(mnt.c_str());
}

}  // namespace
}  // namespace ruvo
