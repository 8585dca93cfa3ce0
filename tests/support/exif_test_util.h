#pragma once

// Helpers of the metadata tests: running the oracle tools, scratch folders, and a small writer of
// TIFF structures for hand-made (and deliberately broken) fixtures.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "metadata/exif_tags.h"
#include "tests/support/file_bytes.h"
#include "tests/support/output_dir.h"

namespace kvtest {

inline std::string Sh(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    int rc = ::pclose(p);
    if (status) {
        *status = rc;
    }
    return out;
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A fresh folder under the test output folder.
inline std::string ScratchDir(const std::string& name) {
    return FreshOutputDir(name).string();
}

// A header-valid ICC profile of n bytes with a recognisable body.
inline std::vector<uint8_t> MakeIccProfile(size_t n) {
    std::vector<uint8_t> p(n, 0);
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        }
    };
    be32(0, static_cast<uint32_t>(n));
    std::copy_n("none", 4, p.begin() + 4);
    be32(8, 0x02100000);
    std::copy_n("mntrRGB XYZ ", 12, p.begin() + 12);
    std::copy_n("acsp", 4, p.begin() + 36);
    be32(128, 1);
    std::copy_n("zzzz", 4, p.begin() + 132);
    be32(136, 144);
    be32(140, static_cast<uint32_t>(n - 144));
    for (size_t i = 144; i < n; ++i) {
        p[i] = static_cast<uint8_t>(i * 7);
    }
    return p;
}

// Writes TIFF structures entry by entry; values longer than four bytes go to a data area placed
// after each directory. Offsets are relative to the header.
class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian) : m_big(bigEndian) {
        m_out = {static_cast<uint8_t>(m_big ? 'M' : 'I'), static_cast<uint8_t>(m_big ? 'M' : 'I')};
        Put16(42);
        Put32(8);
    }

    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        std::vector<uint8_t> value;  // already in the writer's byte order
        bool pointer = false;        // value is patched later to a directory's offset
    };

    std::vector<uint8_t> U16(std::initializer_list<uint16_t> vs) const {
        std::vector<uint8_t> b;
        for (uint16_t v : vs) {
            Append(b, v, 2);
        }
        return b;
    }
    std::vector<uint8_t> U32(std::initializer_list<uint32_t> vs) const {
        std::vector<uint8_t> b;
        for (uint32_t v : vs) {
            Append(b, v, 4);
        }
        return b;
    }
    static std::vector<uint8_t> Text(const std::string& s, bool nul = true) {
        std::vector<uint8_t> b(s.begin(), s.end());
        if (nul) {
            b.push_back(0);
        }
        return b;
    }

    // Writes a directory at the end and returns its offset. The next-IFD field's position is
    // remembered for LinkNext.
    uint32_t AddIfd(const std::vector<Entry>& entries) {
        Align();
        const uint32_t at = Size();
        Put16(static_cast<uint16_t>(entries.size()));
        std::vector<size_t> fields;
        for (const Entry& e : entries) {
            Put16(e.tag);
            Put16(e.type);
            Put32(e.count);
            fields.push_back(m_out.size());
            Put32(0);
        }
        m_lastNext = m_out.size();
        Put32(0);
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.value.size() <= 4) {
                std::copy(e.value.begin(), e.value.end(),
                          m_out.begin() + static_cast<std::ptrdiff_t>(fields[i]));
            } else {
                Align();
                Patch32(fields[i], Size());
                m_out.insert(m_out.end(), e.value.begin(), e.value.end());
            }
            m_fields.push_back({e.tag, fields[i]});
        }
        return at;
    }

    // Points the value of the most recent entry with the tag at an offset.
    void SetPointer(uint16_t tag, uint32_t offset) {
        for (auto it = m_fields.rbegin(); it != m_fields.rend(); ++it) {
            if (it->first == tag) {
                Patch32(it->second, offset);
                return;
            }
        }
    }
    void SetFirstIfd(uint32_t offset) { Patch32(4, offset); }
    size_t LastNextField() const { return m_lastNext; }
    void Patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            m_out[at + i] = static_cast<uint8_t>(m_big ? v >> (24 - 8 * i) : v >> (8 * i));
        }
    }
    uint32_t AddBytes(const std::vector<uint8_t>& b) {
        Align();
        uint32_t at = Size();
        m_out.insert(m_out.end(), b.begin(), b.end());
        return at;
    }
    uint32_t Size() const { return static_cast<uint32_t>(m_out.size()); }
    const std::vector<uint8_t>& Bytes() const { return m_out; }

