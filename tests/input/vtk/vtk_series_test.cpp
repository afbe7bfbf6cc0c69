// The .series parser: what it takes from valid files, the entry it names
// when one lacks its file or time, every kind of JSON fault with its
// position, and its bounds.
#include "input/vtk/vtk_series.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace ruvo {
namespace {

// A .series text around the given "files" list.
std::string series(const std::string& files) {
    // The argument goes in as raw text, so a case can pass elements that are not objects, or none.
    // The part before it is 41 characters long, which puts the first element at column 42 in the
    // positions expected below.
    return "{\"file-series-version\": \"1.0\", \"files\": [" + files + "]}";
}

using Entries = std::vector<std::pair<std::string, double>>;

// Reduces the list to name and time pairs, which compare with == and keep the order of the list,
// so a test can match whole results against a literal.
Entries entries_of(const SeriesList& list) {
    Entries out;
    for (const SeriesEntry& e : list.entries) out.emplace_back(e.name, e.time);
    return out;
}

TEST(SeriesParse, ValidFilesGiveTheirEntriesInFileOrder) {
    struct Case {
        const char* what;
        std::string text;
        Entries entries;
    };
    const std::vector<Case> cases = {
        {"as ParaView writes it",
         "{\n  \"file-series-version\" : \"1.0\",\n  \"files\" : [\n"
         "    { \"name\" : \"a_0.vtp\", \"time\" : 0 },\r\n    { \"name\" : \"a_1.vtp\", \"time\" : 11.0 },\n"
         "\t{ \"name\" : \"a_2.vtp\", \"time\" : 3 }\n  ]\n}\n",
         {{"a_0.vtp", 0.0}, {"a_1.vtp", 11.0}, {"a_2.vtp", 3.0}}},
        {"number forms", series(R"({"name":"n","time":-0},{"name":"e","time":1E+2},{"name":"f","time":-2.5e-3},)"
                                R"({"name":"z","time":0.125})"),
         {{"n", -0.0}, {"e", 100.0}, {"f", -2.5e-3}, {"z", 0.125}}},
        {"escapes and UTF-8 in names",
         series(R"({"name":"d\/a\u00e9\ud83d\ude00\"q\\.vtu","time":1},{"name":"\u00E9t\u00e9/x.vtu","time":2})"),
         {{"d/a\xC3\xA9\xF0\x9F\x98\x80\"q\\.vtu", 1.0}, {"\xC3\xA9t\xC3\xA9/x.vtu", 2.0}}},
        {"keys in any order, escaped, others skipped",
         "\xEF\xBB\xBF{\"files\": [{\"time\": 4, \"extra\": {\"a\": [1, {\"b\": null}], \"c\": true},"
         " \"na\\u006de\": \"/abs/a.vtu\"}], \"comment\": [false, \"x\", -1e-9, {}, []],"
         " \"file-series-version\": \"1.0\"}",
         {{"/abs/a.vtu", 4.0}}},
        {"no files", series(""), {}},
        {"equal times stay in file order", series(R"({"name":"b","time":1},{"name":"a","time":1})"),
         {{"b", 1.0}, {"a", 1.0}}},
    };
    for (const Case& c : cases) {
        const SeriesList list = parse_series(c.text);
        EXPECT_EQ(list.error, "") << c.what;
        // Entries are numbered from 1, which leaves 0 free to mean that none was bad.
        EXPECT_EQ(list.bad_entry, 0) << c.what;
        EXPECT_EQ(entries_of(list), c.entries) << c.what;
    }
}

// The first entry that is not an object with a non-empty string name and a
// finite number time; the list then holds nothing.
TEST(SeriesParse, NamesTheFirstEntryWithoutFileOrNumericTime) {
    // A valid entry to put in front of a bad one, so that the expected number shows the position
    // in the list and not just that something failed.
    const std::string good = R"({"name":"a.vtu","time":0})";
    // 1e999 is valid JSON but exceeds the range of a double, so it fails as a time and not as
    // syntax. In the last case entries 3 and 4 are both bad, and the lower number is expected.
    const std::vector<std::pair<std::string, int>> cases = {
        {"7", 1},
        {good + ",[\"b.vtu\", 1]", 2},
        {good + R"(,{"time":1})", 2},
        {R"({"name":"","time":1})", 1},
        {R"({"name":3,"time":1})", 1},
        {R"({"name":"a.vtu"})", 1},
        {R"({"name":"a.vtu","time":"0.5"})", 1},
        {R"({"name":"a.vtu","time":null})", 1},
        {R"({"name":"a.vtu","time":1e999})", 1},
        {R"({"name":"a.vtu","time":-1e999})", 1},
        {good + "," + good + R"(,{"name":"c"},{"time":3})", 3},
    };
    for (const auto& [files, bad] : cases) {
        const SeriesList list = parse_series(series(files));
        // A bad entry is reported apart from a text fault: error stays empty and only bad_entry is
        // set, so a caller has to look at both before it uses the entries.
        EXPECT_EQ(list.error, "") << files;
        EXPECT_EQ(list.bad_entry, bad) << files;
        // Holds even where valid entries come first, as in the last case with two of them: no
        // partial list is handed out.
        EXPECT_TRUE(list.entries.empty()) << files;
    }
}

