// Malformed input: every case ends with the error result or a quiet stop, never a hang, an
// overrun or a huge allocation (run under ASan with a 10-second time-out).

#include <gtest/gtest.h>

#include "metadata/exif_tags.h"
#include "tests/support/exif_test_util.h"

using namespace kvtest;

namespace {

// Calls everything that reads the parsed data.
void Exercise(CExifTags& tags) {
    int64_t size = 0;
    int kind = 0;
    if (tags.GetThumbnailInfo(size, kind) == 0) {
        std::vector<uint8_t> buf(static_cast<size_t>(size) + 64);
        tags.ReadThumbnailJpeg(buf.data(), buf.size());
        tags.ReadThumbnailStrip(buf.data(), buf.size(), 48);
    }
    int w, h;
    tags.GetThumbnailSize(w, h);
    tags.GetMakerNotePreviewJpeg();
    tags.GetCameraQualityLoss();
    GetCameraModelText(tags);
    for (CExifEntry* e = tags.GetFirstEntry(); e; e = e->next) {
        int code;
        e->GetUserComment(code);
        int16_t a, b, c, d, f, g;
        e->GetDateTime(a, b, c, d, f, g);
        e->GetRational(e->count);
        e->GetDouble(0);
        e->GetInt(1);
    }
}

TEST(ExifReader, MalformedCorpus) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> corpus;
    {
        // IFD0's next offset points back at IFD0.
        TiffWriter t(false);
        std::vector<uint8_t> b = MakeTiffWithIfd1(t, {{kTagCompression, kExifShort, 1, t.U16({6})}});
        TiffWriter loop(false);
        const uint32_t ifd0 = loop.AddIfd({{kTagExifIfd, kExifLong, 1, loop.U32({0})}});
        loop.Patch32(loop.LastNextField(), ifd0);
        loop.SetPointer(kTagExifIfd, loop.AddIfd({{33434, kExifRational, 1, loop.U32({1, 2})}}));
        corpus.push_back({"ifd0 loop", loop.Bytes()});
        // IFD1 points at itself.
        std::vector<uint8_t> self = b;
        const uint32_t ifd1 = t.Size() - 2 - 12 - 4;
        for (int i = 0; i < 4; ++i) {
            self[self.size() - 4 + i] = static_cast<uint8_t>(ifd1 >> (8 * i));
        }
        corpus.push_back({"ifd1 loop", self});
    }
    {
        // The Exif pointer points at IFD0.
        TiffWriter t(true);
        const uint32_t ifd0 = t.AddIfd({{kTagExifIfd, kExifLong, 1, t.U32({0})}});
        t.SetPointer(kTagExifIfd, ifd0);
        corpus.push_back({"exif is ifd0", t.Bytes()});
    }
    {
        TiffWriter t(false);
        corpus.push_back(
            {"count 0x40000000", MakeTiff(false, {{33434, kExifRational, 0x40000000, t.U32({8})}})});
        corpus.push_back(
            {"ascii count 0xFFFFFFFF", MakeTiff(false, {{270, kExifAscii, 0xFFFFFFFF, t.U32({8})}})});
        // Many entries each claiming the whole file.
        std::vector<E> many;
        for (uint16_t i = 0; i < 2000; ++i) {
            many.push_back({static_cast<uint16_t>(40000 + i), kExifUndefined, 20000, t.U32({0})});
        }
        corpus.push_back({"overlapping values", MakeTiff(false, many)});
        std::vector<uint8_t> b = MakeTiff(false, {{33434, kExifRational, 1, t.U32({1, 2})}});
        b[8] = 0xFF;  // IFD0 claims 65535 entries
        b[9] = 0xFF;
        corpus.push_back({"entry count past the end", b});
        corpus.push_back({"short user comment",
                          MakeTiff(true, {{kTagUserComment, kExifUndefined, 5, {'U', 'N', 'I', 'C', 'O'}}})});
        corpus.push_back(
            {"value outside the file", MakeTiff(false, {{270, kExifAscii, 40, t.U32({0x7FFFFFF0})}})});
        corpus.push_back({"thumbnail larger than the file", [] {
                              TiffWriter w(false);
                              return MakeTiffWithIfd1(
                                  w, {{kTagCompression, kExifShort, 1, w.U16({6})},
                                      {kTagJpegIfOffset, kExifLong, 1, w.U32({8})},
                                      {kTagJpegIfLength, kExifLong, 1, w.U32({0x7FFFFFFF})}});
                          }()});
        corpus.push_back({"thumbnail offset outside", [] {
                              TiffWriter w(false);
                              return MakeTiffWithIfd1(w,
                                                      {{kTagCompression, kExifShort, 1, w.U16({1})},
                                                       {kTagPhotometric, kExifShort, 1, w.U16({2})},
                                                       {kTagImageWidth, kExifLong, 1, w.U32({0xFFFFFFFF})},
                                                       {kTagImageLength, kExifLong, 1, w.U32({0xFFFFFFFF})},
                                                       {kTagStripOffsets, kExifLong, 1, w.U32({0xFFFFFF00})},
                                                       {kTagStripByteCounts, kExifLong, 1, w.U32({16})}});
                          }()});
    }
    {
        // Maker notes shorter than their fields.
        std::vector<uint8_t> b = MakeMakerNoteTiff(false, "VRK0", 3, 128);
        corpus.push_back({"maker note ifd outside", [&] {
                              std::vector<uint8_t> c = b;
                              // The maker note's value offset moved past the end of the file.
                              const size_t field = 8 + 2 + 2 * 12 + 4 + 2 + 8;
                              c[field] = 0xF0;
                              c[field + 1] = 0xFF;
                              return c;
                          }()});
        TiffWriter t(false);
        t.AddIfd({{kTagExifIfd, kExifLong, 1, t.U32({0})}});
        const uint32_t exif = t.AddIfd({{kTagMakerNote, kExifUndefined, 12, t.U32({0})}});
        t.SetPointer(kTagExifIfd, exif);
        const uint32_t note = t.AddIfd({{0, kExifUndefined, 2, {'V', 'R'}},
                                        {1, kExifLong, 1, t.U32({3})},
                                        {128, kExifUndefined, 0, {}}});
        t.SetPointer(kTagMakerNote, note);
        corpus.push_back({"short maker-note values", t.Bytes()});
    }
    {
        // JPEG markers with lengths below 2, and a JPEG that ends inside its APP1.
        std::vector<uint8_t> tiff = MakeTiff(false, {{33434, kExifRational, 1, {1, 0, 0, 0, 2, 0, 0, 0}}});
        std::vector<uint8_t> jpeg =
            WrapInJpeg(tiff, {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x01, 0xFF, 0xE2, 0x00, 0x00});
        corpus.push_back({"app2 length 1", jpeg});
        jpeg = WrapInJpeg(tiff, {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x00});
        corpus.push_back({"app2 length 0", jpeg});
        jpeg = WrapInJpeg(tiff, {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x10, 'I', 'C', 'C', '_',
                                 'P',  'R',  'O',  'F',  'I',  'L',  'E', 0,   1,   1});
        corpus.push_back({"icc chunk header only, cut short", jpeg});
        corpus.push_back({"jpeg soi only", {0xFF, 0xD8}});
        corpus.push_back({"empty", {}});
    }
    {
        std::vector<uint8_t> vrw = MakeVrw("VRM", {}, false);
        vrw[20] = 0xFF;  // a block length near 4 GiB
        corpus.push_back({"vrw huge block", vrw});
    }

