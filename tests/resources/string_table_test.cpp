/*
 * Checks string lookup by numeric id, the splitting of a string into indexed parts, and the Python
 * script that turns id-and-text files into a C++ table. The lookup tests read the strings built
 * into the program, so changing one of the quoted texts means changing its expectation too. The
 * script test instead runs the generator on small files it writes itself, and judges it by exit
 * code, stderr and generated source.
 */
#include "resources/string_table.h"
#include "tests/support/output_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TEST(StringTable, TextsAreStoredExactly) {
    EXPECT_EQ(LoadResString(10), "SOFTWARE\\Kavero\\7321");
    EXPECT_EQ(LoadResString(61700), "空のドキュメントの作成に失敗しました。");
    EXPECT_EQ(LoadResString(6001), "ファイル名に次の文字は使えません。\n\\ /  : , ; * ? \" < > |");
    EXPECT_EQ(LoadResString(6274), "%s\nこのファイルは読み取り専用です");
}

TEST(StringTable, MissingStringsAreEmptyAndReportedAsMissing) {
    for (unsigned id : {0u, 6291u, 65535u, 4000000000u}) {
        EXPECT_EQ(LoadResString(id), "") << id;
        EXPECT_FALSE(kv::FindResString(id)) << id;
        EXPECT_TRUE(kv::SplitResString(id, '\n').empty()) << id;
    }
    // Without one id that is found, a lookup that failed for everything would pass the loop above.
    EXPECT_TRUE(kv::FindResString(7));
}

TEST(StringTable, PartsKeepEmptyFieldsAndRejectMissingIndexes) {
    EXPECT_EQ(kv::SplitResString(36, '\\'), (std::vector<std::string>{"SOFTWARE", "Kavero", "7321"}));
    // The empty second field must survive the split, or the fields after it would move down one
    // index.
    EXPECT_EQ(kv::SplitResString(128, '\n'),
              (std::vector<std::string>{"Kavero Notaviser", "", "Zel", "Zel Document(*.zel)", ".zel", "Zel",
                                        "Zel Document"}));
    EXPECT_EQ(kv::GetResStringPart(129, 4), ".pvn");
    EXPECT_EQ(kv::GetResStringPart(129, 0), "アノテーション");
    // An empty field that exists is returned as "", while an index past the last field throws.
    EXPECT_EQ(kv::GetResStringPart(130, 1), "");
    EXPECT_EQ(kv::GetResStringPart(36, 2, '\\'), "7321");
    EXPECT_THROW(kv::GetResStringPart(129, 7), std::invalid_argument);
    EXPECT_THROW(kv::GetResStringPart(36, 3, '\\'), std::invalid_argument);
    // A missing string splits into no parts, so even index 0 is out of range.
    EXPECT_THROW(kv::GetResStringPart(6291, 0), std::invalid_argument);
}

// The build compiles every strings/*.txt through this script; its checks are what keep two areas
// from claiming one id.
TEST(StringTableCompiler, RejectsDuplicatesAndBadLines) {
    const fs::path dir = kvtest::FreshOutputDir("string_table_compiler");
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    auto compile = [&](const std::vector<std::string>& files, std::string& messages) {
        std::string cmd = "python3 '" KAVERO_SOURCE_DIR "/resources/gen_string_table.py' --output '" +
                          (dir / "out.cpp").string() + "'";
        for (const auto& f : files) {
            cmd += " '" + f + "'";
        }
        cmd += " 2>'" + (dir / "err.txt").string() + "'";
        int status = std::system(cmd.c_str());
        std::ifstream err(dir / "err.txt");
        std::stringstream s;
        s << err.rdbuf();
        messages = s.str();
        // system() returns a wait status, not the exit code; a run ended by a signal becomes -1
        // and so never counts as success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    // "\\t" reaches the file as a backslash and a t for the script to decode, while "\t" is the
    // real tab between id and text.
    std::string a = write("a.txt", "# comment\n\n100\tone\\ttab\\nline \\\\ end\n101\t\n");
    std::string messages;
    ASSERT_EQ(compile({a}, messages), 0) << messages;
    std::ifstream out(dir / "out.cpp");
    std::stringstream generated;
    generated << out.rdbuf();
    // The length counts decoded bytes: 3 + tab + 3 + newline + 5 + backslash + 4 = 18.
    EXPECT_NE(generated.str().find("{100u, 18u, \"one\\011tab\\012line \\134 end\"}"), std::string::npos)
        << generated.str();
    EXPECT_NE(generated.str().find("{101u, 0u, \"\"}"), std::string::npos);

    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"dup_other_file.txt", "7\tx\n101\tagain\n", "string 101 is already defined at"},
        {"dup_same_file.txt", "5\tx\n5\ty\n", "string 5 is already defined at"},
        {"bad_escape.txt", "5\tC:\\Kavero\n", "unknown escape"},
        {"no_tab.txt", "5 text\n", "expected"},
        {"bad_id.txt", "70000\ttext\n", "not a string id"},
        {"not_utf8.txt", "5\t\x82\xA0\n", "not UTF-8"},
    };
    for (const Case& c : cases) {
        std::string f = write(c.name, c.text);
        std::vector<std::string> files = {f};
        // Id 101 clashes only if a.txt, which defines it, is compiled too; placed first, it makes
        // the case's own file the repeating one.
        if (std::string(c.name) == "dup_other_file.txt") {
            files.insert(files.begin(), a);
        }
        EXPECT_NE(compile(files, messages), 0) << c.name;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << ": " << messages;
        EXPECT_NE(messages.find(c.name), std::string::npos) << "the message names the file: " << messages;
    }
}
