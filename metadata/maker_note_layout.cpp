#include "metadata/maker_note_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "metadata/exif_type.h"

namespace {

// A maker name and version come before the directory or the note's own header, within these bytes.
constexpr size_t kHeaderSpan = 32;

uint16_t Get16(const uint8_t* p, bool big) {
    return big ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p, bool big) {
    return big ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
               : p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A directory at `at` whose records lie inside the bytes and whose field types are all known.
bool IsDirectory(const uint8_t* bytes, size_t size, size_t at, bool big) {
    if (at > size || size - at < 2) {
        return false;
    }
    const uint16_t n = Get16(bytes + at, big);
    if (n == 0 || size - at - 2 < 12 * size_t{n}) {
        return false;
    }
    for (uint16_t i = 0; i < n; ++i) {
        if (ExifTypeSize(Get16(bytes + at + 2 + 12 * size_t{i} + 2, big)) == 0) {
            return false;
        }
    }
    return true;
}

bool HasOwnTiffHeader(const uint8_t* note, size_t size) {
    for (size_t k = 0; k <= kHeaderSpan && k + 8 <= size; k += 2) {
        const bool little = std::memcmp(note + k, "II*\0", 4) == 0;
        const bool big = std::memcmp(note + k, "MM\0*", 4) == 0;
        if ((little || big) && IsDirectory(note + k, size - k, Get32(note + k + 4, big), big)) {
            return true;
        }
    }
    return false;
}

}  // namespace

MakerNoteLayout ReadMakerNoteLayout(const uint8_t* note, size_t noteSize, int64_t noteAt,
                                    int64_t structureSize, bool structureBig) {
    MakerNoteLayout layout;
    if (!note || noteSize == 0) {
        return layout;
    }
    if (HasOwnTiffHeader(note, noteSize)) {
        layout.form = MakerNoteForm::kSelfContained;
        return layout;
    }
    size_t at = 0;
    bool found = false;
    for (size_t k = 0; k <= kHeaderSpan && !found; k += 2) {
        for (const bool big : {structureBig, !structureBig}) {
            if (IsDirectory(note, noteSize, k, big)) {
                at = k;
                layout.bigEndian = big;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        return layout;
    }
    const bool big = layout.bigEndian;
    const uint16_t n = Get16(note + at, big);
    const size_t recordsEnd = at + 2 + 12 * size_t{n};
    bool subDirectory = false;
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t* r = note + at + 2 + 12 * size_t{i};
        const uint64_t size =
            uint64_t{Get32(r + 4, big)} * static_cast<uint64_t>(ExifTypeSize(Get16(r + 2, big)));
        if (size <= 4) {
            continue;
        }
        if (size > std::numeric_limits<uint32_t>::max()) {
            return layout;
        }
        subDirectory |= Get16(r + 2, big) == kExifIfdType;
        layout.values.push_back(
            {at + 2 + 12 * size_t{i} + 8, Get32(r + 8, big), static_cast<uint32_t>(size)});
    }
    if (layout.values.empty()) {
        layout.form = MakerNoteForm::kSelfContained;  // nothing points anywhere
        return layout;
    }

    // Both readings are tried: offsets from the note's start, offsets from the TIFF header. Where
    // both fit, the one whose first value follows the records more closely wins, as writers put
    // the values right behind them.
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    const int64_t recordsAt = noteAt + static_cast<int64_t>(at);
    const int64_t recordsEndAt = noteAt + static_cast<int64_t>(recordsEnd);
    bool fitsNote = true;
    bool fitsTiff = true;
    int64_t gapNote = kNone;
    int64_t gapTiff = kNone;
    for (const MakerNoteValue& v : layout.values) {
        const int64_t from = v.offset;
        const int64_t to = from + v.size;
        fitsNote &= from >= static_cast<int64_t>(recordsEnd) && to <= static_cast<int64_t>(noteSize);
        fitsTiff &= from >= 8 && to <= structureSize && (to <= recordsAt || from >= recordsEndAt);
        gapNote = std::min(gapNote, from - static_cast<int64_t>(recordsEnd));
        if (from >= recordsEndAt && MakerNoteLayout::Inside(v, noteAt, noteSize)) {
            gapTiff = std::min(gapTiff, from - recordsEndAt);
        }
    }
    if (fitsNote && (!fitsTiff || gapNote <= gapTiff)) {
        layout.form = MakerNoteForm::kSelfContained;
        layout.values.clear();
    } else if (fitsTiff && !subDirectory) {
        layout.form = MakerNoteForm::kTiffRelative;
    } else {
        layout.values.clear();
    }
    return layout;
}

bool IsMarkedMakerNote(const uint8_t* note, size_t size) {
    return size >= 12 && ((note[10] == 'V' && note[11] == 'R') || (note[10] == 'v' && note[11] == 'r'));
}

void SetMakerNoteOffset(uint8_t* note, const MakerNoteLayout& layout, const MakerNoteValue& value,
                        uint32_t offset) {
    uint8_t* p = note + value.field;
    for (int i = 0; i < 4; ++i) {
        p[layout.bigEndian ? 3 - i : i] = static_cast<uint8_t>(offset >> (8 * i));
    }
}