    for (const auto& [name, bytes] : corpus) {
        SCOPED_TRACE(name);
        for (int32_t kind : {kExifKindJpeg, kExifKindTiff, kExifKindVrw}) {
            Parsed p(bytes, kind);
            Exercise(p.tags);
        }
    }
    // The cases with a definite answer.
    auto result = [&](const std::string& name, int32_t kind) {
        for (const auto& [n, b] : corpus) {
            if (n == name) {
                return Parsed(b, kind).result;
            }
        }
        return int16_t{99};
    };
    for (const char* name : {"ifd0 loop", "ifd1 loop", "exif is ifd0", "count 0x40000000",
                             "ascii count 0xFFFFFFFF", "overlapping values", "entry count past the end"}) {
        EXPECT_EQ(result(name, kExifKindTiff), -1) << name;
    }
    EXPECT_EQ(result("short user comment", kExifKindTiff), 0);
    EXPECT_EQ(result("value outside the file", kExifKindTiff), 0);
    {
        int64_t size;
        int kind;
        for (const auto& [n, b] : corpus) {
            if (n == "thumbnail larger than the file") {
                Parsed p(b, kExifKindTiff);
                EXPECT_EQ(p.tags.GetThumbnailInfo(size, kind), -1);
            }
        }
    }
}

// Every prefix and many damaged copies of well-formed files with all the directories, a maker
// note, a thumbnail and an ICC chunk.
TEST(ExifReader, TruncatedAndDamagedFiles) {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> good;
    for (bool big : {false, true}) {
        good.push_back({kExifKindTiff, MakeMakerNoteTiff(big, "VRK0", 3, 128)});
        TiffWriter t(big);
        const uint32_t thumb = t.AddBytes({0xFF, 0xD8, 0xFF, 0xD9});
        std::vector<uint8_t> tiff = MakeTiffWithIfd1(t, {{kTagCompression, kExifShort, 1, t.U16({6})},
                                                         {kTagJpegIfOffset, kExifLong, 1, t.U32({thumb})},
                                                         {kTagJpegIfLength, kExifLong, 1, t.U32({4})}});
        std::vector<uint8_t> app2 = {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x16};
        for (char c : std::string("ICC_PROFILE\0\1\1abcdef", 20)) {
            app2.push_back(static_cast<uint8_t>(c));
        }
        app2.insert(app2.end(), {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9});
        good.push_back({kExifKindJpeg, WrapInJpeg(tiff, app2)});
        good.push_back({kExifKindVrw, MakeVrw("VRM", tiff, true)});
    }
    for (const auto& [kind, bytes] : good) {
        ASSERT_EQ(Parsed(bytes, kind).result, 0);
        for (size_t n = 0; n < bytes.size(); ++n) {
            Parsed p(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)),
                     kind);
            Exercise(p.tags);
        }
        uint32_t seed = 12345;
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bad = bytes;
            for (int k = 0; k < 3; ++k) {
                seed = seed * 1103515245u + 12345u;
                bad[(seed >> 8) % bad.size()] = static_cast<uint8_t>(seed >> 3);
            }
            Parsed p(bad, kind);
            Exercise(p.tags);
        }
    }
}

