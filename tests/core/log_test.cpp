/*
 * Checks where log_message puts its records and how they look: level 1 goes to the log file, level
 * 0 to the error file, and the other levels tried go nowhere. The tests steer the file names
 * through FILTER_LOGFILE and FILTER_ERRFILE or a fresh working directory, write through a State,
 * then read the files back. Scoped helpers undo each change to the environment and directory,
 * which the whole process shares. The last tests cover the record and exception of fatal_error and
 * the unlimited length of string_printf.
 */
#include "model/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::file_exists;
using test::read_text;
using test::TempDir;

// Sets or clears one environment variable and restores it afterwards.
class EnvVar {
public:
    // A null value unsets the variable, which differs from setting it to an empty text. The name
    // is kept as a pointer and must outlive this object; the tests pass literals.
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // Copied at once, because the setenv or unsetenv below may invalidate the pointer that
        // getenv returned.
        if (had_) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a later change.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    // Tells a variable that was unset from one that was set but empty, so that each is restored as
    // it was.
    bool had_ = false;
    std::string old_;
};

// Runs the test inside a fresh working directory.
class WorkDir {
public:
    // saved_ takes the old directory in the initializer list, before the body changes to the new
    // one; dir_ is declared first and so already exists by then.
    WorkDir() : saved_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    // Runs before the destructor of dir_, so the process has left that directory by the time dir_
    // is destroyed.
    ~WorkDir() { std::filesystem::current_path(saved_); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::filesystem::path saved_;
};

// Counts files and directories directly inside dir, without descending. Zero therefore shows that
// not even an empty file was created.
std::size_t entries(const std::string& dir) {
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
}

TEST(Log, DefaultNamesInTheWorkingDirectory) {
    WorkDir wd;
    EnvVar log("FILTER_LOGFILE", nullptr);
    EnvVar err("FILTER_ERRFILE", nullptr);
    State st;
    log_message(st, 1, "progress %d\n", 1);
    EXPECT_FALSE(file_exists(wd.file("ruvo_filter.err.0000")));  // nothing failed yet
    log_message(st, 0, "broken %s\n", "x");
    EXPECT_EQ(read_text(wd.file("ruvo_filter.log.0000")), " progress 1\n");
    EXPECT_EQ(read_text(wd.file("ruvo_filter.err.0000")), " broken x\n");
    // Just the log and the error file: no further file appears beside them.
    EXPECT_EQ(entries(wd.path()), 2u);
}

TEST(Log, LogVariableMovesOnlyTheLogFile) {
    WorkDir wd;
    TempDir elsewhere;
    const std::string base = elsewhere.file("my.log");
    EnvVar log("FILTER_LOGFILE", base.c_str());
    EnvVar err("FILTER_ERRFILE", nullptr);
    State st;
    log_message(st, 1, "to the log\n");
    log_message(st, 0, "to the error file\n");
    EXPECT_EQ(read_text(base + ".0000"), " to the log\n");
    EXPECT_EQ(read_text(wd.file("ruvo_filter.err.0000")), " to the error file\n");
    EXPECT_FALSE(file_exists(wd.file("ruvo_filter.log.0000")));
}

TEST(Log, EmptyVariableStillGetsTheRankSuffix) {
    WorkDir wd;
    EnvVar log("FILTER_LOGFILE", "");
    State st;
    log_message(st, 1, "x\n");
    EXPECT_EQ(read_text(wd.file(".0000")), " x\n");
    EXPECT_EQ(log_file_name(1, 0), ".0000");
    // The second argument is the rank, padded with zeros to four digits.
    EXPECT_EQ(log_file_name(1, 12), ".0012");
    EXPECT_EQ(log_file_name(2, 0), "");
    EXPECT_EQ(log_file_name(-1, 0), "");
}

TEST(Log, RecordsStartWithOneBlankAndJoinWithoutNewline) {
    test::LogCapture cap;
    State st;
    log_message(st, 1, "a");
    log_message(st, 1, "b\n");
    log_message(st, 1, "%d items\n", 3);
    log_message(st, 1, "  indented\n");
    // Each call adds one blank in front, whether or not the previous record ended its line, so "a"
    // and "b\n" join as " a b\n". Blanks already in the text stay: two of them become three.
    EXPECT_EQ(cap.log(), " a b\n 3 items\n   indented\n");
}

TEST(Log, RecordsKeptInMemoryReachNoFileAndAreStillCounted) {
    TempDir dir;
    // The temporary string lives until the end of this statement, which is enough because setenv
    // copies the value.
    EnvVar log("FILTER_LOGFILE", dir.file("l").c_str());
    EnvVar err("FILTER_ERRFILE", dir.file("e").c_str());
    State st;
    st.logger.keep_in_memory(true);
    log_message(st, 1, "step %d\n", 2);
    log_message(st, 0, "broken\n");
    log_message(st, 0, "again\n");
    EXPECT_EQ(entries(dir.path()), 0u);
    // Kept records are already formatted and carry the leading blank, one entry per call.
    EXPECT_EQ(st.logger.kept(1), std::vector<std::string>{" step 2\n"});
    EXPECT_EQ(st.logger.kept(0), (std::vector<std::string>{" broken\n", " again\n"}));
    EXPECT_EQ(st.logger.records(0), 2);
    // Drops the two kept error records, so the file read below holds just the one logged after the
    // switch back to files.
    st.logger.clear_kept();
    st.logger.keep_in_memory(false);
    log_message(st, 0, "on file\n");
    EXPECT_TRUE(st.logger.kept(0).empty());
    EXPECT_EQ(read_text(dir.file("e.0000")), " on file\n");
}

TEST(Log, OtherLevelsWriteNothing) {
    TempDir dir;
    EnvVar log("FILTER_LOGFILE", dir.file("l").c_str());
    EnvVar err("FILTER_ERRFILE", dir.file("e").c_str());
    State st;
    log_message(st, 2, "two\n");
    log_message(st, -1, "minus one\n");
    EXPECT_EQ(entries(dir.path()), 0u);
}

TEST(Log, LongMessagesAndNamesAreNotCut) {
    TempDir dir;
    const std::string sub = dir.file(std::string(200, 'd'));
    std::filesystem::create_directory(sub);
    // The length is spread over a directory and a file name because common file systems limit a
    // single name to 255 bytes.
    const std::string base = sub + "/" + std::string(100, 'f');
    ASSERT_GT(base.size(), 300u);
    EnvVar log("FILTER_LOGFILE", base.c_str());
    State st;
    const std::string text(1000, 'm');
    log_message(st, 1, "long %s end\n", text.c_str());
    EXPECT_EQ(read_text(base + ".0000"), " long " + text + " end\n");
}

// One State serves both scopes, so a name remembered from the first record would send "two" to the
// first file.
TEST(Log, NameIsLookedUpOnEveryRecord) {
    TempDir dir;
    State st;
    {
        EnvVar log("FILTER_LOGFILE", dir.file("first").c_str());
        log_message(st, 1, "one\n");
    }
    {
        EnvVar log("FILTER_LOGFILE", dir.file("second").c_str());
        log_message(st, 1, "two\n");
    }
    EXPECT_EQ(read_text(dir.file("first.0000")), " one\n");
    EXPECT_EQ(read_text(dir.file("second.0000")), " two\n");
}

TEST(Log, RemovedOrReplacedFileIsCreatedAgain) {
    test::LogCapture cap;
    State st;
    log_message(st, 1, "one\n");
    ASSERT_TRUE(std::filesystem::remove(cap.log_path()));
    log_message(st, 1, "two\n");
    EXPECT_EQ(cap.log(), " two\n");

    // A file moved away keeps its content; the next record goes to the name.
    std::filesystem::rename(cap.log_path(), cap.log_path() + ".old");
    // The text has no newline, so the result "new: three\n" shows that the record is appended to
    // the file found at the name and does not truncate it.
    test::write_text(cap.log_path(), "new:");
    log_message(st, 1, "three\n");
    EXPECT_EQ(cap.log(), "new: three\n");
    // A stream still open on the moved file would have added "three" here.
    EXPECT_EQ(read_text(cap.log_path() + ".old"), " two\n");
}

TEST(Log, UnwritableFileDropsTheRecordQuietly) {
    TempDir dir;
    EnvVar log("FILTER_LOGFILE", dir.file("missing/dir/log").c_str());
    State st;
    log_message(st, 1, "lost\n");
    EXPECT_EQ(entries(dir.path()), 0u);
    // A directory at the name is not a file to write into either.
    std::filesystem::create_directory(dir.file("d.0000"));
    // Shadows the setting made by log above. The destructors run in reverse order, so this one
    // puts back the missing path first and log then restores the value from before the test.
    EnvVar log2("FILTER_LOGFILE", dir.file("d").c_str());
    log_message(st, 1, "lost too\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("d.0000")));
}

TEST(Log, FatalErrorWritesOneRecordAndThrows) {
    test::LogCapture cap;
    State st;
    // The exception leaves fatal_error only after the record is written, so the error file can be
    // read right after the catch.
    EXPECT_THROW(fatal_error(st, "grid file broken", 42, "mod\\file"), FatalError);
    // The frame of the form begins with its own blank after the record's blank.
    EXPECT_EQ(cap.err(), "  ##!! Error: grid file broken. !!## | Aborting at line 42 in mod\\file.\n");
    EXPECT_FALSE(file_exists(cap.log_path()));
}

TEST(Log, StringPrintfHasNoLengthLimit) {
    const std::string s(5000, 'q');
    // The 5000 characters must arrive whole, and the argument after them must still be formatted:
    // %05d turns 42 into 00042.
    EXPECT_EQ(string_printf("<%s|%05d>", s.c_str(), 42), "<" + s + "|00042>");
    EXPECT_EQ(string_printf("%s", ""), "");
}

}  // namespace
}  // namespace ruvo
