// Camera maker notes of the makers' published forms, saved again as JPEG and as TIFF through the
// exporter plug-ins: exiftool reads every maker-note tag of the export as it read the source's, and
// its validation finds nothing the source did not have. A multi-picture APP2 segment is never
// written as an ICC profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>

#include "camproc/byte_stream.h"
#include "metadata/exif_tags.h"
#include "metadata/export_metadata.h"
#include "metadata/icc_profile.h"
#include "metadata/maker_note_layout.h"
#include "tests/metadata/exiftool_oracle.h"
#include "tests/support/exif_test_util.h"
#include "tests/support/export_test_util.h"

using namespace exif_test;
using namespace kvtest;

namespace {

ExifTool& Oracle() {
    return ExifTool::Shared();
}

// Bytes in a byte order.
struct Bytes {
    bool big;
    std::vector<uint8_t> b;
    Bytes& Put(uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            b.push_back(static_cast<uint8_t>(big ? v >> (8 * (size - 1 - i)) : v >> (8 * i)));
        }
        return *this;
    }
    Bytes& Text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Append(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// A maker note: its bytes and how many of them its entry declares; bytes past that are ones the
// note's entries point at.
struct Note {
    std::vector<uint8_t> bytes;
    size_t declared;
};
// Makes the note for its byte order and the offset it sits at in the TIFF structure.
using NoteBuilder = std::function<Note(bool big, uint32_t at)>;

// A maker-note directory (NoteDirectory) whose every value holds exactly its count's bytes, so
// that no value runs into the next.
std::vector<uint8_t> Directory(bool big, const std::vector<E>& entries, uint32_t at,
                               const std::map<uint16_t, uint32_t>& elsewhere = {}) {
    for (const E& e : entries) {
        EXPECT_EQ(e.value.size(), size_t{e.count} * size_t(ExifTypeSize(e.type))) << "tag " << e.tag;
    }
    return NoteDirectory(big, entries, at, elsewhere);
}

// A camera's TIFF structure: IFD0 with Make and Model, the Exif IFD with an exposure time, the Exif
// version and the maker note, and the note right behind that.
std::vector<uint8_t> CameraTiff(bool big, const std::string& make, const std::string& model,
                                const NoteBuilder& build) {
    TiffWriter t(big);
    t.AddIfd({{kTagMake, kExifAscii, uint32_t(make.size() + 1), TiffWriter::Text(make)},
              {kTagModel, kExifAscii, uint32_t(model.size() + 1), TiffWriter::Text(model)},
              {kTagExifIfd, kExifLong, 1, t.U32({0})}});
    const uint32_t exif = t.AddIfd({{33434, kExifRational, 1, t.U32({1, 125})},
                                    {36864, kExifUndefined, 4, TiffWriter::Text("0230", false)},
                                    {kTagMakerNote, kExifUndefined, 0, t.U32({0})}});
    t.SetPointer(kTagExifIfd, exif);
    const uint32_t at = (t.Size() + 1) & ~1u;
    const Note note = build(big, at);
    EXPECT_EQ(t.AddBytes(note.bytes), at);
    t.Patch32(exif + 2 + 2 * 12 + 4, static_cast<uint32_t>(note.declared));
    t.SetPointer(kTagMakerNote, at);
    return t.Bytes();
}

// A maker name, version bytes and a byte-order mark, then a directory whose offsets count from the
// note's start, as a phone maker writes it.
Note PhoneNote(bool big, uint32_t) {
    TiffWriter w(big);
    Bytes n{big, {}};
    n.Text(std::string("Apple iOS\0", 10)).Put(1, 2).Text(big ? "MM" : "II");
    n.Append(Directory(big,
                       {{0x0001, kExifSLong, 1, w.U32({14})},
                        {0x0008, kExifSRational, 3, w.U32({0xFFFFFFF6u, 100, 25, 1000, 98, 100})},
                        {0x000b, kExifAscii, 37, TiffWriter::Text("6B8AAB59-9E4B-4D63-A5E1-0C73A3A9D7D4")},
                        {0x0011, kExifAscii, 37, TiffWriter::Text("1A4F4E21-2C6D-4B8E-9A1F-77C0C3D5E6F7")}},
                       14));
    return {n.b, n.b.size()};
}

// The older Olympus form: "OLYMPUS", 0, the byte order and version 3, 0, then a directory whose
// offsets count from the note's start, with an IFD-typed equipment sub-directory whose values lie
// past the note's declared count.
Note OlympusNote(bool big, uint32_t) {
    TiffWriter w(big);
    Bytes head{big, {}};
    head.Text(std::string("OLYMPUS\0", 8)).Text(big ? "MM" : "II").Put(3, 2);
    std::vector<E> main = {
        {0x0200, kExifLong, 3, w.U32({0, 1, 0})},
        {0x0207, kExifAscii, 6, TiffWriter::Text("D4029")},
        {0x0209, kExifUndefined, 32,
         TiffWriter::Text(std::string("OLYMPUS DIGITAL CAMERA") + std::string(10, '\0'), false)},
        {0x2010, kExifIfdType, 1, w.U32({0})}};
    const uint32_t subAt = 12 + static_cast<uint32_t>(Directory(big, main, 12).size());
    main[3].value = w.U32({subAt});
    Bytes n = head;
    n.Append(Directory(big, main, 12));
    const std::vector<E> equipment = {{0x0000, kExifUndefined, 4, TiffWriter::Text("0100", false)},
                                      {0x0100, kExifAscii, 6, TiffWriter::Text("D4029")},
                                      {0x0101, kExifAscii, 12, TiffWriter::Text("BHP123456  ")}};
    n.Append(Directory(big, equipment, subAt));
    return {n.b, 12 + Directory(big, main, 12).size() + 2 + 12 * equipment.size() + 4};
}

// A fixed binary record behind a name, without any directory.
Note KodakNote(bool big, uint32_t) {
    Bytes n{big, {}};
    n.Text(big ? "KDK INFO" : "KDK\0INFO");
    Bytes r{big, {}};
    r.Text(std::string("DC4800\0\0", 8)).Put(0, 1).Put(2, 1).Put(0, 2).Put(2400, 2).Put(1600, 2).Put(2001, 2);
    r.Put(5, 1).Put(17, 1).Put(10, 1).Put(20, 1).Put(30, 1).Put(0, 1);
    r.b.resize(0x1e, 0);
    r.Put(560, 2).Put(2000, 4).Put(static_cast<uint16_t>(-50), 2);
    r.b.resize(0x5e, 0);
    r.Put(100, 2).Put(100, 2).Put(300, 2);
    r.b.resize(0x70, 0);
    n.Append(r.b);
    return {n.b, n.b.size()};
}

// A plain-text note of key and value pairs.
Note TextNote(bool, uint32_t) {
    const std::string text = "Rv0103;Rg1C;Bg18;Gg1D;Ll0;Ld0;Aj0000;Bn0473800;Bt000;Fg80;Rf8;";
    return {std::vector<uint8_t>(text.begin(), text.end()), text.size()};
}

// A directory at the note's start whose offsets count from the TIFF header, with arrays whose
// first element is their byte size, a few unused bytes, and the footer: the byte order, 42 and the
// note's offset. (A reader that finds the footer's offset other than the note's shifts every value
// by the difference.)
Note CanonNote(bool big, uint32_t at) {
    TiffWriter w(big);
    const auto sized = [&w](uint16_t count, std::vector<uint16_t> rest) {
        std::vector<uint8_t> b = w.U16({static_cast<uint16_t>(2 * count)});
        rest.resize(count - 1u, 0);
        for (uint16_t v : rest) {
            const std::vector<uint8_t> one = w.U16({v});
            b.insert(b.end(), one.begin(), one.end());
        }
        return b;
    };
    // AF record: mode, 9 points, 9 valid, image and AF sizes, then the points' widths, heights and
    // positions, the points in focus and selected.
    std::vector<uint16_t> af = {2, 9, 9, 4368, 2912, 4368, 2912};
    for (int k = 0; k < 9; ++k) {
        af.push_back(static_cast<uint16_t>(140 + k));
    }
    for (int k = 0; k < 9; ++k) {
        af.push_back(static_cast<uint16_t>(160 + k));
    }
    for (int k = 0; k < 9; ++k) {
        af.push_back(static_cast<uint16_t>(k * 100 - 400));
    }
    for (int k = 0; k < 9; ++k) {
        af.push_back(static_cast<uint16_t>(k * 50 - 200));
    }
    af.push_back(0x0010);
    af.push_back(0x0010);
    const std::vector<E> entries = {
        {0x0001, kExifShort, 24, sized(24, {0, 2, 0, 3, 0, 0, 1, 0, 0, 1, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0})},
        {0x0004, kExifShort, 34, sized(34, {0, 160, 200, 192, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0})},
        {0x0006, kExifAscii, 32, TiffWriter::Text("Canon EOS 5D Mark II" + std::string(12, '\0'), false)},
        {0x0007, kExifAscii, 24, TiffWriter::Text("Firmware Version 2.1.2" + std::string(2, '\0'), false)},
        {0x000c, kExifLong, 1, w.U32({1234567})},
        {0x0010, kExifLong, 1, w.U32({0x80000218u})},
        {0x003c, kExifShort, 49, sized(49, af)},
    };
    Bytes n{big, Directory(big, entries, at)};
    n.Put(0, 4);
    n.Text(big ? std::string("MM\0*", 4) : std::string("II*\0", 4)).Put(at, 4);
    return {n.b, n.b.size()};
}

// A name, version and TIFF header of the note's own, a directory counting from that header with
// an empty IFD-typed scan directory and a bit-depth value that lie just past the declared count.
Note NikonNote(bool big, uint32_t) {
    TiffWriter w(big);
    std::vector<E> entries = {{0x0001, kExifUndefined, 4, TiffWriter::Text("0210", false)},
                              {0x0002, kExifShort, 2, w.U16({0, 200})},
                              {0x0004, kExifAscii, 8, TiffWriter::Text("FINE   ")},
                              {0x0005, kExifAscii, 13, TiffWriter::Text("AUTO        ")},
                              {0x0e10, kExifIfdType, 1, w.U32({0})},
                              {0x0e22, kExifShort, 4, w.U16({8, 8, 8, 0})}};
    const size_t inCount = Directory(big, entries, 8, {{0x0e22, 0}}).size();
    const uint32_t scanAt = 8 + static_cast<uint32_t>(inCount);  // from the note's header
    entries[4].value = w.U32({scanAt});
    Bytes n{big, {}};
    n.Text(std::string("Nikon\0", 6)).Put(0x02, 1).Put(0x10, 1).Put(0, 2);
    n.Append(TiffWriter(big).Bytes());
    n.Append(Directory(big, entries, 8, {{0x0e22, scanAt + 6}}));
    const size_t declared = n.b.size();
    n.Put(0, 2).Put(0, 4);                      // the scan directory: no entries, no next
    n.Put(8, 2).Put(8, 2).Put(8, 2).Put(0, 2);  // the bit depths
    return {n.b, declared};
}

// A maker name before a directory whose offsets count from the TIFF header.
Note PanasonicNote(bool big, uint32_t at) {
    TiffWriter w(big);
    Bytes n{big, {}};
    n.Text(std::string("Panasonic\0\0\0", 12));
    n.Append(Directory(
        big,
        {{0x0001, kExifShort, 1, w.U16({2})},
         {0x0002, kExifUndefined, 4, {0, 1, 0, 0}},
         {0x0003, kExifShort, 1, w.U16({1})},
         {0x0007, kExifShort, 1, w.U16({1})},
         {0x0025, kExifUndefined, 16, TiffWriter::Text(std::string("F541105030023\0\0\0", 16), false)},
         {0x0051, kExifAscii, 29, TiffWriter::Text("LUMIX G VARIO 14-42/F3.5-5.6")}},
        at + 12));
    return {n.b, n.b.size()};
}

class MakerNoteExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = ScratchDir("maker_note_export");
        plain = PlainJpeg(dir);
    }