private:
    void Append(std::vector<uint8_t>& b, uint32_t v, int size) const {
        for (int i = 0; i < size; ++i) {
            b.push_back(static_cast<uint8_t>(m_big ? v >> (8 * (size - 1 - i)) : v >> (8 * i)));
        }
    }
    void Put16(uint16_t v) { Append(m_out, v, 2); }
    void Put32(uint32_t v) { Append(m_out, v, 4); }
    void Align() {
        if (m_out.size() & 1) {
            m_out.push_back(0);
        }
    }

    bool m_big;
    std::vector<uint8_t> m_out;
    size_t m_lastNext = 0;
    std::vector<std::pair<uint16_t, size_t>> m_fields;
};

// A JPEG file: SOI, an APP1 Exif segment holding the structure, then the segments of a plain
// baseline JPEG after its SOI (and after its JFIF APP0, which is dropped).
inline std::vector<uint8_t> WrapInJpeg(const std::vector<uint8_t>& tiff,
                                       const std::vector<uint8_t>& plainJpeg) {
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1};
    const size_t len = tiff.size() + 8;
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
    for (char c : std::string("Exif\0\0", 6)) {
        out.push_back(static_cast<uint8_t>(c));
    }
    out.insert(out.end(), tiff.begin(), tiff.end());
    size_t at = 2;
    if (plainJpeg.size() > 6 && plainJpeg[2] == 0xFF && plainJpeg[3] == 0xE0) {
        at = 4 + ((plainJpeg[4] << 8) | plainJpeg[5]);
    }
    out.insert(out.end(), plainJpeg.begin() + static_cast<std::ptrdiff_t>(at), plainJpeg.end());
    return out;
}

// A small baseline JPEG made by cjpeg from a generated picture.
inline std::vector<uint8_t> PlainJpeg(const std::string& dir, int width = 64, int height = 48) {
    std::string ppm = dir + "/plain.ppm";
    {
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n" << width << " " << height << "\n255\n";
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                f.put(static_cast<char>(x * 4))
                    .put(static_cast<char>(y * 5))
                    .put(static_cast<char>((x + y) * 2));
            }
        }
    }
    Sh("cjpeg -quality 85 " + Quote(ppm) + " > " + Quote(dir + "/plain.jpg"));
    return ReadFile(dir + "/plain.jpg");
}

struct Parsed {
    MemByteStream stream;
    CExifTags tags;
    int16_t result;
    Parsed(const std::vector<uint8_t>& bytes, int32_t kind) : stream(bytes.data(), bytes.size()) {
        result = tags.Open(&stream, kind);
    }
};

using E = TiffWriter::Entry;

// IFD0 with an Exif IFD; the callback adds entries to the Exif IFD.
inline std::vector<uint8_t> MakeTiff(bool big, const std::vector<E>& exifEntries,
                                     const std::vector<E>& ifd0Extra = {}) {
    TiffWriter w(big);
    std::vector<E> ifd0 = {{kTagModel, kExifAscii, 6, TiffWriter::Text("Cam X")}};
    ifd0.insert(ifd0.end(), ifd0Extra.begin(), ifd0Extra.end());
    ifd0.push_back({kTagExifIfd, kExifLong, 1, w.U32({0})});
    w.AddIfd(ifd0);
    const uint32_t exif = w.AddIfd(exifEntries);
    w.SetPointer(kTagExifIfd, exif);
    return w.Bytes();
}

// IFD0 + Exif IFD, then IFD1 with the given entries chained after IFD0.
inline std::vector<uint8_t> MakeTiffWithIfd1(TiffWriter& t, const std::vector<E>& ifd1Entries) {
    t.SetFirstIfd(t.AddIfd(
        {{kTagModel, kExifAscii, 2, TiffWriter::Text("m")}, {kTagExifIfd, kExifLong, 1, t.U32({0})}}));
    const size_t ifd0Next = t.LastNextField();
    const uint32_t exif = t.AddIfd({{33434, kExifRational, 1, t.U32({1, 60})}});
    t.SetPointer(kTagExifIfd, exif);
    t.Patch32(ifd0Next, t.AddIfd(ifd1Entries));
    return t.Bytes();
}