// Faults of the JSON text and of the file's structure, reported before any
// bad entry, at the first character of what is wrong.
TEST(SeriesParse, RefusesFaultsWithTheirPosition) {
    // Left open at the list, unlike series(), so that a case can close it wrongly or not at all.
    // In head + "1 2]}" the 1 is at column 42 and the stray 2 at column 44.
    const std::string head = "{\"file-series-version\": \"1.0\", \"files\": [";  // 41 characters
    // Where a fault is placed depends on its kind. A malformed number is reported at its first
    // character, but 01 at its second, because 0 is already a complete number and the 1 is then
    // unexpected. A string without an end is reported at its opening quote, a bad escape at its
    // backslash and a control character at itself. The invalid UTF-8 covers overlong forms (C0 AF,
    // E0 80 AF), an encoded surrogate (ED A0 80), values above U+10FFFF (F4 90, F5), a lone
    // continuation byte and sequences cut short.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // not an object
        {"", "expected a JSON object but the file ends at line 1, column 1"},
        {"  \n ", "expected a JSON object but the file ends at line 2, column 2"},
        {"[]", "expected a JSON object but found '[' at line 1, column 1"},
        {"\"files\"", "expected a JSON object but found '\"' at line 1, column 1"},
        // the structure
        {"{}", "no \"file-series-version\""},
        {R"({"files": []})", "no \"file-series-version\""},
        {R"({"file-series-version": "1.0"})", "no \"files\" list"},
        {R"({"file-series-version": "2.0", "files": []})",
         "\"file-series-version\" is not \"1.0\" at line 1, column 25"},
        {R"({"file-series-version": 1.0, "files": []})",
         "\"file-series-version\" is not \"1.0\" at line 1, column 25"},
        {R"({"file-series-version": "1.0", "files": {}})", "\"files\" is not a list at line 1, column 41"},
        {R"({"file-series-version": "1.0", "files": [], "files": []})",
         "a second \"files\" at line 1, column 45"},
        {R"({"file-series-version": "1.0", "file-series-version": "1.0", "files": []})",
         "a second \"file-series-version\" at line 1, column 32"},
        {head + R"({"name": "a", "time": 1, "name": "b"}]})",
         "a second \"name\" in a data set at line 1, column 67"},
        {head + R"({"time": 1, "name": "a", "time": 2}]})",
         "a second \"time\" in a data set at line 1, column 67"},
        // a syntax fault after a bad entry is the one reported
        {head + R"({"name": "a"}, ]})", "expected a value but found ']' at line 1, column 57"},
        // punctuation
        {R"({"file-series-version": "1.0",})", "expected a key in double quotes but found '}' at line 1, column 31"},
        {R"({"file-series-version" "1.0"})", "expected ':' but found '\"' at line 1, column 24"},
        {R"({'file-series-version': "1.0"})", "expected a key in double quotes but found ''' at line 1, column 2"},
        {R"({"file-series-version": "1.0" "files": []})", "expected ',' or '}' but found '\"' at line 1, column 31"},
        {head + R"(1 2]})", "expected ',' or ']' but found '2' at line 1, column 44"},
        {head + "]", "expected ',' or '}' but the file ends at line 1, column 43"},
        {head + "]} x", "text after the JSON object at line 1, column 45"},
        {head + "]}{}", "text after the JSON object at line 1, column 44"},
        {"{\"a\": \xFF}", "expected a value but found byte 0xFF at line 1, column 7"},
        {"{\x01}", "expected a key in double quotes but found byte 0x01 at line 1, column 2"},
        // literals and numbers
        {R"({"a": tru})", "expected a value but found 't' at line 1, column 7"},
        {R"({"a": NaN})", "expected a value but found 'N' at line 1, column 7"},
        {R"({"a": Infinity})", "expected a value but found 'I' at line 1, column 7"},
        {R"({"a": +1})", "expected a value but found '+' at line 1, column 7"},
        {R"({"a": .5})", "expected a value but found '.' at line 1, column 7"},
        {R"({"a": 01})", "expected ',' or '}' but found '1' at line 1, column 8"},
        {R"({"a": -})", "an invalid number at line 1, column 7"},
        {R"({"a": 1.})", "an invalid number at line 1, column 7"},
        {R"({"a": 1.e3})", "an invalid number at line 1, column 7"},
        {R"({"a": 2e})", "an invalid number at line 1, column 7"},
        {R"({"a": 2e+})", "an invalid number at line 1, column 7"},
        {R"({"a": 0x10})", "expected ',' or '}' but found 'x' at line 1, column 8"},
        // strings
        {R"({"a": "abc})", "a string that does not end at line 1, column 7"},
        {"{\"a\": \"a\tb\"}", "a control character in a string at line 1, column 9"},
        {"{\"a\": \"a\nb\"}", "a control character in a string at line 1, column 9"},
        {R"({"a": "\x41"})", "an invalid escape in a string at line 1, column 8"},
        {R"({"a": "\'"})", "an invalid escape in a string at line 1, column 8"},
        {"{\"a\": \"\\", "an escape at the end of the file at line 1, column 8"},
        {R"({"a": "\u12"})", "a \\u escape without four hex digits at line 1, column 8"},
        {R"({"a": "\u12G4"})", "a \\u escape without four hex digits at line 1, column 8"},
        {R"({"a": "\ud83d"})", "an unpaired surrogate in a \\u escape at line 1, column 8"},
        {R"({"a": "\ud83dx"})", "an unpaired surrogate in a \\u escape at line 1, column 8"},
        {R"({"a": "\ud83d\u0041"})", "an unpaired surrogate in a \\u escape at line 1, column 8"},
        {R"({"a": "\ude00\ud83d"})", "an unpaired surrogate in a \\u escape at line 1, column 8"},
        {"{\"a\": \"\xC0\xAF\"}", "invalid UTF-8 in a string at line 1, column 8"},
        {"{\"a\": \"\xE0\x80\xAF\"}", "invalid UTF-8 in a string at line 1, column 8"},
        {"{\"a\": \"\xED\xA0\x80\"}", "invalid UTF-8 in a string at line 1, column 8"},
        {"{\"a\": \"\xF4\x90\x80\x80\"}", "invalid UTF-8 in a string at line 1, column 8"},
        {"{\"a\": \"\xF5\x80\x80\x80\"}", "invalid UTF-8 in a string at line 1, column 8"},
        {"{\"a\": \"\x80\"}", "invalid UTF-8 in a string at line 1, column 8"},
        {"{\"a\": \"\xE2\x82\"}", "invalid UTF-8 in a string at line 1, column 8"},
        {"{\"a\": \"\xE2\x82", "invalid UTF-8 in a string at line 1, column 8"},
        {head + R"({"name": "a\u0000b", "time": 0}]})", "a file name with a zero character at line 1, column 51"},
        // lines count newlines, columns characters
        {"{\n\r\n  \"x\": 1,\n  \"\xC3\xA9\xE2\x82\xAC\": 'a'}",
         "expected a value but found ''' at line 4, column 9"},
    };
    for (const auto& [text, error] : cases) {
        const SeriesList list = parse_series(text);
        // The whole message is compared, position included, so a change in wording or in how
        // columns are counted shows up here.
        EXPECT_EQ(list.error, error) << text;
        EXPECT_TRUE(list.entries.empty()) << text;
    }
}