    // Exports the JPEG source to the target kind through the real exporter plug-in with the three
    // blocks the save front end builds.
    static void Export(const std::string& source, const std::string& out, int32_t target) {
        static const ExporterPlugin jpegPlugin("JPEG.EPL");
        static const ExporterPlugin tiffPlugin("TIFF.EPL");
        ASSERT_TRUE(jpegPlugin.Loaded() && tiffPlugin.Loaded());
        const kv::CRawImage image = MakeImage(kv::kTypeBgr24, 64, 48, 1,
                                              [](int x, int y, int c) { return (x * 3 + y + c * 50) % 256; });
        MemByteStream exif, profile, tags;
        ASSERT_GT(BuildExportExif(exif, image, source, target, -1), 0);
        CIccProfile icc;
        icc.FromImageFile(source);
        BuildExportProfileBlock(source, icc, profile);
        BuildExportTagBlock(source, tags);
        ASSERT_EQ((target == kExifKindJpeg ? jpegPlugin : tiffPlugin)
                      .Export(out, image, exif.Data(), profile.Data(), tags.Data()),
                  0);
    }

    static std::string dir;
    static std::vector<uint8_t> plain;
};
std::string MakerNoteExport::dir;
std::vector<uint8_t> MakerNoteExport::plain;

// What exiftool reads of a maker note: every tag of the maker-note groups, decoded or not, with
// one tag of the Exif IFD beside it.
std::map<std::string, std::string> NoteTags(const std::string& path) {
    return Oracle().Tags(path, {"-MakerNotes:all", "-ExifIFD:ExposureTime"});
}