// A TIFF whose Exif IFD holds a maker note with the given marker: tag 0 (marker), tag 1 (six
// LONGs, the sixth the compression code) and the preview (tag 128 or 129).
inline std::vector<uint8_t> MakeMakerNoteTiff(bool big, const char* marker, uint32_t compression,
                                              uint16_t previewTag) {
    TiffWriter t(big);
    t.AddIfd({{kTagModel, kExifAscii, 2, TiffWriter::Text("m")}, {kTagExifIfd, kExifLong, 1, t.U32({0})}});
    const uint32_t exif = t.AddIfd({{kTagMakerNote, kExifUndefined, 0, t.U32({0})}});
    t.SetPointer(kTagExifIfd, exif);
    const uint32_t note = t.AddIfd({{0, kExifUndefined, 4, TiffWriter::Text(marker, false)},
                                    {1, kExifLong, 6, t.U32({0, 0, 0, 0, 0, compression})},
                                    {previewTag, kExifUndefined, 6, {0x00, 0xD8, 0xFF, 0xD9, 0xAB, 0xCD}}});
    const size_t countField = exif + 2 + 4;
    t.Patch32(countField, t.Size() - note);
    t.SetPointer(kTagMakerNote, note);
    return t.Bytes();
}

// A camera file of another maker: IFD0, an Exif IFD whose maker note is an IFD in the classic
// layout (its value offsets count from the TIFF header), IFD1 with an uncompressed 4 x 2 RGB strip,
// the strip, then the maker note and its values at the end.
inline std::vector<uint8_t> MakeForeignMakerNoteTiff(bool big) {
    TiffWriter t(big);
    t.AddIfd({{kTagImageDescription, kExifAscii, 20, TiffWriter::Text(std::string(19, ' '))},
              {kTagMake, kExifAscii, 5, TiffWriter::Text("Acme")},
              {kTagModel, kExifAscii, 7, TiffWriter::Text("Zeta 1")},
              {274, kExifShort, 1, t.U16({1})},
              {kTagXResolution, kExifRational, 1, t.U32({72, 1})},
              {kTagYResolution, kExifRational, 1, t.U32({72, 1})},
              {296, kExifShort, 1, t.U16({2})},
              {531, kExifShort, 1, t.U16({2})},
              {kTagExifIfd, kExifLong, 1, t.U32({0})}});
    const size_t ifd0Next = t.LastNextField();
    // No ExifVersion, as some writers leave it out.
    const uint32_t exif =
        t.AddIfd({{33434, kExifRational, 1, t.U32({1, 250})},
                  {kTagDateTimeOriginal, kExifAscii, 20, TiffWriter::Text("2024:02:03 04:05:06")},
                  {36868, kExifAscii, 20, TiffWriter::Text("2024:02:03 04:05:06")},
                  {37121, kExifUndefined, 4, {1, 2, 3, 0}},
                  {kTagMakerNote, kExifUndefined, 0, t.U32({0})},
                  {40960, kExifUndefined, 4, TiffWriter::Text("0100", false)},
                  {40961, kExifShort, 1, t.U16({1})},
                  {40962, kExifLong, 1, t.U32({64})},
                  {40963, kExifLong, 1, t.U32({48})},
                  {kTagInteropIfd, kExifLong, 1, t.U32({0})}});
    t.SetPointer(kTagExifIfd, exif);
    t.SetPointer(kTagInteropIfd, t.AddIfd({{1, kExifAscii, 4, TiffWriter::Text("R98")},
                                           {2, kExifUndefined, 4, TiffWriter::Text("0100", false)}}));
    const uint32_t ifd1 = t.AddIfd({{kTagImageWidth, kExifShort, 1, t.U16({4})},
                                    {kTagImageLength, kExifShort, 1, t.U16({2})},
                                    {258, kExifShort, 3, t.U16({8, 8, 8})},
                                    {kTagCompression, kExifShort, 1, t.U16({1})},
                                    {kTagPhotometric, kExifShort, 1, t.U16({2})},
                                    {kTagStripOffsets, kExifLong, 1, t.U32({0})},
                                    {277, kExifShort, 1, t.U16({3})},
                                    {278, kExifShort, 1, t.U16({2})},
                                    {kTagStripByteCounts, kExifLong, 1, t.U32({24})}});
    t.Patch32(ifd0Next, ifd1);
    std::vector<uint8_t> strip(24);
    for (size_t i = 0; i < strip.size(); ++i) {
        strip[i] = static_cast<uint8_t>(10 * i + 3);
    }
    t.SetPointer(kTagStripOffsets, t.AddBytes(strip));
    const uint32_t note = t.AddIfd({{1, kExifShort, 4, t.U16({11, 22, 33, 44})},
                                    {2, kExifAscii, 12, TiffWriter::Text("NOTE TEXT 1")},
                                    {3, kExifLong, 3, t.U32({100000, 200000, 300000})},
                                    {4, kExifRational, 1, t.U32({7, 9})}});
    t.Patch32(exif + 2 + 12 * 4 + 4, t.Size() - note);
    t.SetPointer(kTagMakerNote, note);
    return t.Bytes();
}