// Exif blocks built for exports from a parsed structure, in both forms: they read the maker note's
// layout from bytes nobody checked.
void ExportBlocks(const std::vector<uint8_t>& bytes, int32_t kind) {
    for (const bool bare : {false, true}) {
        Parsed p(bytes, kind);
        MemByteStream block;
        const uint8_t thumbnail[] = {0xFF, 0xD8, 0xFF, 0xD9};
        p.tags.BuildExifBlock(block, bare ? nullptr : thumbnail, bare ? 0 : 4, 64, 48, 160, 120, bare, -1);
    }
}

// Maker notes whose layout does not hold: each is read as the form it states, and exports built
// from them stay inside their bytes.
TEST(MakerNoteLayout, NotesThatDoNotHold) {
    const auto le16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    const auto le32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    // A directory at the note's start with one record; offsets count from the TIFF header.
    const auto directory = [&](uint16_t type, uint32_t count, uint32_t offset) {
        std::vector<uint8_t> n(2 + 12 + 4 + 16, 0);
        le16(n, 0, 1);
        le16(n, 2, 7);
        le16(n, 4, type);
        le32(n, 6, count);
        le32(n, 10, offset);
        return n;
    };
    std::vector<uint8_t> countPastTheNote = directory(kExifAscii, 8, 200);
    le16(countPastTheNote, 0, 200);
    std::vector<uint8_t> headerPastTheNote = {'I', 'I', '*', 0, 0xF0, 0xFF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* name;
        std::vector<uint8_t> note;
        MakerNoteForm form;
    } cases[] = {
        {"too short for a directory", {1, 0, 7}, MakerNoteForm::kUnknown},
        {"more records than the note holds", countPastTheNote, MakerNoteForm::kUnknown},
        {"a record of no known type", directory(99, 8, 200), MakerNoteForm::kUnknown},
        {"a value past the structure", directory(kExifAscii, 8, 0x7FFFFFF0), MakerNoteForm::kUnknown},
        {"count times size past 4 GiB", directory(kExifDouble, 0x40000000, 200), MakerNoteForm::kUnknown},
        {"a directory of its own, offsets from the header", directory(kExifIfdType, 2, 200),
         MakerNoteForm::kUnknown},
        {"its own header pointing past it", headerPastTheNote, MakerNoteForm::kUnknown},
        {"a value over the TIFF header and its records", directory(kExifAscii, 8, 0),
         MakerNoteForm::kUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The note sits at 300 of a 1000-byte structure; a value at 200 lies before it.
        EXPECT_EQ(ReadMakerNoteLayout(c.note.data(), c.note.size(), c.note.size(), 300, 1000, false).form,
                  c.form);
        const std::vector<uint8_t> tiff = MakeNoteTiff(false, [&](TiffWriter& t, size_t&) {
            t.AddBytes(std::vector<uint8_t>(300 - t.Size(), 0x20));
            return c.note;
        });
        ExportBlocks(tiff, kExifKindTiff);
        ExportBlocks(WrapInJpeg(tiff, {0xFF, 0xD8, 0xFF, 0xD9}), kExifKindJpeg);
    }
}

// Every prefix and damaged copies of camera files with maker notes of each layout, exported.
TEST(MakerNoteLayout, TruncatedAndDamagedNotesExport) {
    for (bool big : {false, true}) {
        for (NoteLayout layout : {NoteLayout::kOwnHeader, NoteLayout::kNoteStart, NoteLayout::kTiffHeader,
                                  NoteLayout::kUnknown}) {
            const std::vector<uint8_t> bytes = MakeLayoutNoteTiff(big, layout);
            for (size_t n = 0; n < bytes.size(); ++n) {
                ExportBlocks(
                    std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)),
                    kExifKindTiff);
            }
            uint32_t seed = 777;
            for (int round = 0; round < 200; ++round) {
                std::vector<uint8_t> bad = bytes;
                for (int k = 0; k < 3; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    bad[(seed >> 8) % bad.size()] = static_cast<uint8_t>(seed >> 3);
                }
                ExportBlocks(bad, kExifKindTiff);
            }
        }
    }
}

}  // namespace