TEST_F(MakerNoteExport, EveryPublishedFormKeepsItsTagsInJpegAndTiff) {
    const struct {
        const char* name;
        const char* make;
        const char* model;
        NoteBuilder note;
        size_t minimumTags;  // what exiftool decodes in the source, the exposure time included
    } fixtures[] = {
        {"name, version and byte order before a note-relative directory", "Apple", "iPhone 12", PhoneNote, 5},
        {"OLYMPUS, 0, byte order, version", "OLYMPUS IMAGING CORP.", "E-1", OlympusNote, 7},
        {"binary record", "EASTMAN KODAK COMPANY", "KODAK DC4800 ZOOM DIGITAL CAMERA", KodakNote, 10},
        {"text note", "RICOH", "Caplio RR30", TextNote, 5},
        {"directory from the TIFF header with sized arrays and footer", "Canon", "Canon EOS 5D Mark II",
         CanonNote, 40},
        {"own TIFF header, sub-directory and value past the count", "NIKON CORPORATION", "NIKON D70",
         NikonNote, 6},
        {"maker name before a directory from the TIFF header", "Panasonic", "DMC-GF1", PanasonicNote, 7},
    };
    int k = 0;
    for (const auto& f : fixtures) {
        for (const bool big : {false, true}) {
            const std::string source = dir + "/note_" + std::to_string(k++) + ".jpg";
            WriteFile(source, WrapInJpeg(CameraTiff(big, f.make, f.model, f.note), plain));
            const std::map<std::string, std::string> sourceTags = NoteTags(source);
            const std::set<std::string> sourceWarnings = Oracle().Warnings(source);
            for (const int32_t target : {kExifKindJpeg, kExifKindTiff}) {
                const std::string row = std::string(f.name) + (big ? ", MM" : ", II") +
                                        (target == kExifKindJpeg ? ", to JPEG" : ", to TIFF");
                SCOPED_TRACE(row);
                ASSERT_GE(sourceTags.size(), f.minimumTags);
                const std::string out = source.substr(0, source.size() - 4) +
                                        (target == kExifKindJpeg ? "_saved.jpg" : "_saved.tif");
                Export(source, out, target);
                const std::map<std::string, std::string> outTags = NoteTags(out);
                size_t same = 0;
                for (const auto& [tag, value] : sourceTags) {
                    const auto it = outTags.find(tag);
                    EXPECT_EQ(it == outTags.end() ? "(missing)" : it->second, value) << tag;
                    same += it != outTags.end() && it->second == value;
                }
                for (const auto& [tag, value] : outTags) {
                    EXPECT_TRUE(sourceTags.count(tag)) << "added " << tag << " = " << value;
                }
                std::set<std::string> added;
                for (const std::string& warning : Oracle().Warnings(out)) {
                    EXPECT_TRUE(sourceWarnings.count(warning)) << warning;
                    added.insert(warning);
                }
                for (const std::string& warning : sourceWarnings) {
                    added.erase(warning);
                }
                std::printf("[row] %s | %zu of %zu tags equal, %zu read otherwise | %zu warnings added\n",
                            row.c_str(), same, sourceTags.size(),
                            outTags.size() - std::min(outTags.size(), same), added.size());
            }
        }
    }
}

