// Opening raw files, the temporary mosaics and saving copies with new settings.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <set>

#include "camproc/vrw_raw_file.h"
#include "raw_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

using rawtest::RawTest;

// One row of the damaged-file table. `options` changes the generator's settings before the file is
// built, and `bytes` patches the finished bytes afterwards, so a case can damage either the
// structure or single bytes. The two codes are kept apart because a file can pass the head-only
// read and still fail the full open.
struct OpenCase {
    const char* name;
    std::function<void(vrwgen::Options&)> options;
    std::function<void(std::vector<uint8_t>&)> bytes;
    DscErrorCode infoCode;
    DscErrorCode initCode;
};

// Overwrites four bytes with v, highest byte first: v = 20 at offset 4 stores 00 00 00 14. It
// doesn't grow or check the vector, so at + 4 must not exceed its size.
void Be32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

// Each case is one generated file; DSCGetVRWInfo reads only the head, DSCVRWInit the whole file.
TEST_F(RawTest, OpeningResultsOfDamagedFiles) {
    // A generic lambda, so the same no-op fits both the options slot and the bytes slot of a row.
    auto none = [](auto&) {};
    const OpenCase cases[] = {
        {"good", none, none, DSC_OK, DSC_OK},
        {"wrong magic", [](auto& o) { o.magic = std::string("\0VRI", 4); }, none, DSC_ERR_NOT_VRW,
         DSC_ERR_NOT_VRW},
        {"too short for a magic", none, [](auto& b) { b.resize(3); }, DSC_ERR_NOT_VRW, DSC_ERR_NOT_VRW},
        {"first block not PRD", [](auto& o) { o.firstBlockPrd = false; }, none, DSC_ERR_BAD_ARGUMENT,
         DSC_ERR_BAD_ARGUMENT},
        {"header length wraps", none, [](auto& b) { Be32At(b, 4, 0xFFFFFFFFu); }, DSC_ERR_BAD_ARGUMENT,
         DSC_ERR_BAD_ARGUMENT},
        {"header length too small for PRD", none, [](auto& b) { Be32At(b, 4, 20); }, DSC_ERR_BAD_ARGUMENT,
         DSC_ERR_BAD_ARGUMENT},
        {"PRD past the header", none, [](auto& b) { Be32At(b, 12, 0x7FFFFFF0u); }, DSC_ERR_BAD_ARGUMENT,
         DSC_ERR_BAD_ARGUMENT},
        {"PRD too short", none, [](auto& b) { Be32At(b, 12, 10); }, DSC_ERR_BAD_ARGUMENT,
         DSC_ERR_BAD_ARGUMENT},
        {"block after PRD past the header", none, [](auto& b) { Be32At(b, 16 + 24 + 4, 0xFFFFFFF8u); },
         DSC_ERR_BAD_ARGUMENT, DSC_ERR_BAD_ARGUMENT},
        {"WBG scale code 4",
         [](auto& o) {
             // Only the second of the four scale codes is out of range, so a check that looked at
             // the first entry alone would let this file through.
             o.wbgScale = {2, 4, 2, 2};
         },
         none, DSC_ERR_BAD_ARGUMENT, DSC_ERR_BAD_ARGUMENT},
        {"RIF too short",
         [](auto& o) {
             // The generator's own RIF block is switched off so that the short one is the only one
             // found. With 56 bytes its last index is 55, just before byte 56, from which
             // SettingsFromTheFile expects the colour filter.
             o.rif = false;
             o.extraBlocks = {{"RIF", std::vector<uint8_t>(56)}};
         },
         none, DSC_ERR_BAD_ARGUMENT, DSC_ERR_BAD_ARGUMENT},
        {"sensor larger than the file", none, [](auto& b) { b.resize(b.size() - 1); }, DSC_OK,
         DSC_ERR_BAD_ARGUMENT},
        {"unknown block tags are skipped",
         [](auto& o) {
             o.extraBlocks = {{"ABC", {1, 2, 3}}};
         },
         none, DSC_OK, DSC_OK},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        vrwgen::Options o;
        c.options(o);
        std::vector<uint8_t> bytes = vrwgen::Build(o);
        // The patch has to come after Build, since its offsets refer to the finished layout.
        c.bytes(bytes);
        const std::string path = Path("case.vrw");
        vrwgen::Write(path, bytes);
        VrwDevelopSettings s{};
        VrwInfo info{};
        EXPECT_EQ(DSCGetVRWInfo(path.c_str(), &s, &info), c.infoCode);
        EXPECT_EQ(DSCVRWInit(path.c_str(), &s, &info, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0), c.initCode);
        // Runs after failed opens as well, so that no case starts with state left by the one
        // before.
        DSCVRWEnd();
    }
    VrwDevelopSettings s{};
    VrwInfo info{};
    EXPECT_EQ(DSCGetVRWInfo(Path("missing.vrw").c_str(), &s, &info), DSC_ERR_OPEN_FAILED);
    EXPECT_EQ(DSCVRWInit(Path("missing.vrw").c_str(), &s, &info, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0),
              DSC_ERR_OPEN_FAILED);
}

