// Unit tests of the settings store: loading, typed reads, writes and the block files.
#include "core/QelConfig.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoxRootTest.h"

namespace {

// The defaults differ from every stored value in the read table, so a returned default cannot be
// mistaken for a value that was read. The NegativeInt case uses -12 so that it too differs from
// -7.
const int kIntDef = -7;
const char* const kStrDef = "def";
const char* const kFile = "/mnt/store.ini";

// For example, deepArray(3) is "[[[]]]". The cases nest 20000 levels, and the reads must then
// still give the plain defaults.
std::string deepArray(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

class QelConfigTest : public BoxRootTest {
protected:
    // All files of these tests lie under /mnt, the one directory given to the fixture. The failure
    // tests depend on "/nodir" not existing.
    QelConfigTest() : BoxRootTest({"/mnt"}) {}

    // The file's JSON document; fails the test when it does not parse.
    Json::Value doc(const std::string& boxPath) const { return parse(get(boxPath)); }
    // EXPECT rather than ASSERT is used, so text that does not parse marks the test failed but
    // still returns the default Json::Value, and the caller's comparison runs on.
    static Json::Value parse(const std::string& text) {
        Json::Value v;
        Json::CharReaderBuilder b;
        std::string errs;
        std::istringstream in(text);
        EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errs)) << errs << " in: " << text;
        return v;
    }
};

// ---- Typed reads over every kind of file content ----

struct ReadCase {
    // present false leaves no file at all. wantInt and wantString are what ReadInt and ReadString
    // must give for key when called with kIntDef and kStrDef.
    const char* name;
    bool present;
    std::string content;
    const char* key;
    int wantInt;
    std::string wantString;
};
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<ReadCase>& readCases() {
    // Only a JSON integer within 32 bits, or an integral real such as 5.0, reads as an int;
    // 2147483648, one above INT_MAX, gives the default. Only a string reads as a string. When a
    // key is repeated, the last element holding it decides, even if its type does not suit the
    // call. Elements that are not objects are skipped. A document not shaped as an object with a
    // "config" array, or one that does not parse, gives defaults.
    static const std::vector<ReadCase> cases = {
        {"MissingFile", false, "", "a", kIntDef, kStrDef},
        {"IntValue", true, R"({"config":[{"a":5}]})", "a", 5, kStrDef},
        {"StringValue", true, R"({"config":[{"a":"x"}]})", "a", kIntDef, "x"},
        {"EmptyStringValue", true, R"({"config":[{"a":""}]})", "a", kIntDef, ""},
        {"KeyAbsent", true, R"({"config":[{"b":5}]})", "a", kIntDef, kStrDef},
        {"DuplicateKeyLastWins", true, R"({"config":[{"a":1},{"b":2},{"a":3}]})", "a", 3, kStrDef},
        {"DuplicateLastHasOtherType", true, R"({"config":[{"a":1},{"a":"t"}]})", "a", kIntDef, "t"},
        {"MemberOfMultiMemberElement", true, R"({"config":[{"a":1,"b":"x"}]})", "b", kIntDef, "x"},
        {"NegativeInt", true, R"({"config":[{"a":-12}]})", "a", -12, kStrDef},
        {"IntMax", true, R"({"config":[{"a":2147483647}]})", "a", 2147483647, kStrDef},
        {"IntAboveRange", true, R"({"config":[{"a":2147483648}]})", "a", kIntDef, kStrDef},
        {"IntBelowRange", true, R"({"config":[{"a":-2147483649}]})", "a", kIntDef, kStrDef},
        {"HugeNumber", true, R"({"config":[{"a":1e400}]})", "a", kIntDef, kStrDef},
        {"IntegralReal", true, R"({"config":[{"a":5.0}]})", "a", 5, kStrDef},
        {"FractionalReal", true, R"({"config":[{"a":5.5}]})", "a", kIntDef, kStrDef},
        {"BoolValue", true, R"({"config":[{"a":true}]})", "a", kIntDef, kStrDef},
        {"NullValue", true, R"({"config":[{"a":null}]})", "a", kIntDef, kStrDef},
        {"ObjectValue", true, R"({"config":[{"a":{"b":1}}]})", "a", kIntDef, kStrDef},
        {"ArrayValue", true, R"({"config":[{"a":[1]}]})", "a", kIntDef, kStrDef},
        {"ElementsNotObjectsSkipped", true, R"({"config":[1,"a",null,[{"a":2}],{"a":4}]})", "a", 4,
         kStrDef},
        {"WithComments", true, "// head\n{\"config\":[{\"a\":5} /* x */]}\n", "a", 5, kStrDef},
        {"EmptyFile", true, "", "a", kIntDef, kStrDef},
        {"NotJson", true, "hello world", "a", kIntDef, kStrDef},
        {"TruncatedDocument", true, R"({"config":[{"a":5})", "a", kIntDef, kStrDef},
        {"DocumentIsArray", true, R"([{"a":1}])", "a", kIntDef, kStrDef},
        {"DocumentIsNumber", true, "5", "a", kIntDef, kStrDef},
        {"DocumentIsString", true, R"("a")", "a", kIntDef, kStrDef},
        {"DocumentIsNull", true, "null", "a", kIntDef, kStrDef},
        {"ConfigIsObject", true, R"({"config":{"a":1}})", "a", kIntDef, kStrDef},
        {"ConfigIsNumber", true, R"({"config":7})", "a", kIntDef, kStrDef},
        {"ConfigIsString", true, R"({"config":"a"})", "a", kIntDef, kStrDef},
        {"ConfigMissing", true, R"({"other":[{"a":1}]})", "a", kIntDef, kStrDef},
        {"DeepNestingDocument", true, deepArray(20000), "a", kIntDef, kStrDef},
        {"DeepNestingValue", true, "{\"config\":[{\"a\":" + deepArray(20000) + "}]}", "a", kIntDef,
         kStrDef},
        {"EmbeddedNul", true, std::string("{\"config\":[{\"a\":5") + '\0' + "}]}", "a", kIntDef,
         kStrDef},
        {"BinaryBytes", true, std::string("\xff\xfe\x00\x01{[\"", 7), "a", kIntDef, kStrDef},
    };
    return cases;
}