// The published layouts of camera maker notes; each note holds the same entries.
enum class NoteLayout {
    kOwnHeader,   // maker name and version, then a TIFF header of its own; offsets from that header
    kNoteStart,   // maker name and version, then a directory; offsets from the note's first byte
    kTiffHeader,  // a directory at once; offsets from the file's TIFF header, one value behind the note
    kUnknown,     // bytes no directory can be found in
    kUnknownFar,  // the same, far behind the Exif directory
};

// A maker-note directory with its values `gap` bytes behind its next-directory offset, its
// offsets counted so that its first byte sits at `at`; the values of the tags in `elsewhere` are
// at the offsets given instead.
inline std::vector<uint8_t> NoteDirectory(bool big, const std::vector<E>& entries, uint32_t at,
                                          const std::map<uint16_t, uint32_t>& elsewhere = {},
                                          uint32_t gap = 0) {
    std::vector<uint8_t> dir;
    std::vector<uint8_t> values;
    auto put = [big](std::vector<uint8_t>& b, uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            b.push_back(static_cast<uint8_t>(big ? v >> (8 * (size - 1 - i)) : v >> (8 * i)));
        }
    };
    const uint32_t valuesAt = at + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4 + gap;
    put(dir, static_cast<uint32_t>(entries.size()), 2);
    for (const E& e : entries) {
        put(dir, e.tag, 2);
        put(dir, e.type, 2);
        put(dir, e.count, 4);
        if (e.value.size() <= 4) {
            std::vector<uint8_t> field = e.value;
            field.resize(4, 0);
            dir.insert(dir.end(), field.begin(), field.end());
        } else if (const auto it = elsewhere.find(e.tag); it != elsewhere.end()) {
            put(dir, it->second, 4);
        } else {
            put(dir, valuesAt + static_cast<uint32_t>(values.size()), 4);
            values.insert(values.end(), e.value.begin(), e.value.end());
            values.resize((values.size() + 1) & ~size_t{1}, 0);
        }
    }
    put(dir, 0, 4);
    dir.resize(dir.size() + gap, 0);
    dir.insert(dir.end(), values.begin(), values.end());
    return dir;
}

// A camera file of an invented maker (Make "Acme"): IFD0, the Exif IFD, then whatever makeNote adds
// to the structure and the maker note it gives, which goes right behind that. makeNote may count
// fewer bytes than it gives: the note's entry then covers those alone.
using NoteMaker = std::function<std::vector<uint8_t>(TiffWriter& t, size_t& counted)>;
inline std::vector<uint8_t> MakeNoteTiff(bool big, const NoteMaker& makeNote) {
    TiffWriter t(big);
    t.AddIfd({{kTagMake, kExifAscii, 5, TiffWriter::Text("Acme")},
              {kTagModel, kExifAscii, 7, TiffWriter::Text("Zeta 1")},
              {kTagExifIfd, kExifLong, 1, t.U32({0})}});
    const uint32_t exif = t.AddIfd({{33434, kExifRational, 1, t.U32({1, 125})},
                                    {36864, kExifUndefined, 4, TiffWriter::Text("0230", false)},
                                    {kTagMakerNote, kExifUndefined, 0, t.U32({0})}});
    t.SetPointer(kTagExifIfd, exif);
    size_t counted = SIZE_MAX;
    const std::vector<uint8_t> note = makeNote(t, counted);
    const uint32_t at = t.AddBytes(note);
    t.Patch32(exif + 2 + 2 * 12 + 4, static_cast<uint32_t>(std::min(counted, note.size())));
    t.SetPointer(kTagMakerNote, at);
    return t.Bytes();
}

