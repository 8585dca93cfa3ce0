#include "metadata/maker_note_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "metadata/exif_type.h"

namespace {

// A maker name and version come before the directory or the note's own header, within these bytes.
constexpr size_t kHeaderSpan = 32;
// Sub-directories are followed this deep.
constexpr int kMaxDepth = 4;

uint16_t Get16(const uint8_t* p, bool big) {
    return big ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p, bool big) {
    return big ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
               : p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// One way of reading a note: its byte order and where its offsets count from. A value's position
// in the note is its offset less `base` (0: the note's start; minus its header's position: the
// note's own TIFF header; the note's offset: the enclosing TIFF header).
struct Reading {
    Reading(const uint8_t* n, size_t declared, size_t readable, bool bigEndian, int64_t origin)
        : note(n), size(declared), available(readable), big(bigEndian), base(origin) {}

    const uint8_t* note;
    size_t size;       // declared bytes
    size_t available;  // readable bytes from the note's start
    bool big;
    int64_t base;
    std::vector<MakerNoteValue> values;
    size_t reach = 0;         // the furthest byte the directories and their values reach
    int64_t firstValue = -1;  // position of the top directory's first value outside its records
    std::vector<size_t> visited;

    // The note position an offset names when `size` bytes from there lie inside the note; -1 if not.
    int64_t Inside(uint32_t offset, uint64_t bytes) const {
        const int64_t pos = int64_t{offset} - base;
        if (pos < 0 || bytes > available || static_cast<uint64_t>(pos) > available - bytes) {
            return -1;
        }
        return pos;
    }

    // The directory at `at`, with everything it points at, is consistent: a count that fits, known
    // field types, every value and sub-directory inside the note, and a next-directory link of 0 or
    // inside the note. The values found are added.
    bool Directory(size_t at, int depth) {
        const bool top = depth == 0;
        const size_t limit = top ? size : available;
        if (depth > kMaxDepth || at > limit || limit - at < 2 ||
            std::find(visited.begin(), visited.end(), at) != visited.end()) {
            return false;
        }
        visited.push_back(at);
        const uint16_t n = Get16(note + at, big);
        const size_t recordsEnd = at + 2 + 12 * size_t{n};
        if ((top && n == 0) || recordsEnd > limit) {
            return false;
        }
        reach = std::max(reach, recordsEnd);
        if (recordsEnd + 4 <= limit) {
            const uint32_t link = Get32(note + recordsEnd, big);
            if (link != 0) {
                if (Inside(link, 2) < 0) {
                    return false;
                }
                values.push_back({recordsEnd, link, 0});
            }
            reach = std::max(reach, recordsEnd + 4);
        }
        for (uint16_t i = 0; i < n; ++i) {
            const size_t record = at + 2 + 12 * size_t{i};
            const uint16_t type = Get16(note + record + 2, big);
            const uint32_t count = Get32(note + record + 4, big);
            const uint64_t bytes = uint64_t{count} * static_cast<uint64_t>(ExifTypeSize(type));
            if (ExifTypeSize(type) == 0) {
                return false;
            }
            const uint32_t offset = Get32(note + record + 8, big);
            if (count == 1 && (type == kExifIfdType || type == kExifLong)) {
                // A link to a sub-directory: always for the directory type, and for a LONG that
                // names a whole directory of its own, ending its chain, behind these records.
                const int64_t pos = Inside(offset, 2);
                if (type == kExifLong && !(pos >= static_cast<int64_t>(recordsEnd) && pos % 2 == 0 &&
                                           LinksDirectory(static_cast<size_t>(pos), depth))) {
                    continue;
                }
                if (pos < 0 || !Directory(static_cast<size_t>(pos), depth + 1)) {
                    return false;
                }
                values.push_back({record + 8, offset, 2});
                continue;
            }
            if (bytes <= 4) {
                continue;
            }
            const int64_t pos = Inside(offset, bytes);
            if (pos < 0 || (pos < static_cast<int64_t>(recordsEnd) &&
                            pos + static_cast<int64_t>(bytes) > static_cast<int64_t>(at))) {
                return false;
            }
            values.push_back({record + 8, offset, static_cast<uint32_t>(bytes)});
            reach = std::max(reach, static_cast<size_t>(pos) + static_cast<size_t>(bytes));
            if (top && (firstValue < 0 || pos < firstValue)) {
                firstValue = pos;
            }
        }
        return true;
    }

    // A LONG names a sub-directory when a trial reading finds one there with entries and no next
    // directory.
    bool LinksDirectory(size_t pos, int depth) const {
        Reading trial(note, size, available, big, base);
        trial.visited = visited;
        if (!trial.Directory(pos, depth + 1)) {
            return false;
        }
        const uint16_t n = Get16(note + pos, big);
        const size_t recordsEnd = pos + 2 + 12 * size_t{n};
        return n > 0 && recordsEnd + 4 <= available && Get32(note + recordsEnd, big) == 0;
    }
};

bool IsTiffHeader(const uint8_t* p, bool& big) {
    big = std::memcmp(p, "MM\0*", 4) == 0;
    return big || std::memcmp(p, "II*\0", 4) == 0;
}

}  // namespace

MakerNoteLayout ReadMakerNoteLayout(const uint8_t* note, size_t noteSize, size_t available, int64_t noteAt,
                                    int64_t structureSize, bool structureBig) {
    MakerNoteLayout layout;
    layout.extent = noteSize;
    if (!note || noteSize == 0) {
        return layout;
    }
    available = std::max(available, noteSize);
    if (structureSize > noteAt && noteAt >= 0) {
        available = std::min(available, static_cast<size_t>(std::max<int64_t>(static_cast<int64_t>(noteSize),
                                                                              structureSize - noteAt)));
    }

    // A TIFF header of its own: offsets count from it, so the note moves whole.
    bool sawHeader = false;
    for (size_t k = 0; k <= kHeaderSpan && k + 8 <= noteSize; k += 2) {
        bool big = false;
        if (!IsTiffHeader(note + k, big)) {
            continue;
        }
        sawHeader = true;
        Reading r(note, noteSize, available, big, -static_cast<int64_t>(k));
        const int64_t dir = r.Inside(Get32(note + k + 4, big), 2);
        if (dir >= 0 && r.Directory(static_cast<size_t>(dir), 0)) {
            layout.form = MakerNoteForm::kSelfContained;
            layout.bigEndian = big;
            layout.extent = std::max(noteSize, r.reach);
            return layout;
        }
    }
    if (sawHeader) {
        return layout;
    }

    // A directory in the header span, in either byte order, its offsets counted from the note's
    // start or from the enclosing TIFF header, taken only when consistent as a whole. Of several,
    // the one with the most entries wins, then the one whose first value follows its records most
    // closely, as writers put the values right behind them.
    bool found = false;
    Reading best(note, noteSize, available, false, 0);
    uint16_t bestEntries = 0;
    int64_t bestGap = 0;
    for (size_t k = 0; k <= kHeaderSpan && k + 2 <= noteSize; k += 2) {
        for (const bool big : {structureBig, !structureBig}) {
            for (const int64_t base : {int64_t{0}, noteAt}) {
                if (base < 0) {
                    continue;
                }
                Reading r(note, noteSize, available, big, base);
                if (!r.Directory(k, 0)) {
                    continue;
                }
                const uint16_t n = Get16(note + k, big);
                const int64_t gap =
                    r.firstValue < 0 ? 0 : r.firstValue - static_cast<int64_t>(k + 2 + 12 * n);
                if (!found || n > bestEntries || (n == bestEntries && gap < bestGap)) {
                    best = r;
                    bestEntries = n;
                    bestGap = gap;
                    found = true;
                }
            }
        }
    }
    if (!found) {
        return layout;
    }
    layout.bigEndian = best.big;
    layout.extent = std::max(noteSize, best.reach);
    if (best.base == 0 || best.values.empty()) {
        layout.form = MakerNoteForm::kSelfContained;
        return layout;
    }
    layout.form = MakerNoteForm::kTiffRelative;
    layout.values = std::move(best.values);
    // A footer of the note's byte order and the TIFF header's magic, then the note's own offset.
    bool footerBig = false;
    if (noteSize >= 8 && IsTiffHeader(note + noteSize - 8, footerBig) && footerBig == layout.bigEndian) {
        layout.values.push_back({noteSize - 4, Get32(note + noteSize - 4, footerBig), 0});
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
