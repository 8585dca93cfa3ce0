#include <gtest/gtest.h>

#include "metadata/icc_profile.h"
#include "platform/archive.h"
#include "tests/support/exif_test_util.h"

using namespace kvtest;

namespace {

TEST(IccProfile, ArchiveForm) {
    const std::vector<uint8_t> bytes = MakeIccProfile(300);
    CIccProfile p;
    p.SetData(bytes.data(), bytes.size());
    kv::Archive out;
    p.Store(out);
    CIccProfile().Store(out);  // empty: the length 0 alone
    out.writeInt32(0x00A00000);
    out.writeInt32(-5);
    out.writeUInt32(0xDEADBEEF);
    ASSERT_EQ(out.data().size(), 4 + 300 + 4 + 4 + 4 + 4);

    kv::Archive in(out.data());
    CIccProfile a;
    a.Load(in);
    EXPECT_EQ(a.Bytes(), bytes);
    a.Load(in);
    EXPECT_FALSE(a.IsValid());
    // Out-of-range lengths leave the profile empty and consume only the length.
    a.SetData(bytes.data(), 10);
    a.Load(in);
    EXPECT_FALSE(a.IsValid());
    a.Load(in);
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(in.readUInt32(), 0xDEADBEEF);

    // A length the stream does not hold fails as the archive does.
    kv::Archive shortOut;
    shortOut.writeInt32(1000);
    shortOut.writeBytes(bytes.data(), 10);
    kv::Archive shortIn(shortOut.data());
    EXPECT_THROW(a.Load(shortIn), kv::ArchiveError);

    CIccProfile copy;
    copy.Assign(p);
    p.Clear();
    EXPECT_EQ(copy.Bytes(), bytes);
    copy.Assign(p);
    EXPECT_FALSE(copy.IsValid());
}

TEST(IccProfile, FromImageFile) {
    const std::string dir = ScratchDir("icc_profile");
    const std::vector<uint8_t> profile = MakeIccProfile(70000);
    // Two APP2 chunks, joined in file order.
    std::vector<uint8_t> app2s = {0xFF, 0xD8};
    const size_t half = 40000;
    for (int chunk = 0; chunk < 2; ++chunk) {
        const size_t from = chunk ? half : 0;
        const size_t to = chunk ? profile.size() : half;
        const size_t len = 2 + 14 + (to - from);
        app2s.insert(app2s.end(), {0xFF, 0xE2, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
        for (char c : std::string("ICC_PROFILE\0", 12)) {
            app2s.push_back(static_cast<uint8_t>(c));
        }
        app2s.push_back(static_cast<uint8_t>(chunk + 1));
        app2s.push_back(2);
        app2s.insert(app2s.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                     profile.begin() + static_cast<std::ptrdiff_t>(to));
    }
    app2s.insert(app2s.end(), {0xFF, 0xD9});
    const std::vector<uint8_t> jpeg =
        WrapInJpeg(MakeTiff(false, {{33434, kExifRational, 1, {1, 0, 0, 0, 2, 0, 0, 0}}}), app2s);
    WriteFile(dir + "/a.JPG", jpeg);
    WriteFile(dir + "/a.vrw", jpeg);
    WriteFile(dir + "/a.bmp", jpeg);
    TiffWriter t(true);
    t.AddIfd({{kTagIccProfile, kExifUndefined, 300, MakeIccProfile(300)}});
    WriteFile(dir + "/b.tif", t.Bytes());

    CIccProfile p;
    ASSERT_TRUE(p.FromImageFile(dir + "/a.JPG"));
    EXPECT_EQ(p.Bytes(), profile);
    // Other kinds are not read, and the profile stays as it was.
    EXPECT_FALSE(p.FromImageFile(dir + "/a.vrw"));
    EXPECT_FALSE(p.FromImageFile(dir + "/a.bmp"));
    EXPECT_FALSE(p.FromImageFile(dir + "/missing.jpg"));
    EXPECT_EQ(p.Bytes(), profile);
    // A TIFF without an Exif IFD still gives its profile.
    ASSERT_TRUE(p.FromImageFile(dir + "/b.tif"));
    EXPECT_EQ(p.Bytes(), MakeIccProfile(300));

    MemByteStream out;
    EXPECT_EQ(p.WriteTo(out), 300);
    EXPECT_EQ(out.Data(), MakeIccProfile(300));
    EXPECT_EQ(CIccProfile().WriteTo(out), 0);
}

// Only an APP2 segment that starts with the profile's signature is a profile chunk: one that names
// it further in (application data of a vendor) adds nothing to the profile.
TEST(IccProfile, OnlySegmentsStartingWithTheSignatureAreChunks) {
    const std::string dir = ScratchDir("icc_profile_signature");
    const auto app2 = [](const std::string& head, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> s = {0xFF, 0xE2, static_cast<uint8_t>((2 + head.size() + body.size()) >> 8),
                                  static_cast<uint8_t>(2 + head.size() + body.size())};
        s.insert(s.end(), head.begin(), head.end());
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    const std::vector<uint8_t> profile = MakeIccProfile(300);
    std::vector<uint8_t> segments = {0xFF, 0xD8};
    for (const auto& s : {app2(std::string("VENDOR\0ICC_PROFILE\0\1\1", 21), {1, 2, 3, 4, 5, 6}),
                          app2(std::string("ICC_PROFILE\0\1\1", 14), profile)}) {
        segments.insert(segments.end(), s.begin(), s.end());
    }
    segments.insert(segments.end(), {0xFF, 0xD9});
    WriteFile(dir + "/vendor.jpg",
              WrapInJpeg(MakeTiff(false, {{33434, kExifRational, 1, {1, 0, 0, 0, 2, 0, 0, 0}}}), segments));
    CIccProfile p;
    ASSERT_TRUE(p.FromImageFile(dir + "/vendor.jpg"));
    EXPECT_EQ(p.Bytes(), profile);
}

}  // namespace
