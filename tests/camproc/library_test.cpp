/*
 * Checks the built shared library from outside, as a program loading it would see it. The first
 * test opens it with dlopen and compares each ordinal entry with the symbol dlsym finds under the
 * entry's name, then makes one call through the table. The second does not load the library but
 * reads its dynamic symbols through nm.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "camproc/dscproc2.h"

namespace {

const char kLibraryPath[] = KAVERO_STAGE_DIR "/libdscproc2.so";

// unique_ptr cannot delete a void pointer by itself. It skips the deleter for null, so a failed
// dlopen does not reach dlclose.
struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

// The program finds each function through its number; the number must lead to the function
// exported under the same name.
TEST(DscLibrary, OrdinalsNameTheExportedFunctions) {
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. The handle must
    // outlive the function pointers obtained from it.
    std::unique_ptr<void, LibraryCloser> library(dlopen(kLibraryPath, RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(library, nullptr) << dlerror();
    auto find = reinterpret_cast<decltype(&DSCFindOrdinal)>(dlsym(library.get(), "DSCFindOrdinal"));
    ASSERT_NE(find, nullptr);

    const std::set<std::pair<int, std::string>> required = {
        {2, "DSCFilterExec"},
        {4, "DSCVRWImagingExec"},
        {5, "DSCVRWInit"},
        {6, "DSCVRWEnd"},
        {7, "DSCVRWPreviewExec"},
        {8, "DSCVRWSaveFile"},
        {14, "DSCGetWBValue"},
        {15, "DSCSetCustomWBValue"},
        {16, "DSCGetVRWInfo"},
        {19, "DSCVRWGetPixelFromPreview"},
        {12, "DSCExifRationalToChar"},
        {13, "DSCExifShortToChar"},
        {20, "DSCExifLongToChar"},
        {1, "DSCColorMatchingExec"},
        {3, "DSCProcInit"},
        {9, "DSCProcEnd"},
        {10, "DSCGetProfileSize"},
        {11, "DSCGetProfileData"},
        {17, "DSCDisplayColorMatchingExec"},
        {18, "DSCPrinterColorMatchingExec"},
        {21, "DSCGetOSDefaultDisplayProfile"},
        {22, "DSCGetICCProfileDescription"},
    };
    std::set<std::pair<int, std::string>> found;
    // Probes below and above the listed numbers 1 to 22. Entries beyond the required set are
    // accepted if their number, name and address agree.
    for (int32_t ordinal = -1; ordinal <= 64; ++ordinal) {
        const DscOrdinalEntry* entry = find(ordinal);
        if (entry == nullptr) {
            continue;
        }
        EXPECT_EQ(entry->ordinal, ordinal);
        ASSERT_NE(entry->name, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(entry->address), dlsym(library.get(), entry->name)) << entry->name;
        found.emplace(ordinal, entry->name);
    }
    for (const auto& r : required) {
        EXPECT_TRUE(found.count(r)) << r.first << " " << r.second;
    }

    // A call through the table reaches the function.
    auto shortToChar = reinterpret_cast<decltype(&DSCExifShortToChar)>(find(13)->address);
    char out[DSC_EXIF_TEXT_MAX];
    ASSERT_EQ(shortToChar(100, out, sizeof out, DSC_EXIF_ISO_SPEED_RATINGS, "", DSC_LANG_FRENCH), DSC_OK);
    EXPECT_STREQ(out, "100 ISO");
}

// Nothing but the DSC functions is visible to the program, so the library's insides cannot
// clash with the program's own symbols.
TEST(DscLibrary, ExportsOnlyItsInterface) {
    const std::string command = std::string("nm -D --defined-only '") + kLibraryPath + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    char line[512];
    int exported = 0;
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        char type = 0;
        char name[400] = {};
        // For "0000000000001139 T DSCProcInit" this skips the address and reads 'T' and the name;
        // 399 leaves room for the NUL. Absolute symbols, type 'A', are not functions and are
        // passed over.
        if (std::sscanf(line, "%*s %c %399s", &type, name) != 2 || type == 'A') {
            continue;
        }
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(std::string(name).rfind("DSC", 0), 0u) << "exported: " << name;
        ++exported;
    }
    // Catches an nm that failed or printed nothing, which would otherwise pass.
    EXPECT_GE(exported, 5);
}

}  // namespace