// Runs each model code through the head-only read and then the full open, which must agree on
// model and width. The code ZZ99 stands for a camera that isn't in the table and comes out as
// model 255.
TEST_F(RawTest, ModelAndImageSize) {
    // Sensor 32 x 24, image 20 x 12: models 0, 2, 6 and 7 report the developed size (the sensor
    // less 8 each way), the others the image size.
    const struct {
        const char* code;
        int32_t model;
        uint16_t width, height;
    } cases[] = {
        {"KC01", 0, 24, 16}, {"KC03", 2, 24, 16}, {"KC07", 6, 24, 16},
        {"KC08", 7, 24, 16}, {"KR09", 9, 20, 12}, {"ZZ99", 255, 20, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        vrwgen::Options o;
        o.modelCode = c.code;
        o.imageWidth = 20;
        o.imageHeight = 12;
        const std::string path = WriteFile("model.vrw", o);
        VrwDevelopSettings s{};
        VrwInfo info{};
        ASSERT_EQ(DSCGetVRWInfo(path.c_str(), &s, &info), DSC_OK);
        EXPECT_EQ(s.model, c.model);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.sampleType, DSC_SAMPLE_16);
        // The head alone fills nothing else.
        EXPECT_EQ(s.saturation, 0);
        // Zero here means the field was not touched: the full open in SettingsFromTheFile fills in
        // 5500 from the same kind of file.
        EXPECT_EQ(s.colorTemperature, 0);
        // Opening gives the same.
        VrwDevelopSettings opened;
        VrwInfo openedInfo;
        ASSERT_EQ(Open(o, opened, openedInfo), DSC_OK);
        EXPECT_EQ(opened.model, c.model);
        EXPECT_EQ(openedInfo.width, c.width);
    }
}

