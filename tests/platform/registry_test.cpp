/*
 * Exercises the registry text format first on RegistryData alone, then on real files through the
 * reg:: functions. The text tests parse, serialize and parse again, so a loss in either direction
 * shows up as a difference. The store tests use the RegistryStore fixture, which points the user
 * file and the machine file into a folder of the test's own; they write through the setters, then
 * check both the getters and the bytes on disk. The last tests let processes and threads write one
 * file at the same time and look for lost values.
 */
#include "platform/registry.h"

#include "tests/fuzz/platform/registry_text_driver.h"
#include "tests/support/file_bytes.h"
#include "tests/support/output_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using kv::RegistryData;
using kv::RegistryRoot;
using kv::RegistryValue;
namespace reg = kv::registry;

namespace {

constexpr const char* kPrefs = "SOFTWARE\\Kavero\\7321\\Preference";

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are on disk before the caller goes on.
void WriteFile(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Every test gets its own configuration and machine file.
class RegistryStore : public ::testing::Test {
protected:
    // The folder is named after the running test, so no two tests of this fixture share a file.
    // Both paths must be set before the first reg:: call of a test, or that call would work on the
    // real configuration of whoever runs it.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = kvtest::FreshOutputDir(std::string("registry/") + info->name());
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        reg::SetMachineFilePath(dir_ / "machine.reg");
    }
    // An empty path brings back the default machine file, as MachineFileIsReadOnlyToTheProgram
    // checks. The environment variable stays set, and the next SetUp overwrites it.
    void TearDown() override { reg::SetMachineFilePath({}); }

    fs::path userFile() const { return dir_ / "config" / "Kavero" / "user.reg"; }

    fs::path dir_;
};

}  // namespace

TEST(RegistryText, ParsesAndWritesTheCanonicalForm) {
    // Mixes what a hand-edited file may hold: a byte order mark, both kinds of line end, a
    // comment, upper-case hex digits, a blank inside a hex list, a list continued on the next line
    // and a root name in lower case.
    const char* input =
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "\r\n"
        "; written by hand\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Kavero\\7321\\Preference]\n"
        "\"Path\"=\"C:\\\\a \\\"b\\\"\"\n"
        "\"CM\"=dword:0000001E\n"
        "@=\"既定\"\n"
        "\"Rect\"=hex:01,02, 03,\\\n"
        "    04\n"
        "\"Multi\"=hex(7):61,00,00\n"
        "\"Lines\"=hex(1):61,0a,62,00\n"
        "[hkey_current_user\\Software\\Kavero\\7321\\Recent File List]\n"
        "\"File1\"=\"/home/u/a.pvn\"\n";
    auto data = RegistryData::parse(input, "HKEY_CURRENT_USER");
    ASSERT_TRUE(data);

    const RegistryValue* path = data->find("software\\kavero\\7321\\PREFERENCE", "path");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path->data.begin(), path->data.end()), "C:\\a \"b\"");
    // A dword is held as four bytes, lowest first, so 0000001E becomes 1E 00 00 00.
    EXPECT_EQ(data->find(kPrefs, "cm")->data, (std::vector<uint8_t>{0x1E, 0, 0, 0}));
    EXPECT_EQ(data->find(kPrefs, "Rect")->data, (std::vector<uint8_t>{1, 2, 3, 4}));
    // The closing 00 of hex(1) is not part of the data: 61,0a,62,00 is held as the three bytes of
    // "a\nb", and serialize puts the zero back.
    EXPECT_EQ(data->find(kPrefs, "Lines")->data, (std::vector<uint8_t>{'a', '\n', 'b'}));
    EXPECT_EQ(data->find(kPrefs, "Multi")->type, 7u);

    // Against the input, names are now sorted with the default value @ first, hex digits are in
    // lower case, line ends are plain \n and the list is joined. The text with a line feed stays
    // hex(1), while key names keep their own spelling and only the root takes the spelling passed
    // to serialize.
    const std::string expected =
        "REGEDIT4\n"
        "\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Kavero\\7321\\Preference]\n"
        "@=\"既定\"\n"
        "\"CM\"=dword:0000001e\n"
        "\"Lines\"=hex(1):61,0a,62,00\n"
        "\"Multi\"=hex(7):61,00,00\n"
        "\"Path\"=\"C:\\\\a \\\"b\\\"\"\n"
        "\"Rect\"=hex:01,02,03,04\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Kavero\\7321\\Recent File List]\n"
        "\"File1\"=\"/home/u/a.pvn\"\n"
        "\n";
    EXPECT_EQ(data->serialize("HKEY_CURRENT_USER"), expected);
    auto again = RegistryData::parse(expected, "HKEY_CURRENT_USER");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *data);
}