TEST(SeriesParse, BoundsNestingNamesNumbersAndEntries) {
    // Builds balanced empty arrays, for example [[[]]] for 3, so that the depth is the only thing
    // that can be wrong with the value.
    auto nested = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
    };
    // The object is level 1, so a skipped value may nest 63 arrays.
    EXPECT_EQ(parse_series(R"({"x": )" + nested(63) + R"(, "file-series-version": "1.0", "files": []})").error, "");
    // The 64th bracket would be level 65. Six characters precede the brackets, so it stands at
    // column 6 + 64 = 70. The unclosed text below gives the same position, which shows that the
    // parser stops at that bracket and does not read on.
    EXPECT_EQ(parse_series(R"({"x": )" + nested(64) + "}").error, "nesting deeper than 64 levels at line 1, column 70");
    // Deep hostile nesting stops at the bound instead of exhausting the stack.
    EXPECT_EQ(parse_series("{\"x\": " + std::string(1000000, '[')).error,
              "nesting deeper than 64 levels at line 1, column 70");
    // Here the object and the "files" list take two levels, so 62 arrays reach exactly 64. The
    // text is then accepted, and what remains is an entry that is not an object.
    EXPECT_EQ(parse_series(series(nested(62))).bad_entry, 1);

    // Exactly at the limit, which is inclusive: a name of this length must come back whole.
    const std::string longest(kSeriesMaxName, 'n');
    EXPECT_EQ(entries_of(parse_series(series(R"({"name": ")" + longest + R"(", "time": 1})"))),
              (Entries{{longest, 1.0}}));
    // Bytes after decoding: 2048 escapes of a two-byte character.
    std::string two_byte;
    // Each escape takes six characters in the text but only two bytes once decoded, so a limit
    // applied to the raw text would refuse this name.
    for (std::size_t k = 0; k < kSeriesMaxName / 2; ++k) two_byte += "\\u00e9";
    EXPECT_EQ(parse_series(series(R"({"name": ")" + two_byte + R"(", "time": 1})")).error, "");
    // The added x brings the decoded name to 4097 bytes. The position is that of the opening
    // quote, not of the byte that went over.
    EXPECT_EQ(parse_series(series(R"({"name": ")" + two_byte + R"(x", "time": 1})")).error,
              "a file name longer than 4096 bytes at line 1, column 51");

    // The two characters of "0." count as well, so these digits bring the number to exactly 1024
    // characters.
    const std::string digits(kSeriesMaxNumber - 2, '1');
    EXPECT_EQ(parse_series(series(R"({"name": "a", "time": 0.)" + digits + "}")).error, "");
    // One more digit makes 1025 characters, reported at the number's first character, column 64.
    EXPECT_EQ(parse_series(series(R"({"name": "a", "time": 0.)" + digits + "1}")).error,
              "a number longer than 1024 characters at line 1, column 64");

    // Every element of "files" counts, whatever it is.
    std::string many;
    // A bare 0 is the shortest element, which keeps a list of a million entries at about two
    // megabytes.
    for (std::size_t k = 0; k < kSeriesMaxEntries; ++k) many += k == 0 ? "0" : ",0";
    // A full list is still within the bound, so the result is the first bad entry and not an
    // error.
    EXPECT_EQ(parse_series(series(many)).bad_entry, 1);
    // The limit is an error of the text and wins over the bad first entry. Before the extra 0
    // stand 41 characters of head, 1000000 zeros and 1000000 commas, so it is at column 2000042.
    EXPECT_EQ(parse_series(series(many + ",0")).error, "more than 1000000 data sets at line 1, column 2000042");
}