// Puts raw bytes into the settings block and checks what opening makes of them. Saturation and
// contrast are limited by model: 7 and -9 become 3 and -3 for ZZ99 but 5 and -5 for KR09. The
// white balance byte splits into a mode in the low four bits and a fine step in the high four bits
// less 8, so 0x5A gives mode 10 and fine 5 - 8 = -3. An ISO letter that isn't known, such as 'x',
// falls back to 100.
TEST_F(RawTest, SettingsFromTheFile) {
    struct Case {
        const char* code;
        int8_t saturation, contrast;  // in the file
        uint8_t wb, iso, colorMode;
        int8_t wantSaturation, wantContrast;
        uint8_t wantMode;
        int8_t wantFine;
        int32_t wantIso;
        uint8_t wantColorMode;
        bool wantOffset;
    } cases[] = {
        {"ZZ99", 7, -9, 0x5A, '8', 0, 3, -3, 10, -3, 200, 0, false},
        {"KR09", 7, -9, 0x80, 'x', 2, 5, -5, 0, 0, 100, 0, true},
        {"KC01", -2, 2, 0xF0, 'H', 3, -2, 2, 0, 7, 800, 1, false},
        {"KC07", 1, 0, 0x00, '0', 1, 1, 0, 0, -8, 100, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        vrwgen::Options o;
        o.modelCode = c.code;
        o.rifBytes[1] = static_cast<uint8_t>(c.saturation);
        o.rifBytes[2] = static_cast<uint8_t>(c.contrast);
        o.rifBytes[3] = 1;
        o.rifBytes[4] = c.wb;
        o.rifBytes[5] = 3;
        o.rifBytes[6] = c.iso;
        // The high four bits are set on purpose: they must not leak into the colour mode. The
        // result can still differ from the stored number, as 2 reads back as 0 and 3 as 1.
        o.rifBytes[7] = static_cast<uint8_t>(0xF0 | c.colorMode);
        // The byte is signed, so -2 is stored as 0xFE and must come back as -2, not 254.
        o.rifBytes[56] = static_cast<uint8_t>(-2);
        VrwDevelopSettings s;
        VrwInfo info;
        ASSERT_EQ(Open(o, s, info), DSC_OK);
        EXPECT_EQ(s.saturation, c.wantSaturation);
        EXPECT_EQ(s.contrast, c.wantContrast);
        EXPECT_EQ(s.sharpness, 1);
        EXPECT_EQ(s.cameraWbMode, c.wantMode);
        EXPECT_EQ(s.cameraWbFine, c.wantFine);
        EXPECT_EQ(s.subjectProgram, 3);
        EXPECT_EQ(s.colorMode, c.wantColorMode);
        // The camera's choice goes to cameraWbMode and cameraWbFine, while this field, the user's
        // choice for development, starts at 0 whatever the file says.
        EXPECT_EQ(s.whiteBalance, 0);
        EXPECT_EQ(s.calibration1[11], 1000 + 16 * 11);
        // The colour filter is dropped for models 0 and 2 and for black and white.
        EXPECT_EQ(s.colorFilter, (s.model == 0 || s.model == 2 || s.colorMode == 1) ? 0 : -2);
        // Temperature and tint are not setting bytes of the file; opening works them out, and the
        // result is the same for all four cameras here.
        EXPECT_EQ(s.colorTemperature, 5500);
        EXPECT_EQ(s.tint, 4);
        EXPECT_EQ(s.customWhiteBalance, 0);
        EXPECT_EQ(s.exposureCompensation, 0);
        EXPECT_EQ(dsc::Raw().header.iso, c.wantIso);
        EXPECT_EQ(dsc::Raw().header.saturationOffset, c.wantOffset);
    }
}

// Fills a mosaic with 12-bit values that step by 37 and wrap at 4096. Because 37 is odd, no value
// repeats within 4096 samples, nor within 1024 once cut to 10 bits. The 40 x 24 mosaic has 960
// samples, so each one is unique at every depth tested and a misplaced sample shows up.
std::vector<uint16_t> Ramp(int width, int height) {
    std::vector<uint16_t> m(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < m.size(); ++i) {
        m[i] = static_cast<uint16_t>((i * 37) % 4096);
    }
    return m;
}

// Joins byte pairs with the low byte first, the order that the records announce as 0x4949. An odd
// last byte would be dropped by the division.
std::vector<uint16_t> ReadSamples(const std::string& path) {
    const std::vector<uint8_t> b = kvtest::ReadFile(path);
    std::vector<uint16_t> out(b.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
    }
    return out;
}

// Every storage layout unpacks to the same mosaic; the files and records have the sizes the
// development reads back.
TEST_F(RawTest, TemporaryMosaicsInEveryLayout) {
    // Both sides are multiples of 8, so the reduced mosaic of 10 x 6 samples comes from whole 8 x
    // 8 blocks.
    const int w = 40, h = 24;
    const std::vector<uint16_t> mosaic = Ramp(w, h);
    for (const auto& [storage, bits] : {std::pair{'L', 12}, {'L', 10}, {'L', 14}, {'R', 12}, {'Y', 12}}) {
        SCOPED_TRACE(std::string(1, storage) + std::to_string(bits));
        vrwgen::Options o;
        o.sensorWidth = w;
        o.sensorHeight = h;
        o.storage = storage;
        o.pixelBits = static_cast<uint8_t>(bits);
        o.mosaic = mosaic;
        // Samples must fit the depth being packed, or the comparison below would fail on lost high
        // bits. At 10 bits this takes them modulo 1024; at 12 and 14 bits it changes nothing,
        // since Ramp stays below 4096.
        for (uint16_t& v : o.mosaic) {
            v = static_cast<uint16_t>(v % (1 << bits));
        }
        VrwDevelopSettings s;
        VrwInfo info;
        ASSERT_EQ(Open(o, s, info), DSC_OK);
        // File names are appended directly, so the folder string has to end in a separator.
        const std::string tmp = TempFolder();
        EXPECT_EQ(ReadSamples(tmp + "fbayer_tmp.tmp"), o.mosaic);
        const std::vector<uint16_t> small = ReadSamples(tmp + "sbayer_tmp.tmp");
        ASSERT_EQ(small.size(), size_t{(w / 4) * (h / 4)});
        // Output cell (i, j) is the cell at row 8 i, column 8 j.
        for (int i = 0; i < h / 4; ++i) {
            for (int j = 0; j < w / 4; ++j) {
                // Each 8 x 8 block gives its top left 2 x 2 cell, which keeps the colour pattern
                // intact. For i = 3, j = 2: y = 1 * 8 + 1 = 9 and x = 1 * 8 + 0 = 8. Taking every
                // fourth sample instead would pick just one colour.
                const int y = (i / 2) * 8 + i % 2, x = (j / 2) * 8 + j % 2;
                EXPECT_EQ(small[i * (w / 4) + j], o.mosaic[y * w + x]) << i << "," << j;
            }
        }
        for (const char* name : {"~fbayer_tmp.tmp", "~sbayer_tmp.tmp"}) {
            EXPECT_EQ(std::filesystem::file_size(tmp + name), 284u);
        }
        VrwImageRecord full{}, reduced{};
        // The record is asked for by the mosaic's name; the file that holds it has the same name
        // with a leading "~".
        ASSERT_EQ(dsc::ReadMosaicRecord(tmp, "fbayer_tmp.tmp", full), DSC_OK);
        ASSERT_EQ(dsc::ReadMosaicRecord(tmp, "sbayer_tmp.tmp", reduced), DSC_OK);
        EXPECT_EQ(full.image.width, w);
        EXPECT_EQ(full.image.height, h);
        EXPECT_EQ(full.image.byteOrder, 0x4949);
        EXPECT_EQ(full.image.sampleType, bits == 10 ? 1 : bits == 12 ? 2 : 3);
        // The stride counts bytes, and a sample takes two bytes at every depth once unpacked, so
        // 40 samples give 80 even for 10-bit files.
        EXPECT_EQ(full.image.stride, w * 2);
        EXPECT_EQ(reduced.image.width, w / 4);
        EXPECT_EQ(reduced.image.height, h / 4);
        EXPECT_EQ(std::string(full.path), tmp + "fbayer_tmp.tmp");
        // Ending removes the mosaics and their records.
        DSCVRWEnd();
        for (const char* name : {"fbayer_tmp.tmp", "~fbayer_tmp.tmp", "sbayer_tmp.tmp", "~sbayer_tmp.tmp"}) {
            EXPECT_FALSE(std::filesystem::exists(tmp + name)) << name;
        }
    }
}

// The answer FakeFree gives next. It lives outside the test because a plain function can't capture
// a local, and the test changes it between calls.
std::optional<uint64_t> g_free;
std::optional<uint64_t> FakeFree(const std::string&) {
    return g_free;
}

TEST_F(RawTest, FreeSpaceIsCheckedBeforeReading) {
    dsc::SetFreeSpaceQuery(&FakeFree);
    VrwDevelopSettings s{};
    VrwInfo info{};
    // The file does not exist: with too little space it is not even opened.
    g_free = 62999999;
    EXPECT_EQ(DSCVRWInit(Path("absent.vrw").c_str(), &s, &info, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0),
              DSC_ERR_DISK_FULL);
    // Exactly at the limit counts as enough, so the call gets as far as opening the file.
    g_free = 63000000;
    EXPECT_EQ(DSCVRWInit(Path("absent.vrw").c_str(), &s, &info, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0),
              DSC_ERR_OPEN_FAILED);
    g_free = 62999999;
    // Now the file is good, so the refusal can come only from the space check, and no mosaic may
    // have been started.
    const std::string path = WriteFile("ok.vrw", vrwgen::Options{});
    EXPECT_EQ(DSCVRWInit(path.c_str(), &s, &info, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0),
              DSC_ERR_DISK_FULL);
    EXPECT_EQ(s.model, 0);
    EXPECT_FALSE(std::filesystem::exists(TempFolder() + "fbayer_tmp.tmp"));
}

// Two processes developing at once keep their mosaics apart.
TEST_F(RawTest, TemporaryFolderIsPerProcessAndPrivate) {
    VrwDevelopSettings s;
    VrwInfo info;
    ASSERT_EQ(Open(vrwgen::Options{}, s, info), DSC_OK);
    struct stat st {};
    ASSERT_EQ(stat(TempFolder().c_str(), &st), 0);
    // The mask drops the file type bits that stat returns along with the permissions; only the
    // owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dsc::Raw().tempFolder, TempFolder());
}

// Runs f with writes limited to `bytes` per file; a write past the limit fails instead of
// raising SIGXFSZ.
template <typename F>
void WithFileSizeLimit(rlim_t bytes, F f) {
    // The limit and the signal handler belong to the whole process, so both are saved first and
    // put back after f. That code is skipped if f throws, so f has to return normally.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Must come before the limit is lowered: by default SIGXFSZ ends the process, while ignoring
    // it makes the write fail with an error that the library can report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered. An unprivileged process can't raise a lowered hard limit
    // again, so changing that would stop the restore below from working.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    f();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

// The full mosaic needs 256 * 64 * 2 = 32768 bytes, far over the 4096 allowed, while the reduced
// one (2048 bytes) and a record (284) would fit. The source file is written before the limit
// applies. A failed open must remove what it had begun, record included.
TEST_F(RawTest, ShortWriteOfTheMosaicsCleansUp) {
    vrwgen::Options o;
    o.sensorWidth = 256;
    o.sensorHeight = 64;
    const std::string path = WriteFile("big.vrw", o);
    VrwDevelopSettings s{};
    VrwInfo info{};
    WithFileSizeLimit(4096, [&] {
        EXPECT_EQ(DSCVRWInit(path.c_str(), &s, &info, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0),
                  DSC_ERR_DISK_FULL);
    });
    EXPECT_FALSE(std::filesystem::exists(TempFolder() + "fbayer_tmp.tmp"));
    EXPECT_FALSE(std::filesystem::exists(TempFolder() + "~fbayer_tmp.tmp"));
}

TEST_F(RawTest, SavingChangesOnlyTheSettingBytes) {
    vrwgen::Options o;
    o.rifBytes[4] = 0;  // white balance as shot, so an unchanged save writes the same byte back
    o.rifBytes[1] = 2;
    o.rifBytes[2] = static_cast<uint8_t>(-1);
    VrwDevelopSettings s;
    VrwInfo info;
    ASSERT_EQ(Open(o, s, info, "source.vrw"), DSC_OK);
    const std::vector<uint8_t> source = kvtest::ReadFile(Path("source.vrw"));

    // Settings that were not touched must give a copy equal byte for byte, which also shows that
    // saving doesn't normalise anything.
    ASSERT_EQ(DSCVRWSaveFile(Path("same.vrw").c_str(), &s), DSC_OK);
    EXPECT_EQ(kvtest::ReadFile(Path("same.vrw")), source);

    // Alters fields that are stored and fields that are not, so the byte comparison below also
    // proves that temperature and exposure compensation leave no trace in the file.
    VrwDevelopSettings changed = s;
    changed.saturation = -3;
    changed.contrast = 127;
    changed.sharpness = -1;
    changed.whiteBalance = 3;
    changed.colorTemperature = 3000;  // not stored in the file
    changed.exposureCompensation = 5;
    ASSERT_EQ(DSCVRWSaveFile(Path("changed.vrw").c_str(), &changed), DSC_OK);
    const std::vector<uint8_t> copy = kvtest::ReadFile(Path("changed.vrw"));
    ASSERT_EQ(copy.size(), source.size());
    const size_t rif = vrwgen::RifOffset(o);
    for (size_t i = 0; i < copy.size(); ++i) {
        // Skips the four neighbouring bytes that saving may write, rif + 1 to rif + 4: saturation,
        // contrast, sharpness and white balance, in that order.
        if (i < rif + 1 || i > rif + 4) {
            ASSERT_EQ(copy[i], source[i]) << "byte " << i;
        }
    }
    // Negative settings are stored in two's complement: -3 is 0xFD and, below, -1 is 0xFF. The
    // contrast of 127 is written as given, without the limiting that opening applies to some
    // models.
    EXPECT_EQ(copy[rif + 1], 0xFD);
    EXPECT_EQ(copy[rif + 2], 127);
    EXPECT_EQ(copy[rif + 3], 0xFF);
    EXPECT_EQ(copy[rif + 4], 3);

    // Saving over the source replaces it with the new copy.
    ASSERT_EQ(DSCVRWSaveFile(Path("source.vrw").c_str(), &changed), DSC_OK);
    EXPECT_EQ(kvtest::ReadFile(Path("source.vrw")), copy);
}

// Without a RIF block there is nowhere to store the changed saturation. Saving still succeeds and
// gives an exact copy instead of adding a block.
TEST_F(RawTest, SavingAFileWithoutSettingsCopiesIt) {
    vrwgen::Options o;
    o.rif = false;
    VrwDevelopSettings s;
    VrwInfo info;
    ASSERT_EQ(Open(o, s, info, "plain.vrw"), DSC_OK);
    s.saturation = 2;
    ASSERT_EQ(DSCVRWSaveFile(Path("copy.vrw").c_str(), &s), DSC_OK);
    EXPECT_EQ(kvtest::ReadFile(Path("copy.vrw")), kvtest::ReadFile(Path("plain.vrw")));
}

// Half the file size as a limit makes the copy break off midway. The source must survive
// unchanged, so its contents may be replaced only once the new copy is complete.
TEST_F(RawTest, FailedSaveOverTheSourceKeepsIt) {
    vrwgen::Options o;
    o.sensorWidth = 128;
    o.sensorHeight = 64;
    VrwDevelopSettings s;
    VrwInfo info;
    ASSERT_EQ(Open(o, s, info, "source.vrw"), DSC_OK);
    const std::string source = Path("source.vrw");
    const std::vector<uint8_t> before = kvtest::ReadFile(source);
    s.saturation = 3;
    WithFileSizeLimit(before.size() / 2,
                      [&] { EXPECT_EQ(DSCVRWSaveFile(source.c_str(), &s), DSC_ERR_SHORT_WRITE); });
    EXPECT_EQ(kvtest::ReadFile(source), before);
    // Nothing is left beside it.
    int files = 0;
    // Looks at the top level only and counts regular files; subfolders add 0. Just source.vrw may
    // remain, so a leftover partial copy would make the count 2.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        files += entry.is_regular_file();
    }
    EXPECT_EQ(files, 1);
    // A folder that cannot take the copy.
    EXPECT_EQ(DSCVRWSaveFile(Path("no/such/folder/x.vrw").c_str(), &s), DSC_ERR_OPEN_FAILED);
    // Without an open file there is nothing to save.
    DSCVRWEnd();
    // Saving copies from the file that is open, so after DSCVRWEnd the call is refused even though
    // the settings are still at hand.
    EXPECT_EQ(DSCVRWSaveFile(Path("after-end.vrw").c_str(), &s), DSC_ERR_BAD_ARGUMENT);
}

// The caller's path and profile may be gone after the call.
TEST_F(RawTest, InitKeepsCopiesOfItsArguments) {
    std::string path = WriteFile("copied.vrw", vrwgen::Options{});
    std::vector<uint8_t> profile = {1, 2, 3, 4};
    std::string dst = "/profiles/monitor.icc";
    VrwDevelopSettings s{};
    VrwInfo info{};
    ASSERT_EQ(DSCVRWInit(path.c_str(), &s, &info, 1, 1, dst.c_str(), nullptr, profile.data(),
                         static_cast<uint32_t>(profile.size()), 0, 1),
              DSC_OK);
    // Taken before the overwriting below, as the expected value and the later size check need the
    // true path.
    const std::string original = path;
    // Same-length overwrites keep the strings alive but change their contents, so a pointer kept
    // by the library would show up as a wrong value rather than depend on freed memory.
    path.assign(path.size(), 'x');
    dst.assign(dst.size(), 'y');
    profile.assign(4, 0);
    EXPECT_EQ(dsc::Raw().sourcePath, original);
    ASSERT_TRUE(dsc::Raw().profiles.dstPath.has_value());
    EXPECT_EQ(*dsc::Raw().profiles.dstPath, "/profiles/monitor.icc");
    EXPECT_EQ(dsc::Raw().profiles.srcProfile, (std::vector<uint8_t>{1, 2, 3, 4}));
    // A null path argument is kept as absent, which is distinct from an empty path.
    EXPECT_FALSE(dsc::Raw().profiles.srcPath.has_value());
    // Shows that the stored path is the one used, because the caller's string now holds only x's.
    ASSERT_EQ(DSCVRWSaveFile(Path("saved.vrw").c_str(), &s), DSC_OK);
    EXPECT_EQ(kvtest::ReadFile(Path("saved.vrw")).size(), kvtest::ReadFile(original).size());
}

}  // namespace