TEST(RegistryText, SameContentsGiveTheSameTextWhateverTheOrderOfWrites) {
    RegistryData a, b;
    RegistryValue one{RegistryValue::Dword, {1, 0, 0, 0}};
    RegistryValue blob{RegistryValue::Binary, std::vector<uint8_t>(60, 0xAB)};
    a.set("A\\B", "x", one);
    a.set("A", "y", blob);
    // '-' (0x2D) sorts below '\' (0x5C), so comparing whole key names byte by byte would put A-C
    // between A and its subkey A\B. This key is here to catch that.
    a.set("A-C", "z", one);
    b.set("A-C", "z", one);
    b.set("A", "y", blob);
    b.set("A\\B", "x", one);
    std::string text = a.serialize("HKEY_CURRENT_USER");
    EXPECT_EQ(text, b.serialize("HKEY_CURRENT_USER"));
    // A key comes right before its subkeys; long binary values wrap with continuations.
    EXPECT_LT(text.find("[HKEY_CURRENT_USER\\A\\B]"), text.find("[HKEY_CURRENT_USER\\A-C]"));
    EXPECT_NE(text.find(",\\\n  ab,"), std::string::npos);
}

TEST(RegistryText, RejectsDamagedText) {
    const char* header = "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // Texts built on the header already have an open key, so the value line is what must be
    // refused. A half-read file must not pass as a shorter good one, since the store decides by
    // this result whether a file is damaged and has to be set aside before a write.
    const Case cases[] = {
        {"empty", ""},
        {"garbage", "\x01\x02garbage\xFF"},
        {"no header", "[HKEY_CURRENT_USER\\K]\n\"a\"=dword:00000001\n"},
        {"value before any key", "REGEDIT4\n\"a\"=dword:00000001\n"},
        {"another root", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n"},
        {"key line cut off", "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTW"},
        {"string cut off", std::string(header) + "\"a\"=\"abc"},
        {"dword cut off", std::string(header) + "\"a\"=dword:000"},
        {"dword not hex", std::string(header) + "\"a\"=dword:0000000g"},
        {"hex byte cut off", std::string(header) + "\"a\"=hex:01,0"},
        {"hex continuation missing", std::string(header) + "\"a\"=hex:01,02,\\"},
        {"hex trailing comma", std::string(header) + "\"a\"=hex:01,02,"},
        {"unknown escape", std::string(header) + "\"a\"=\"x\\n\""},
        {"no data", std::string(header) + "\"a\"=\n"},
        {"unknown kind", std::string(header) + "\"a\"=qword:1\n"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(RegistryData::parse(c.text, "HKEY_CURRENT_USER")) << c.name;
    }
}

// Whatever the parser accepts must survive a rewrite unchanged: damaged, hand-written and odd
// files from the fuzz corpus, and every cut of a canonical file.
TEST(RegistryText, AcceptedTextSurvivesARewrite) {
    fs::path corpus = fs::path(KAVERO_SOURCE_DIR) / "tests/fuzz/platform/registry_text_corpus";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string text = kvtest::ReadText(entry.path());
        EXPECT_TRUE(
            kv::fuzz::ExerciseRegistryText(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
            << entry.path();
        // n runs from 0 up to and including the full size, so both the empty text and the whole
        // file are tried. parse refuses the empty text, so the driver has to report success for
        // refused text as well.
        if (entry.path().filename() == "canonical.reg") {
            for (size_t n = 0; n <= text.size(); ++n) {
                std::string cut = text.substr(0, n);
                EXPECT_TRUE(
                    kv::fuzz::ExerciseRegistryText(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()))
                    << n;
            }
        }
        ++files;
    }
    // Without a lower bound, an empty corpus folder would let the test pass with nothing checked.
    EXPECT_GE(files, 6);
}

TEST_F(RegistryStore, TypedValuesRoundTripAndOtherTypesReadAsDefaults) {
    EXPECT_EQ(reg::FilePath(RegistryRoot::CurrentUser), userFile());
    EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, kPrefs, "CM", 7), 7u) << "no file yet";

    ASSERT_TRUE(reg::SetString(RegistryRoot::CurrentUser, kPrefs, "CM", "1"));
    // Lies above the range of a signed 32-bit number, so a detour through int would show.
    ASSERT_TRUE(reg::SetDword(RegistryRoot::CurrentUser, kPrefs, "Count", 0xFFFFFFFE));
    ASSERT_TRUE(reg::SetString(RegistryRoot::CurrentUser, kPrefs, "ExOpenFile", "/home/ユーザー/a\nb.pvn"));

    // Types are not converted: the text "1" does not count as the number 1, and the caller gets
    // its default of 7.
    EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, kPrefs, "CM", 7), 7u) << "a dword stored as a string";
    EXPECT_FALSE(reg::GetBinary(RegistryRoot::CurrentUser, kPrefs, "CM"));
    EXPECT_FALSE(reg::GetString(RegistryRoot::CurrentUser, kPrefs, "Count"));
    EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, kPrefs, "Count"), 0xFFFFFFFEu);
    EXPECT_EQ(reg::GetString(RegistryRoot::CurrentUser, kPrefs, "ExOpenFile"), "/home/ユーザー/a\nb.pvn");
    EXPECT_EQ(reg::GetString(RegistryRoot::CurrentUser, kPrefs, "Missing", "def"), "def");
}