// A camera JPEG whose APP2 segment is a multi-picture block ("MPF", 0, then its own TIFF
// structure: version, two images and their entries) with the second image after the first's end,
// and no ICC profile.
std::vector<uint8_t> MultiPictureJpeg(bool big, const std::vector<uint8_t>& plain) {
    const std::vector<uint8_t> tiff =
        CameraTiff(big, "RICOH", "Caplio RR30", [](bool b, uint32_t) { return TextNote(b, 0); });
    std::vector<uint8_t> first = WrapInJpeg(tiff, plain);
    const size_t app2At = 2 + 4 + 6 + tiff.size();  // right behind the Exif segment
    TiffWriter w(big);
    Bytes mp{big, {}};
    mp.Text(std::string("MPF\0", 4)).Append(TiffWriter(big).Bytes());
    mp.Put(3, 2);
    mp.Put(0xB000, 2).Put(kExifUndefined, 2).Put(4, 4).Text("0100");
    mp.Put(0xB001, 2).Put(kExifLong, 2).Put(1, 4).Put(2, 4);
    mp.Put(0xB002, 2).Put(kExifUndefined, 2).Put(32, 4).Put(8 + 2 + 3 * 12 + 4, 4);
    mp.Put(0, 4);
    const size_t entries = mp.b.size();
    mp.Put(0x20030000, 4).Put(0, 4).Put(0, 4).Put(0, 2).Put(0, 2);
    mp.Put(0x00010001, 4).Put(0, 4).Put(0, 4).Put(0, 2).Put(0, 2);
    std::vector<uint8_t> segment = {0xFF, 0xE2, static_cast<uint8_t>((mp.b.size() + 2) >> 8),
                                    static_cast<uint8_t>(mp.b.size() + 2)};
    segment.insert(segment.end(), mp.b.begin(), mp.b.end());
    first.insert(first.begin() + static_cast<std::ptrdiff_t>(app2At), segment.begin(), segment.end());
    // The sizes and the second image's offset, counted from the block's TIFF header.
    const size_t header = app2At + 4 + 4;
    const auto patch = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            first[header - 4 + at + i] = static_cast<uint8_t>(big ? v >> (24 - 8 * i) : v >> (8 * i));
        }
    };
    patch(entries + 4, static_cast<uint32_t>(first.size()));
    patch(entries + 16 + 4, static_cast<uint32_t>(plain.size()));
    patch(entries + 16 + 8, static_cast<uint32_t>(first.size() - header));
    first.insert(first.end(), plain.begin(), plain.end());
    return first;
}