class QelConfigReadTest : public QelConfigTest, public ::testing::WithParamInterface<ReadCase> {};

// The file is written before the store is made, and the reads follow without a Load call, so
// construction must read the file.
TEST_P(QelConfigReadTest, TypedReadsGiveTheValueOrTheDefault) {
    const ReadCase& c = GetParam();
    if (c.present) put(kFile, c.content);
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(store.ReadInt(c.key, kIntDef), c.wantInt);
    EXPECT_EQ(store.ReadString(c.key, kStrDef), c.wantString);
}

INSTANTIATE_TEST_SUITE_P(Contents, QelConfigReadTest, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& i) {
                             return std::string(i.param.name);
                         });

// Load returns 0 when the file cannot be opened and 1 when it was opened, whether or not it
// parses. A second Load on the same store picks up content written since.
TEST_F(QelConfigTest, LoadResults) {
    {
        QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
        EXPECT_EQ(store.Load(), 0);  // missing file
    }
    put(kFile, "not json");
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(store.Load(), 1);  // opened, even though it does not parse
    put(kFile, R"({"config":[{"a":5}]})");
    EXPECT_EQ(store.Load(), 1);
    EXPECT_EQ(store.ReadInt("a", kIntDef), 5);
}

// ---- Writes: what the file holds afterwards ----

struct WriteCase {
    // write runs against the store and returns its result. wantDoc is compared as parsed JSON, so
    // layout does not matter there; it is checked separately.
    const char* name;
    bool present;
    std::string content;
    std::function<int(QelConfig&)> write;
    int wantResult;
    std::string wantDoc;
};
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<WriteCase>& writeCases() {
    // An existing key changes in place, in the first element that holds it. A new key is appended
    // as its own one-member element. Members outside "config" and elements that are not objects
    // are kept. A "config" that is not an array, a document that is not an object, or one that
    // does not parse is replaced.
    static const std::vector<WriteCase> cases = {
        {"MissingFileFirstSavingWriteMakesOneElement", false, "",
         [](QelConfig& s) { return s.WriteInt("a", 5, true); }, 1, R"({"config":[{"a":5}]})"},
        {"MissingFileStringWrite", false, "",
         [](QelConfig& s) { return s.WriteString("a", "x", true); }, 1,
         R"({"config":[{"a":"x"}]})"},
        {"ExistingKeyReplacedInPlace", true, R"({"config":[{"a":1},{"b":2}]})",
         [](QelConfig& s) { return s.WriteInt("a", 9, true); }, 1,
         R"({"config":[{"a":9},{"b":2}]})"},
        {"NewKeyAppendedAtEnd", true, R"({"config":[{"a":1},{"b":2}]})",
         [](QelConfig& s) { return s.WriteString("c", "x", true); }, 1,
         R"({"config":[{"a":1},{"b":2},{"c":"x"}]})"},
        {"DuplicateKeyFirstChanged", true, R"({"config":[{"a":1},{"a":2}]})",
         [](QelConfig& s) { return s.WriteInt("a", 7, true); }, 1,
         R"({"config":[{"a":7},{"a":2}]})"},
        {"ValueChangesType", true, R"({"config":[{"a":1}]})",
         [](QelConfig& s) { return s.WriteString("a", "t", true); }, 1,
         R"({"config":[{"a":"t"}]})"},
        {"MemberOfMultiMemberElement", true, R"({"config":[{"a":1,"b":2}]})",
         [](QelConfig& s) { return s.WriteInt("b", 3, true); }, 1, R"({"config":[{"a":1,"b":3}]})"},
        {"OtherMembersKept", true, R"({"v":1,"config":[]})",
         [](QelConfig& s) { return s.WriteInt("a", 1, true); }, 1, R"({"v":1,"config":[{"a":1}]})"},
        {"NonObjectElementsKept", true, R"({"config":[1,{"a":1}]})",
         [](QelConfig& s) { return s.WriteInt("a", 2, true); }, 1, R"({"config":[1,{"a":2}]})"},
        {"ConfigNotArrayReplaced", true, R"({"config":5,"v":1})",
         [](QelConfig& s) { return s.WriteInt("a", 1, true); }, 1, R"({"config":[{"a":1}],"v":1})"},
        {"DocumentNotObjectReplaced", true, "[1,2]",
         [](QelConfig& s) { return s.WriteInt("a", 1, true); }, 1, R"({"config":[{"a":1}]})"},
        {"MalformedDocumentCountsAsEmpty", true, R"({"config":[{"b":1})",
         [](QelConfig& s) { return s.WriteInt("a", 1, true); }, 1, R"({"config":[{"a":1}]})"},
        {"KeysKeepTheOrderOfFirstWrite", false, "",
         [](QelConfig& s) {
             // The first write of b fixes its place, and the later write changes it there, so b
             // stays ahead of a. Only the last call saves, and it carries all the earlier changes.
             s.WriteInt("b", 1, false);
             s.WriteString("a", "x", false);
             s.WriteInt("b", 2, false);
             return s.WriteInt("c", 3, true);
         },
         1, R"({"config":[{"b":2},{"a":"x"},{"c":3}]})"},
    };
    return cases;
}