TEST_F(RegistryStore, RectangleIsSixteenLittleEndianBytes) {
    const int32_t rect[4] = {100, -20, 300, 400};
    std::vector<uint8_t> bytes(16);
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) {
            // The cast to unsigned comes before the shift, so a negative number gives its two's
            // complement bytes: -20 is 0xFFFFFFEC, stored as ec ff ff ff. Byte b of number i lands
            // at i * 4 + b whatever the byte order of the machine.
            bytes[i * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(rect[i]) >> (8 * b));
        }
    }
    ASSERT_TRUE(reg::SetBinary(RegistryRoot::CurrentUser, kPrefs, "MainWndPos", bytes));
    EXPECT_NE(kvtest::ReadText(userFile())
                  .find("\"MainWndPos\"=hex:64,00,00,00,ec,ff,ff,ff,2c,01,00,00,90,01,00,00\n"),
              std::string::npos);
    auto back = reg::GetBinary(RegistryRoot::CurrentUser, kPrefs, "MainWndPos");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
}

TEST_F(RegistryStore, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    ASSERT_TRUE(reg::SetDword(RegistryRoot::CurrentUser, kPrefs, "ScanFolder", 1));
    ASSERT_TRUE(
        reg::SetDword(RegistryRoot::CurrentUser, "software\\KAVERO\\7321\\preference", "SCANFOLDER", 2));
    EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, "Software\\Kavero\\7321\\Preference", "scanfolder"),
              2u);
    std::string text = kvtest::ReadText(userFile());
    // The second write must change the existing entry: one key and one name in their first
    // spelling, with the value 2 of the later call.
    EXPECT_NE(
        text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Kavero\\7321\\Preference]\n\"ScanFolder\"=dword:00000002"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("SCANFOLDER"), std::string::npos);
}

TEST_F(RegistryStore, ConfigFolderFallsBackToHomeWhenUnsetOrRelative) {
    const char* home = std::getenv("HOME");
    std::string saved = home ? home : "";
    // Points HOME at the test folder, so the expected path is known and the real home is left out
    // of it. The old value goes back at the end, because the environment is shared by the whole
    // process.
    setenv("HOME", dir_.c_str(), 1);
    // nullptr means the variable is unset. The XDG rules accept absolute paths only, so all three
    // cases must end in .config under HOME. The cast gives the list one element type, which a bare
    // nullptr beside string literals would not.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/dir", ""}) {
        if (xdg == nullptr) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", xdg, 1);
        }
        EXPECT_EQ(reg::FilePath(RegistryRoot::CurrentUser), dir_ / ".config" / "Kavero" / "user.reg");
    }
    setenv("HOME", saved.c_str(), 1);
}