// The multi-picture block is application data, never a profile: no target gets an ICC profile.
TEST_F(MakerNoteExport, MultiPictureSegmentIsNoProfile) {
    for (const bool big : {false, true}) {
        const std::string source = dir + "/mpf_" + (big ? "mm" : "ii") + ".jpg";
        WriteFile(source, MultiPictureJpeg(big, plain));
        const std::map<std::string, std::string> sourceTags = Oracle().Tags(source, {"-MPF:all"});
        ASSERT_EQ(sourceTags.at("MPF0:NumberOfImages"), "2");
        ASSERT_TRUE(Oracle().Tags(source, {"-ICC_Profile:all"}).empty());
        const std::set<std::string> sourceWarnings = Oracle().Warnings(source);
        for (const int32_t target : {kExifKindJpeg, kExifKindTiff}) {
            const std::string row = std::string("multi-picture APP2, no profile") + (big ? ", MM" : ", II") +
                                    (target == kExifKindJpeg ? ", to JPEG" : ", to TIFF");
            SCOPED_TRACE(row);
            const std::string out =
                source.substr(0, source.size() - 4) + (target == kExifKindJpeg ? "_saved.jpg" : "_saved.tif");
            Export(source, out, target);
            const std::map<std::string, std::string> profile = Oracle().Tags(out, {"-ICC_Profile:all"});
            EXPECT_TRUE(profile.empty()) << profile.begin()->first << " = " << profile.begin()->second;
            size_t added = 0;
            for (const std::string& warning : Oracle().Warnings(out)) {
                EXPECT_TRUE(sourceWarnings.count(warning)) << warning;
                added += !sourceWarnings.count(warning);
            }
            std::printf("[row] %s | ICC profile tags: %zu | %zu warnings added\n", row.c_str(),
                        profile.size(), added);
        }
    }
}