class QelConfigWriteTest : public QelConfigTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(QelConfigWriteTest, FileHoldsTheExpectedDocument) {
    const WriteCase& c = GetParam();
    if (c.present) put(kFile, c.content);
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(c.write(store), c.wantResult);
    // Json::Value equality compares object members regardless of their order, but array elements
    // in order, so the order of the "config" elements is checked.
    EXPECT_EQ(doc(kFile), parse(c.wantDoc));
    // The styled layout: one member per line, a line end at the end.
    std::string text = get(kFile);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // More than two line ends are required, so even a one-key document such as
    // {"config":[{"a":5}]} must be spread over several lines.
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 2);
}

INSTANTIATE_TEST_SUITE_P(Writes, QelConfigWriteTest, ::testing::ValuesIn(writeCases()),
                         [](const ::testing::TestParamInfo<WriteCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(QelConfigTest, DuplicateKeyWriteChangesFirstAndReadStillGivesLast) {
    put(kFile, R"({"config":[{"a":1},{"a":2}]})");
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    // The write changes the first duplicate, from 1 to 7, while a read takes the last one, so the
    // read still gives 2.
    EXPECT_EQ(store.WriteInt("a", 7, false), 1);
    EXPECT_EQ(store.ReadInt("a", kIntDef), 2);
}

TEST_F(QelConfigTest, WriteWithoutSaveTouchesOnlyMemory) {
    put(kFile, R"({"config":[{"a":1}]})");
    const std::string before = get(kFile);
    {
        QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
        EXPECT_EQ(store.WriteInt("a", 2, false), 1);
        EXPECT_EQ(store.WriteString("b", "x", false), 1);
        EXPECT_EQ(store.ReadInt("a", kIntDef), 2);
        EXPECT_EQ(store.ReadString("b", kStrDef), "x");
        // Writes with save false change only memory; the file is still byte for byte what it was.
        EXPECT_EQ(get(kFile), before);
        // A later saving write takes the earlier changes along.
        EXPECT_EQ(store.WriteInt("c", 3, true), 1);
        EXPECT_EQ(doc(kFile), parse(R"({"config":[{"a":2},{"b":"x"},{"c":3}]})"));
        // This change is never saved explicitly. It appears in the file only through the
        // destructor at the end of the block.
        EXPECT_EQ(store.WriteInt("d", 4, false), 1);
    }
    // The destructor saves what is left.
    EXPECT_EQ(doc(kFile), parse(R"({"config":[{"a":2},{"b":"x"},{"c":3},{"d":4}]})"));
}

// An owner that deleted the file, or changed the document without meaning to keep it, can
// turn the destructor's save off.
TEST_F(QelConfigTest, DestructorSaveCanBeTurnedOff) {
    // There are three blocks. With saving off, an unsaved change is lost and the file stays as it
    // was. After Remove with saving off, no file is left. Turning saving back on makes the
    // destructor write the file again, though nothing was changed.
    put(kFile, R"({"config":[{"a":1}]})");
    const std::string before = get(kFile);
    {
        QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
        store.WriteInt("a", 2, false);
        store.SetSaveOnDestroy(false);
    }
    EXPECT_EQ(get(kFile), before);
    {
        QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
        EXPECT_EQ(store.Remove(), 1);
        store.SetSaveOnDestroy(false);
    }
    EXPECT_FALSE(exists(kFile));
    {
        QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
        store.SetSaveOnDestroy(false);
        store.SetSaveOnDestroy(true);
    }
    EXPECT_TRUE(exists(kFile));
}

// Save with a path writes there and makes that path the store's file name for later calls.
TEST_F(QelConfigTest, ExplicitSave) {
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    store.WriteInt("a", 1, false);
    EXPECT_FALSE(exists(kFile));
    EXPECT_EQ(store.Save(), 1);
    EXPECT_EQ(doc(kFile), parse(R"({"config":[{"a":1}]})"));
    EXPECT_EQ(store.Save("/mnt/other.ini"), 1);
    EXPECT_EQ(store.fileName(), "/mnt/other.ini");
    EXPECT_EQ(doc("/mnt/other.ini"), parse(R"({"config":[{"a":1}]})"));
}

// The destructor of a store that was never written still creates the missing file. The next store
// then reads defaults from it and accepts a saving write.
TEST_F(QelConfigTest, UntouchedStoreOnMissingFileCreatesAFileThatLoadsEmpty) {
    { QelConfig store(kFile, QelConfig::MODE_KEYVALUE); }
    EXPECT_TRUE(exists(kFile));
    QelConfig again(kFile, QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(again.ReadInt("a", kIntDef), kIntDef);
    EXPECT_EQ(again.WriteInt("a", 1, true), 1);
    EXPECT_EQ(doc(kFile), parse(R"({"config":[{"a":1}]})"));
}

// With no directory, a saving write gives 0 and a write that only changes memory gives 1. The
// value stays in memory either way. Erase gives 0 and leaves the document as it was. No directory
// is created.
TEST_F(QelConfigTest, UnwritableFileGivesZeroAndKeepsMemory) {
    QelConfig store("/nodir/store.ini", QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(store.WriteInt("a", 1, true), 0);
    EXPECT_EQ(store.WriteString("b", "x", false), 1);
    EXPECT_EQ(store.Save(), 0);
    EXPECT_EQ(store.ReadInt("a", kIntDef), 1);
    EXPECT_EQ(store.Erase(), 0);
    EXPECT_EQ(store.ReadInt("a", kIntDef), 1);  // Erase changes nothing when it cannot write
    EXPECT_FALSE(exists("/nodir"));
}

// A default-made store is in key-value mode with no file. Writes reach memory only, and Save and
// Erase give 0. Remove gives 1 with nothing to delete. Load with a path reads that file, giving 0
// when it is missing and 1 once it exists.
TEST_F(QelConfigTest, DefaultConstructedStoreHasNoFile) {
    QelConfig store;
    EXPECT_EQ(store.fileMode(), QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(store.ReadInt("a", kIntDef), kIntDef);
    EXPECT_EQ(store.ReadString("a", kStrDef), kStrDef);
    EXPECT_EQ(store.WriteInt("a", 1, true), 0);
    EXPECT_EQ(store.ReadInt("a", kIntDef), 1);
    EXPECT_EQ(store.Save(), 0);
    EXPECT_EQ(store.Erase(), 0);
    EXPECT_EQ(store.Remove(), 1);
    EXPECT_EQ(store.Load("/mnt/none.ini"), 0);
    put(kFile, R"({"config":[{"a":5}]})");
    EXPECT_EQ(store.Load(kFile), 1);
    EXPECT_EQ(store.ReadInt("a", kIntDef), 5);
}

// Mode 0600 means the owner can read and write and no one else can. The save must keep that mode.
TEST_F(QelConfigTest, SaveKeepsTheFilePermissions) {
    put(kFile, R"({"config":[]})");
    ASSERT_EQ(chmod(real(kFile).c_str(), 0600), 0);
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(store.WriteInt("a", 1, true), 1);
    struct stat st;
    ASSERT_EQ(stat(real(kFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // After the save, /mnt must hold store.ini and nothing else, so any other file the save
    // creates there must be gone by the time it returns.
    EXPECT_EQ(entries("/mnt"), std::vector<std::string>{"store.ini"});  // no temporary left
}

// The table has 255 times 22, that is 5610, keys. Half are written as ints and half as strings.
// Only the last "count" write saves, and it must carry them all.
TEST_F(QelConfigTest, ATableOfThousandsOfKeysReadsBackAfterReload) {
    // The size of a full device table: 255 records of 22 keys.
    const int kRecords = 255, kKeys = 22;
    auto key = [](int r, int k) { return "dev" + std::to_string(r) + "_" + std::to_string(k); };
    {
        QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
        for (int r = 0; r < kRecords; ++r)
            for (int k = 0; k < kKeys; ++k) {
                if (k % 2)
                    store.WriteInt(key(r, k), r * 100 + k, false);
                else
                    store.WriteString(key(r, k), std::to_string(r * 100 + k), false);
            }
        EXPECT_EQ(store.WriteInt("count", kRecords, true), 1);
    }
    QelConfig again(kFile, QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(again.ReadInt("count", 0), kRecords);
    for (int r = 0; r < kRecords; ++r)
        for (int k = 0; k < kKeys; ++k) {
            if (k % 2)
                ASSERT_EQ(again.ReadInt(key(r, k), -1), r * 100 + k) << key(r, k);
            else
                ASSERT_EQ(again.ReadString(key(r, k), ""), std::to_string(r * 100 + k));
        }
    // Each key is its own element, so "config" holds 5610 plus 1 for "count", that is 5611
    // elements.
    EXPECT_EQ(doc(kFile)["config"].size(), static_cast<unsigned>(kRecords * kKeys + 1));
}

// ---- Erase and Remove ----

TEST_F(QelConfigTest, EraseKeyValueLeavesEmptyConfigArray) {
    // Erase empties "config" to [] and saves. Top-level members such as "v" stay. The in-memory
    // document is cleared too, so the old keys read as defaults and a new write starts from the
    // empty array.
    put(kFile, R"({"v":1,"config":[{"a":1},{"b":"x"}]})");
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(store.Erase(), 1);
    EXPECT_EQ(doc(kFile), parse(R"({"v":1,"config":[]})"));
    EXPECT_EQ(store.ReadInt("a", kIntDef), kIntDef);
    EXPECT_EQ(store.ReadString("b", kStrDef), kStrDef);
    EXPECT_EQ(store.WriteInt("c", 3, true), 1);
    EXPECT_EQ(doc(kFile), parse(R"({"v":1,"config":[{"c":3}]})"));
}

// A table rewritten from scratch: the file holds the old table until the whole new one is saved,
// so a stop in between never leaves it empty.
TEST_F(QelConfigTest, EraseWithoutSaveLeavesTheFileUntilTheRewriteIsSaved) {
    put(kFile, R"({"v":1,"config":[{"a":1},{"b":"x"}]})");
    const std::string before = get(kFile);
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    // Erase(false) clears the document in memory only.
    EXPECT_EQ(store.Erase(false), 1);
    EXPECT_EQ(store.ReadInt("a", kIntDef), kIntDef);
    EXPECT_EQ(get(kFile), before);
    EXPECT_EQ(store.WriteInt("c", 3, true), 1);
    EXPECT_EQ(doc(kFile), parse(R"({"v":1,"config":[{"c":3}]})"));
}

// An empty content string means no file at all, because put is skipped; the first round therefore
// runs on a missing file. In every case Erase writes {"config":[]}.
TEST_F(QelConfigTest, EraseOnMissingOrMalformedFileWritesEmptyDocument) {
    for (const char* content : {"", "[1]", "{\"config\":"}) {
        if (*content) put(kFile, content);
        QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
        EXPECT_EQ(store.Erase(), 1) << content;
        EXPECT_EQ(doc(kFile), parse(R"({"config":[]})")) << content;
    }
}

// In block mode, Erase leaves a zero-length file, creates one when it is missing, and gives 0 only
// when the directory does not exist.
TEST_F(QelConfigTest, EraseBlockFileLeavesEmptyFile) {
    put("/mnt/block.bin", "ABCDEFGH");
    QelConfig store("/mnt/block.bin", QelConfig::MODE_BLOCK);
    EXPECT_EQ(store.Erase(), 1);
    EXPECT_TRUE(exists("/mnt/block.bin"));
    EXPECT_EQ(get("/mnt/block.bin"), "");
    QelConfig missing("/mnt/new.bin", QelConfig::MODE_BLOCK);
    EXPECT_EQ(missing.Erase(), 1);
    EXPECT_EQ(get("/mnt/new.bin"), "");
    QelConfig nodir("/nodir/b.bin", QelConfig::MODE_BLOCK);
    EXPECT_EQ(nodir.Erase(), 0);
}

// Remove deletes the file but keeps the document in memory. Removing a file that is already gone
// still gives 1.
TEST_F(QelConfigTest, RemoveDeletesTheFileAndKeepsTheDocument) {
    put(kFile, R"({"config":[{"a":1}]})");
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(store.Remove(), 1);
    EXPECT_FALSE(exists(kFile));
    EXPECT_EQ(store.Remove(), 1);  // already gone
    EXPECT_EQ(store.ReadInt("a", kIntDef), 1);
    QelConfig block("/mnt/b.bin", QelConfig::MODE_BLOCK);
    put("/mnt/b.bin", "x");
    EXPECT_EQ(block.Remove(), 1);
    EXPECT_FALSE(exists("/mnt/b.bin"));
    // A later save writes the file anew.
    unsigned char data[] = {1, 2};
    // After Remove, offset 0 writes a new file of exactly the two bytes given.
    EXPECT_EQ(block.SaveBlock(0, data, 2), 1);
    EXPECT_EQ(get("/mnt/b.bin"), std::string("\x01\x02", 2));
}

// ---- Block files ----

struct LoadBlockCase {
    const char* name;
    bool present;
    int offset;
    int len;
    int wantResult;
    std::string wantBuf;  // the 6-byte buffer afterwards; it starts as "......"
};
void PrintTo(const LoadBlockCase& c, std::ostream* os) {
    *os << c.name;
}

class QelConfigLoadBlockTest : public QelConfigTest,
                               public ::testing::WithParamInterface<LoadBlockCase> {};

TEST_P(QelConfigLoadBlockTest, ReadsWhatTheFileHolds) {
    const LoadBlockCase& c = GetParam();
    // The file holds the 8 bytes "ABCDEFGH" whenever present is set.
    if (c.present) put("/mnt/b.bin", "ABCDEFGH");
    QelConfig store("/mnt/b.bin", QelConfig::MODE_BLOCK);
    unsigned char buf[6];
    // The buffer is pre-filled with dots, so any byte the load does not write stays visible as a
    // dot.
    memset(buf, '.', sizeof buf);
    EXPECT_EQ(store.LoadBlock(c.offset, buf, c.len), c.wantResult);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), sizeof buf), c.wantBuf);
}

// Offset -1 reads from the start, like 0. At offset 5, length 6 finds only F, G and H and leaves
// the rest. An offset at or past the end of the file, below -1, or a length of zero or less reads
// nothing yet still gives 1. Only a missing file gives 0.
INSTANTIATE_TEST_SUITE_P(
    Blocks, QelConfigLoadBlockTest,
    ::testing::Values(LoadBlockCase{"FromStart", true, 0, 4, 1, "ABCD.."},
                      LoadBlockCase{"MinusOneReadsFromStart", true, -1, 4, 1, "ABCD.."},
                      LoadBlockCase{"AtOffset", true, 2, 6, 1, "CDEFGH"},
                      LoadBlockCase{"ShortReadKeepsTheRest", true, 5, 6, 1, "FGH..."},
                      LoadBlockCase{"AtEndLeavesBuffer", true, 8, 6, 1, "......"},
                      LoadBlockCase{"PastEndLeavesBuffer", true, 100, 6, 1, "......"},
                      LoadBlockCase{"OffsetBelowMinusOneReadsNothing", true, -5, 6, 1, "......"},
                      LoadBlockCase{"ZeroLength", true, 0, 0, 1, "......"},
                      LoadBlockCase{"NegativeLength", true, 0, -3, 1, "......"},
                      LoadBlockCase{"MissingFile", false, 0, 6, 0, "......"}),
    [](const ::testing::TestParamInfo<LoadBlockCase>& i) { return std::string(i.param.name); });

struct SaveBlockCase {
    const char* name;
    bool present;  // the file holds "ABCDEFGH" before
    int offset;
    std::string data;
    std::string wantFile;
};
void PrintTo(const SaveBlockCase& c, std::ostream* os) {
    *os << c.name;
}

class QelConfigSaveBlockTest : public QelConfigTest,
                               public ::testing::WithParamInterface<SaveBlockCase> {};

TEST_P(QelConfigSaveBlockTest, WritesTheFile) {
    const SaveBlockCase& c = GetParam();
    if (c.present) put("/mnt/b.bin", "ABCDEFGH");
    QelConfig store("/mnt/b.bin", QelConfig::MODE_BLOCK);
    // The data is copied into a mutable string because SaveBlock takes a non-const byte pointer.
    std::string data = c.data;
    EXPECT_EQ(store.SaveBlock(c.offset, reinterpret_cast<unsigned char*>(&data[0]),
                              static_cast<int>(data.size())),
              1);
    EXPECT_EQ(get("/mnt/b.bin"), c.wantFile);
    EXPECT_EQ(entries("/mnt"), std::vector<std::string>{"b.bin"});  // no temporary left
}

// Offset 0 replaces the whole file. Any other offset appends at the end rather than writing at
// that position, so offset 3 gives "ABCDEFGHXYZ", not "ABCXYZGH". Zero bytes at offset 0 empty the
// file, and NUL bytes are written as they are.
INSTANTIATE_TEST_SUITE_P(
    Blocks, QelConfigSaveBlockTest,
    ::testing::Values(SaveBlockCase{"ZeroReplacesTheFile", true, 0, "XYZ", "XYZ"},
                      SaveBlockCase{"MinusOneAppends", true, -1, "XYZ", "ABCDEFGHXYZ"},
                      SaveBlockCase{"ZeroCreatesMissingFile", false, 0, "XYZ", "XYZ"},
                      SaveBlockCase{"MinusOneCreatesMissingFile", false, -1, "XYZ", "XYZ"},
                      SaveBlockCase{"OtherOffsetAppends", true, 3, "XYZ", "ABCDEFGHXYZ"},
                      SaveBlockCase{"ZeroWithNoBytesEmptiesTheFile", true, 0, "", ""},
                      SaveBlockCase{"BinaryBytes", false, 0, std::string("\0\xff\0", 3),
                                    std::string("\0\xff\0", 3)}),
    [](const ::testing::TestParamInfo<SaveBlockCase>& i) { return std::string(i.param.name); });

// Two appends at -1 give 4 plus 2 bytes. After Erase, offset 0 writes just 2 bytes.
TEST_F(QelConfigTest, EraseThenSaveBlockReplacesAndMinusOneExtends) {
    QelConfig store("/mnt/win.ini", QelConfig::MODE_BLOCK);
    unsigned char a[4] = {1, 2, 3, 4}, b[2] = {9, 9};
    EXPECT_EQ(store.SaveBlock(-1, a, 4), 1);
    EXPECT_EQ(store.SaveBlock(-1, b, 2), 1);
    EXPECT_EQ(get("/mnt/win.ini"), std::string("\x01\x02\x03\x04\x09\x09", 6));
    EXPECT_EQ(store.Erase(), 1);
    EXPECT_EQ(store.SaveBlock(0, b, 2), 1);
    EXPECT_EQ(get("/mnt/win.ini"), std::string("\x09\x09", 2));
    unsigned char back[4] = {0, 0, 0, 0};
    // Asking for 4 bytes from a 2-byte file fills back[0] and back[1] only and still gives 1, so
    // the two trailing zeros are the buffer's own.
    EXPECT_EQ(store.LoadBlock(0, back, 4), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), std::string("\x09\x09\0\0", 4));
}

// With no directory, both replacing and appending give 0.
TEST_F(QelConfigTest, SaveBlockFailures) {
    QelConfig nodir("/nodir/b.bin", QelConfig::MODE_BLOCK);
    unsigned char a[2] = {1, 2};
    EXPECT_EQ(nodir.SaveBlock(0, a, 2), 0);
    EXPECT_EQ(nodir.SaveBlock(-1, a, 2), 0);
    QelConfig store("/mnt/b.bin", QelConfig::MODE_BLOCK);
    // A negative length or a null data pointer gives 0 and creates no file.
    EXPECT_EQ(store.SaveBlock(0, a, -1), 0);
    EXPECT_EQ(store.SaveBlock(0, nullptr, 2), 0);
    EXPECT_FALSE(exists("/mnt/b.bin"));
}

TEST_F(QelConfigTest, BlockOperationsByName) {
    put("/mnt/one.bin", "ONE");
    QelConfig store("/mnt/x.bin", QelConfig::MODE_BLOCK);
    unsigned char buf[3] = {0, 0, 0};
    EXPECT_EQ(store.LoadBlockByName("/mnt/one.bin", 0, buf, 3), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "ONE");
    // LoadBlockByName makes the named path the store's file. SaveBlockByName then writes its own
    // path and leaves one.bin as it was.
    EXPECT_EQ(store.fileName(), "/mnt/one.bin");
    unsigned char two[3] = {'T', 'W', 'O'};
    EXPECT_EQ(store.SaveBlockByName("/mnt/two.bin", 0, two, 3), 1);
    EXPECT_EQ(get("/mnt/two.bin"), "TWO");
    EXPECT_EQ(get("/mnt/one.bin"), "ONE");
}

// ---- Calls of the other mode ----

TEST_F(QelConfigTest, KeyValueCallsOnBlockStoreTouchNothing) {
    // In block mode, every key-value call leaves the existing file alone. Reads give defaults, and
    // writes give 0 without even changing memory, as the later read shows. Load gives 0 although
    // the file exists.
    const std::string content = R"({"config":[{"a":5}]})";
    put(kFile, content);
    {
        QelConfig store(kFile, QelConfig::MODE_BLOCK);
        EXPECT_EQ(store.ReadInt("a", kIntDef), kIntDef);
        EXPECT_EQ(store.ReadString("a", kStrDef), kStrDef);
        EXPECT_EQ(store.WriteInt("a", 1, true), 0);
        EXPECT_EQ(store.WriteString("a", "x", true), 0);
        EXPECT_EQ(store.WriteInt("b", 1, false), 0);
        EXPECT_EQ(store.Save(), 0);
        EXPECT_EQ(store.Load(), 0);
        EXPECT_EQ(store.ReadInt("a", kIntDef), kIntDef);
    }
    // The block store's destructor neither saves nor creates a file, even for a path that is
    // missing.
    EXPECT_EQ(get(kFile), content);  // the destructor of a block store saves nothing
    { QelConfig missing("/mnt/missing.bin", QelConfig::MODE_BLOCK); }
    EXPECT_FALSE(exists("/mnt/missing.bin"));
}

// In key-value mode, block calls give 1 but do nothing. The buffer keeps its dots, the file keeps
// its content, and a missing file is not created.
TEST_F(QelConfigTest, BlockCallsOnKeyValueStoreTouchNothing) {
    const std::string content = R"({"config":[{"a":5}]})";
    put(kFile, content);
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    unsigned char buf[4] = {'.', '.', '.', '.'};
    EXPECT_EQ(store.LoadBlock(0, buf, 4), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "....");
    EXPECT_EQ(store.SaveBlock(0, buf, 4), 1);
    EXPECT_EQ(store.SaveBlock(-1, buf, 4), 1);
    EXPECT_EQ(get(kFile), content);
    QelConfig missing("/mnt/kv.ini", QelConfig::MODE_KEYVALUE);
    EXPECT_EQ(missing.SaveBlock(0, buf, 4), 1);
    EXPECT_FALSE(exists("/mnt/kv.ini"));
}

// ---- Concurrency and interrupted saves ----

TEST_F(QelConfigTest, ConcurrentWritersLoseNothing) {
    QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
    const int kThreads = 4, kKeys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&store, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "t" + std::to_string(t) + "_" + std::to_string(k);
                // Each writer saves on every eighth key (k = 0, 8, 16, 24 and 32), so saves from
                // the four writers and from the Save thread overlap with writes that only change
                // memory.
                store.WriteInt(key, k, k % 8 == 0);
                store.ReadInt(key, 0);
            }
        });
    }
    threads.emplace_back([&store] {
        for (int i = 0; i < 10; ++i) store.Save();
    });
    // After every thread has joined, a final Save and a fresh store must show all 4 times 40 keys,
    // each with its own value.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(store.Save(), 1);
    QelConfig again(kFile, QelConfig::MODE_KEYVALUE);
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(again.ReadInt("t" + std::to_string(t) + "_" + std::to_string(k), -1), k);
}

// A child process saves large documents (or blocks) over and over and is killed at a random
// moment; the file must then hold one whole version, old or new, never a cut one.
TEST_F(QelConfigTest, KilledSaveLeavesAWholeFile) {
    // Each value is one letter repeated kBase + i % 7 times. A whole version is therefore between
    // 200000 and 200006 bytes long and made of a single letter; any other length or a mixed letter
    // shows a cut or mixed file.
    const size_t kBase = 200000;
    for (int mode : {QelConfig::MODE_KEYVALUE, QelConfig::MODE_BLOCK}) {
        const std::string file = mode == QelConfig::MODE_BLOCK ? "/mnt/kill.bin" : kFile;
        for (int round = 0; round < 12; ++round) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                QelConfig store(file, mode);
                for (int i = 0; i < 100000; ++i) {
                    std::string v(kBase + i % 7, static_cast<char>('a' + i % 26));
                    if (mode == QelConfig::MODE_BLOCK)
                        store.SaveBlock(0, reinterpret_cast<unsigned char*>(&v[0]),
                                        static_cast<int>(v.size()));
                    else
                        store.WriteString("v", v, true);
                }
                _exit(0);
            }
            // The wait before the kill is 2 ms plus 3 ms per round, so the 12 rounds land at
            // different points of a save.
            usleep(2000 + 3000 * round);
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            if (!exists(file)) continue;  // killed before the first save ended
            std::string v;
            if (mode == QelConfig::MODE_BLOCK) {
                v = get(file);
            } else {
                Json::Value d = doc(file);
                // The key-value file must parse and hold exactly one element, the "v" string,
                // since every save writes only that key.
                ASSERT_TRUE(d["config"].isArray()) << "round " << round;
                ASSERT_EQ(d["config"].size(), 1u);
                ASSERT_TRUE(d["config"][0]["v"].isString());
                v = d["config"][0]["v"].asString();
            }
            ASSERT_GE(v.size(), kBase) << "round " << round;
            ASSERT_LT(v.size(), kBase + 7);
            // All bytes must equal the first one, so one version is whole and not spliced with
            // another.
            EXPECT_EQ(v.find_first_not_of(v[0]), std::string::npos);
        }
    }
}