namespace {

// Every cut of a file and every single-byte damage to its header ends in a result code.
using rawtest::RawTest;

TEST_F(RawTest, CutAndDamagedFilesReturnCodes) {
    vrwgen::Options o;
    o.sensorWidth = 16;
    o.sensorHeight = 12;
    o.extraBlocks = {{"ABC", {9, 9}}};
    const std::vector<uint8_t> good = vrwgen::Build(o);
    // The samples are the last 16 * 12 * 2 = 384 bytes, so whatever stands before them is header.
    const size_t header = good.size() - 16 * 12 * 2;
    const std::string path = Path("cut.vrw");
    std::set<DscErrorCode> seen;
    // Writes one variant, runs both entry points on it and collects the codes. Variants that still
    // open are developed as well, since a damaged value may pass the opening checks and matter
    // only there.
    auto check = [&](const std::vector<uint8_t>& bytes) {
        vrwgen::Write(path, bytes);
        VrwDevelopSettings s{};
        VrwInfo info{};
        const DscErrorCode a = DSCGetVRWInfo(path.c_str(), &s, &info);
        const DscErrorCode b = DSCVRWInit(path.c_str(), &s, &info, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0);
        seen.insert(a);
        seen.insert(b);
        if (b == DSC_OK) {
            // Room for 8 x 8 pixels of three bytes, matching the size and the 24 bits given to the
            // buffer. The preview's result is not checked; it only has to return.
            uint8_t pixels[8 * 8 * 3];
            DscImageBuffer out{pixels, 0, 0, 8, 8, 0, 24};
            DSCVRWPreviewExec(&out, s);
        }
        DSCVRWEnd();
    };
    // Tries every length through the header and the first 8 sample bytes, where each byte can
    // change the outcome, then moves in steps of 37 to keep the run short. The complete file is
    // not among the cuts.
    for (size_t n = 0; n < good.size(); n += n < header + 8 ? 1 : 37) {
        check(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
    }
    // Starts after the four magic bytes. The three values cover zero, the largest positive signed
    // byte and all bits set, which pushes lengths and counts to their extremes.
    for (size_t i = 4; i < header; ++i) {
        for (uint8_t v : {uint8_t{0}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            std::vector<uint8_t> bytes = good;
            bytes[i] = v;
            check(bytes);
        }
    }
    // Guards against a test that passes without reaching much: each main outcome must have come up
    // at least once. Cuts shorter than the magic give DSC_ERR_NOT_VRW, and cuts within the samples
    // give DSC_ERR_BAD_ARGUMENT from the full open.
    EXPECT_TRUE(seen.count(DSC_OK));
    EXPECT_TRUE(seen.count(DSC_ERR_NOT_VRW));
    EXPECT_TRUE(seen.count(DSC_ERR_BAD_ARGUMENT));
}

}  // namespace