TEST_F(RegistryStore, MachineFileIsReadOnlyToTheProgram) {
    const std::string machine =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavero\\7321]\n\"HomePath\"=\"/opt/kavero\"\n";
    WriteFile(dir_ / "machine.reg", machine);
    EXPECT_EQ(reg::GetString(RegistryRoot::LocalMachine, "SOFTWARE\\Kavero\\7321", "homepath"),
              "/opt/kavero");
    EXPECT_FALSE(reg::SetString(RegistryRoot::LocalMachine, "SOFTWARE\\Kavero\\7321", "HomePath", "/tmp"));
    // The whole text is compared, so even a refused write that only reformatted the file would
    // fail here.
    EXPECT_EQ(kvtest::ReadText(dir_ / "machine.reg"), machine);
    EXPECT_FALSE(reg::GetString(RegistryRoot::CurrentUser, "SOFTWARE\\Kavero\\7321", "HomePath"))
        << "the roots are separate files";

    reg::SetMachineFilePath({});
    EXPECT_EQ(reg::FilePath(RegistryRoot::LocalMachine).filename(), "machine.reg");
    // /proc/self/exe links to the running program, so the default machine file is expected in the
    // same folder as the test binary.
    EXPECT_EQ(reg::FilePath(RegistryRoot::LocalMachine).parent_path(),
              fs::canonical("/proc/self/exe").parent_path());
}

TEST_F(RegistryStore, DamagedFileReadsAsEmptyAndIsKeptBeforeItIsRewritten) {
    ASSERT_TRUE(reg::SetDword(RegistryRoot::CurrentUser, kPrefs, "CM", 1));
    ASSERT_TRUE(
        reg::SetString(RegistryRoot::CurrentUser, kPrefs, "CMProfile", "/usr/share/color/icc/sRGB.icc"));
    std::string good = kvtest::ReadText(userFile());
    // The good text ends in sRGB.icc, a quote and two line feeds. Cutting ten characters leaves
    // the last string as /usr/share/color/icc/s with no closing quote, while the CM line before it
    // is still whole. The second sample needs its explicit length of 8, because it ends in a zero
    // byte that a plain C string would drop.
    const std::string damaged[] = {good.substr(0, good.size() - 10), std::string("\x7F"
                                                                                 "ELF\x02\x01\x01\x00",
                                                                                 8)};

    for (const std::string& bytes : damaged) {
        // Frees the name for this round. With an old .bad still there, the copy would go to
        // .bad.1, as the end of this test shows.
        fs::remove(userFile().string() + ".bad");
        WriteFile(userFile(), bytes);
        // CM is intact in the cut file and still reads as its default: one damaged line makes the
        // whole file count as empty.
        EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, kPrefs, "CM", 5), 5u);
        EXPECT_FALSE(reg::GetString(RegistryRoot::CurrentUser, kPrefs, "CMProfile"));
        EXPECT_EQ(kvtest::ReadText(userFile()), bytes) << "reading never touches the file";

        ASSERT_TRUE(reg::SetDword(RegistryRoot::CurrentUser, kPrefs, "UseICCProfile", 1));
        EXPECT_EQ(kvtest::ReadText(userFile().string() + ".bad"), bytes);
        EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, kPrefs, "UseICCProfile"), 1u);
        // The write starts from an empty store, so the values of the damaged file live on only in
        // the .bad copy.
        EXPECT_FALSE(reg::GetDword(RegistryRoot::CurrentUser, kPrefs, "CM"));
    }

    // A later damaged file never replaces the copy of an earlier one.
    WriteFile(userFile(), "junk");
    ASSERT_TRUE(reg::SetDword(RegistryRoot::CurrentUser, kPrefs, "CM", 3));
    EXPECT_EQ(kvtest::ReadText(userFile().string() + ".bad"), damaged[1]);
    EXPECT_EQ(kvtest::ReadText(userFile().string() + ".bad.1"), "junk");
}