// ---- Files that are not regular ----

// A FIFO at a store's path: loading, saving and block calls come back at once (a blocking
// open would wait for a writer forever), each counts as missing or failed, and the FIFO stays.
// The calls run in a child, so a regression ends in a time-out, not a hung test.
TEST_F(QelConfigTest, FifoAtTheFileNeitherBlocksNorIsReplaced) {
    // Both FIFOs are made through real() before the child starts, one at the key-value store's
    // path and one at the block store's path.
    ASSERT_EQ(mkfifo(real(kFile).c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(real("/mnt/win.bin").c_str(), 0644), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // If a call blocks, alarm ends the child with SIGALRM after 20 seconds, so WIFEXITED fails
        // instead of the test waiting for ever.
        alarm(20);
        // Each failed expectation sets its own bit in the exit status, so the status shows which
        // call misbehaved; for example, 8 means the block load.
        int bad = 0;
        {
            QelConfig store(kFile, QelConfig::MODE_KEYVALUE);
            // Saving on destroy is turned off, so the destructor adds no write of its own to the
            // calls checked here.
            store.SetSaveOnDestroy(false);
            if (store.Load() != 0) bad |= 1;
            if (store.WriteInt("a", 1, true) != 0) bad |= 2;
            if (store.Erase() != 0) bad |= 4;
        }
        QelConfig block("/mnt/win.bin", QelConfig::MODE_BLOCK);
        unsigned char buf[4] = {7, 7, 7, 7};
        int got = -1;
        // LoadBlock's fourth argument reports the bytes read. It must be 0, and buf[0] must still
        // hold 7.
        if (block.LoadBlock(0, buf, 4, &got) != 0 || got != 0 || buf[0] != 7) bad |= 8;
        if (block.SaveBlock(0, buf, 4) != 0) bad |= 16;
        if (block.SaveBlock(-1, buf, 4) != 0) bad |= 32;
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the calls hung or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(stat(real(kFile).c_str(), &st), 0);
    // After the child exits, both paths must still be FIFOs, not regular files put in their place.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat(real("/mnt/win.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