TEST(SeriesFile, ReadsTheFileOrSaysWhyItCanNot) {
    test::TempDir dir;
    test::write_text(dir.file("a.series"), series(R"({"name": "a.vtu", "time": 2})"));
    EXPECT_EQ(entries_of(read_series_file(dir.file("a.series"))), (Entries{{"a.vtu", 2.0}}));
    EXPECT_EQ(read_series_file(dir.file("gone.series")).error, "No such file or directory");
    // A directory exists and can often be opened like a file, so it needs its own reason instead
    // of passing for an empty or missing series.
    std::filesystem::create_directory(dir.file("d.series"));
    EXPECT_EQ(read_series_file(dir.file("d.series")).error, "Is a directory");
    // One byte beyond the bound (a sparse file of zero bytes).
    test::write_text(dir.file("big.series"), "");
    // The added bytes read as zeros, which are not JSON either. Getting the size message therefore
    // shows that the size is judged before the content is parsed.
    std::filesystem::resize_file(dir.file("big.series"), kSeriesMaxBytes + 1);
    EXPECT_EQ(read_series_file(dir.file("big.series")).error, "larger than 64 MiB");
    // One byte less is exactly the bound and is accepted, so the same file now reaches the parser,
    // which stops at its first zero byte.
    std::filesystem::resize_file(dir.file("big.series"), kSeriesMaxBytes);
    EXPECT_EQ(read_series_file(dir.file("big.series")).error, "expected a JSON object but found byte 0x00 at line 1, column 1");
}

}  // namespace
}  // namespace ruvo