TEST_F(RegistryStore, UnreadableFileIsNeverReplaced) {
    // A folder where the file should be: reads fail (even for root, unlike a permission bit).
    fs::create_directories(userFile() / "inside");
    EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, kPrefs, "CM", 9), 9u);
    // Damaged text can be set aside and replaced, but contents that cannot be read cannot be saved
    // first, so the write has to fail.
    EXPECT_FALSE(reg::SetDword(RegistryRoot::CurrentUser, kPrefs, "CM", 1));
    EXPECT_TRUE(fs::is_directory(userFile() / "inside"));
}

TEST_F(RegistryStore, WritingThroughASymbolicLinkKeepsTheLink) {
    fs::path real = dir_ / "elsewhere" / "settings.reg";
    WriteFile(real, "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"old\"=dword:00000001\n");
    // WriteFile made only the folder of the real file; the link needs the configuration folder to
    // exist.
    fs::create_directories(userFile().parent_path());
    fs::create_symlink(real, userFile());
    ASSERT_TRUE(reg::SetDword(RegistryRoot::CurrentUser, "K", "new", 2));
    // Renaming a new file over user.reg would turn the link into a plain file and leave the linked
    // settings out of date.
    EXPECT_TRUE(fs::is_symlink(userFile()));
    EXPECT_NE(kvtest::ReadText(real).find("\"new\"=dword:00000002"), std::string::npos);
    EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, "K", "old"), 1u);
}

TEST_F(RegistryStore, ConcurrentWritersFromTwoProcessesLoseNothing) {
    constexpr int kWrites = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                std::string name = "P" + std::to_string(c) + "_" + std::to_string(i);
                // The call stands before && ok, so a failed write does not make the later ones be
                // skipped.
                ok = reg::SetDword(RegistryRoot::CurrentUser, kPrefs, name, static_cast<uint32_t>(i)) && ok;
                // Each process also rewrites one value the other one writes too.
                ok = reg::SetString(RegistryRoot::CurrentUser, kPrefs, "Shared", name) && ok;
            }
            // A failed expectation in the child would not reach the parent, so the exit status
            // carries the result. _exit also keeps the child from running the rest of the test
            // program and flushing output buffers it copied from the parent.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kWrites; ++i) {
            std::string name = "P" + std::to_string(c) + "_" + std::to_string(i);
            EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, kPrefs, name), static_cast<uint32_t>(i))
                << name;
        }
    }
    auto shared = reg::GetString(RegistryRoot::CurrentUser, kPrefs, "Shared");
    ASSERT_TRUE(shared);
    // Each process writes its names in rising order and kWrites is 40, so whichever write came
    // last must be number 39 of one of them.
    EXPECT_TRUE(*shared == "P0_39" || *shared == "P1_39") << *shared;
    // Any other name is a leftover, such as a temporary file, or a .bad copy, which would mean
    // that one writer saw the half-written file of the other.
    for (const auto& entry : fs::directory_iterator(userFile().parent_path())) {
        EXPECT_TRUE(entry.path().filename() == "user.reg" || entry.path().filename() == "user.reg.lock")
            << "left behind: " << entry.path();
    }
}

// Threads need a test of their own: POSIX record locks, for one, belong to the process and would
// not keep its threads apart. All 60 names differ, so a value that is missing afterwards was
// overwritten by a writer holding older contents.
TEST_F(RegistryStore, ConcurrentWritersFromThreadsLoseNothing) {
    constexpr int kThreads = 4, kWrites = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads are already
        // running.
        threads.emplace_back([t] {
            for (int i = 0; i < kWrites; ++i) {
                reg::SetDword(RegistryRoot::CurrentUser, kPrefs,
                              "T" + std::to_string(t) + "_" + std::to_string(i), static_cast<uint32_t>(i));
            }
        });
    }
    for (auto& th : threads) {
        // Every thread must be finished before the values are read back, and destroying a thread
        // that was not joined would end the program.
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(reg::GetDword(RegistryRoot::CurrentUser, kPrefs,
                                    "T" + std::to_string(t) + "_" + std::to_string(i)),
                      static_cast<uint32_t>(i));
        }
    }
}