// The reader on its own: what it re-bases in a note whose offsets count from the TIFF header, and a
// directory it does not take.
TEST(MakerNoteLayoutReader, SubDirectoriesMoveWithTheNoteAndLinksMustStayInside) {
    constexpr uint32_t kAt = 400;  // the note's offset in a structure of 2000 bytes
    // A directory at the note's start: a text value, then a link to a sub-directory of one entry
    // with a value of its own, behind the top directory's value.
    const auto note = [](bool big, uint16_t linkType, uint32_t next) {
        TiffWriter w(big);
        const uint32_t subAt = 2 + 2 * 12 + 4 + 8;  // in the note
        std::vector<uint8_t> n = NoteDirectory(
            big, {{1, kExifAscii, 8, TiffWriter::Text("CAMERA1")}, {2, linkType, 1, w.U32({kAt + subAt})}},
            kAt);
        EXPECT_EQ(n.size(), subAt);
        const std::vector<uint8_t> sub =
            NoteDirectory(big, {{7, kExifShort, 4, w.U16({1, 2, 3, 4})}}, kAt + subAt);
        n.insert(n.end(), sub.begin(), sub.end());
        Bytes link{big, {}};
        link.Put(next, 4);
        std::copy(link.b.begin(), link.b.end(), n.begin() + 2 + 2 * 12);
        return n;
    };
    const struct {
        const char* name;
        uint16_t linkType;
        uint32_t next;
        MakerNoteForm form;
        std::vector<size_t> fields;  // the offset fields re-based
    } cases[] = {
        {"IFD-typed sub-directory", kExifIfdType, 0, MakerNoteForm::kTiffRelative, {10, 22, 38 + 10}},
        {"LONG link to a sub-directory", kExifLong, 0, MakerNoteForm::kTiffRelative, {10, 22, 38 + 10}},
        {"next directory inside the note",
         kExifIfdType,
         kAt + 38,
         MakerNoteForm::kTiffRelative,
         {26, 10, 22, 38 + 10}},
        {"next directory outside the note", kExifIfdType, 5000, MakerNoteForm::kUnknown, {}},
    };
    for (const auto& c : cases) {
        for (const bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (big ? ", MM" : ", II"));
            const std::vector<uint8_t> n = note(big, c.linkType, c.next);
            const MakerNoteLayout layout = ReadMakerNoteLayout(n.data(), n.size(), n.size(), kAt, 2000, big);
            EXPECT_EQ(layout.form, c.form);
            std::vector<size_t> fields;
            for (const MakerNoteValue& v : layout.values) {
                fields.push_back(v.field);
            }
            std::sort(fields.begin(), fields.end());
            std::vector<size_t> expected = c.fields;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(fields, expected);
            EXPECT_EQ(layout.extent, n.size());
        }
    }
}

}  // namespace