// The camera file with a maker note of the given layout, in the given byte order.
inline std::vector<uint8_t> MakeLayoutNoteTiff(bool big, NoteLayout layout) {
    return MakeNoteTiff(big, [&](TiffWriter& t, size_t& counted) {
        const std::vector<E> entries = {{1, kExifShort, 4, t.U16({11, 22, 33, 44})},
                                        {2, kExifAscii, 12, TiffWriter::Text("NOTE TEXT 1")},
                                        {3, kExifLong, 3, t.U32({100000, 200000, 300000})},
                                        {4, kExifRational, 1, t.U32({7, 9})},
                                        {5, kExifShort, 1, t.U16({5})},
                                        {6, kExifSRational, 2, t.U32({0xFFFFFFFDu, 4, 5, 8})}};
        const std::vector<uint8_t> name = {'A', 'C', 'M', 'E', 'C', 'A', 'M', 0, '0', '1', '0', '0'};
        std::vector<uint8_t> note;
        switch (layout) {
            case NoteLayout::kOwnHeader: {
                note = name;
                const std::vector<uint8_t> header = TiffWriter(big).Bytes();
                note.insert(note.end(), header.begin(), header.end());
                const std::vector<uint8_t> dir = NoteDirectory(big, entries, 8);
                note.insert(note.end(), dir.begin(), dir.end());
                break;
            }
            case NoteLayout::kNoteStart: {
                note = name;
                const std::vector<uint8_t> dir =
                    NoteDirectory(big, entries, static_cast<uint32_t>(name.size()));
                note.insert(note.end(), dir.begin(), dir.end());
                break;
            }
            case NoteLayout::kTiffHeader: {
                // The values start 16 bytes behind the records rather than the usual 4, so that a
                // reader cannot take a wrongly based note for a shifted one and correct it.
                const uint32_t at = (t.Size() + 1) & ~1u;
                counted = NoteDirectory(big, entries, at, {{2, 0}}, 12).size();
                const uint32_t lens = at + ((static_cast<uint32_t>(counted) + 1) & ~1u);
                note = NoteDirectory(big, entries, at, {{2, lens}}, 12);
                note.resize(lens - at, 0);
                const std::vector<uint8_t> text = TiffWriter::Text("LENS 24-105");
                note.insert(note.end(), text.begin(), text.end());
                break;
            }
            case NoteLayout::kUnknownFar:
                t.AddBytes(std::vector<uint8_t>(3000, 0));
                [[fallthrough]];
            case NoteLayout::kUnknown:
                for (int i = 0; i < 96; ++i) {
                    note.push_back(static_cast<uint8_t>(i * 37 % 255 + 1));
                }
                break;
        }
        return note;
    });
}

inline std::vector<uint8_t> MakeVrw(const char* magic, const std::vector<uint8_t>& tiff, bool withTtw) {
    std::vector<uint8_t> out;
    auto be32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
        }
    };
    auto block = [&](const char* tag, const std::vector<uint8_t>& payload) {
        out.push_back(0);
        out.insert(out.end(), tag, tag + 3);
        be32(static_cast<uint32_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
    };
    out.push_back(0);
    out.insert(out.end(), magic, magic + 3);
    be32(0);
    std::vector<uint8_t> prd(24, 0);
    std::copy_n("K123abcd", 8, prd.begin());
    prd[17] = 12;
    prd[18] = 'Y';
    prd[23] = 2;
    block("PRD", prd);
    block("WBG", {0, 1, 2, 3, 0x01, 0x00, 0x00, 0x80, 0x00, 0x40, 0x02, 0x00});
    if (withTtw) {
        block("TTW", tiff);
    }
    const uint32_t headerLength = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(headerLength >> (24 - 8 * i));
    }
    out.resize(out.size() + 64, 0x55);  // samples
    return out;
}

}  // namespace kvtest
