// The writing side of CExifTags: entries made in memory, Exif blocks for exported images, and one
// tag changed in an existing file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "camproc/vrw_format.h"
#include "metadata/exif_tags.h"

namespace {

// Export and editing take separate paths here. For an export, BuildExifBlock captures the maker
// note from the source, BuildDefaultIfds completes the linked list of entries, and WriteExifBlock
// writes the IFDs one after another, going back to fill in offsets that are known later. Editing
// bypasses that list: UpdateTag works on the raw records of a file, in EditJpegExif for JPEG and
// otherwise by an overwrite in place or through AppendExifIfd. Both paths share m_stream, which
// points at the output during an export, and m_base, the position that offsets count from.
// Failures travel as exceptions and become 0 or -1 at BuildExifBlock and UpdateTag.
struct MalformedFile {};

// Reads exactly n bytes at a position, or fails as a malformed file.
std::vector<uint8_t> ReadAt(ByteStream& s, int64_t pos, size_t n) {
    // The buffer is allocated before anything is read, so callers bound n by the stream, the
    // structure or a fixed limit first.
    std::vector<uint8_t> b(n);
    s.Seek(pos, ByteStream::kBegin);
    if (s.Read(b.data(), n) != n) {
        throw MalformedFile{};
    }
    return b;
}

// Writes into existing bytes and does not grow the vector, unlike AppendLe; the caller guarantees
// that at + 1 lies inside it.
void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Appends the low size bytes of v, lowest first: AppendLe(b, 300, 2) adds 0x2C and then 0x01.
void AppendLe(std::vector<uint8_t>& b, uint64_t v, int size) {
    for (int i = 0; i < size; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Numbers of a TIFF structure in a given byte order.
struct Order {
    bool big;
    uint16_t Get16(const uint8_t* p) const {
        return big ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    uint32_t Get32(const uint8_t* p) const {
        // The bytes are widened to uint32_t before shifting; as plain ints, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return big ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                   : p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    }
    void Put16(uint8_t* p, uint16_t v) const {
        if (big) {
            p[0] = static_cast<uint8_t>(v >> 8);
            p[1] = static_cast<uint8_t>(v);
        } else {
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
    }
    void Put32(uint8_t* p, uint32_t v) const {
        for (int i = 0; i < 4; ++i) {
            // The lowest byte comes first in the loop, and big mirrors its place: for 0x11223344,
            // i = 0 puts 0x44 at p[3] in big-endian order and at p[0] in little-endian order.
            p[big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entries in memory

void CExifEntry::StoreElement(int i, int size, uint64_t bits) {
    // Values stay in the byte order the entry reports, and are turned into little-endian when they
    // are laid out for export. An index of 0 or more stores one element, or nothing if Element has
    // no place for it; a negative index fills the whole value.
    const bool big = BigEndian();
    auto store = [&](uint8_t* p) {
        for (int b = 0; b < size; ++b) {
            p[big ? size - 1 - b : b] = static_cast<uint8_t>(bits >> (8 * b));
        }
    };
    if (i >= 0) {
        if (uint8_t* p = Element(static_cast<uint32_t>(i), size)) {
            store(p);
        }
        return;
    }
    // Stops before an incomplete last element: with size 4 and 10 stored bytes, offsets 0 and 4
    // are filled and the last two bytes stay as they are.
    for (size_t off = 0; off + static_cast<size_t>(size) <= m_value.size();
         off += static_cast<size_t>(size)) {
        store(m_value.data() + off);
    }
}

void CExifEntry::SetByte(uint8_t value, int i) {
    StoreElement(i, 1, value);
}

void CExifEntry::SetShort(uint16_t value, int i) {
    StoreElement(i, 2, value);
}

// On a SHORT entry this stores two bytes and indexes in two-byte steps, because a four-byte store
// would spill into the next element. The high half is dropped: 70000 is stored as 4464.
void CExifEntry::SetLong(uint32_t value, int i) {
    if (type == kExifShort) {
        StoreElement(i, 2, static_cast<uint16_t>(value));
    } else {
        StoreElement(i, 4, value);
    }
}

void CExifEntry::SetSLong(int32_t value, int i) {
    if (type == kExifSShort) {
        // The cast keeps the two's complement bits, so -2 is stored as 0xFFFE.
        StoreElement(i, 2, static_cast<uint16_t>(value));
    } else {
        StoreElement(i, 4, static_cast<uint32_t>(value));
    }
}

void CExifEntry::SetAscii(char c, int i) {
    if (i >= 0) {
        StoreElement(i, 1, static_cast<uint8_t>(c));
        return;
    }
    // An empty value has no last byte for the NUL, and end() - 1 below would be undefined on it.
    if (m_value.empty()) {
        return;
    }
    std::fill(m_value.begin(), m_value.end() - 1, static_cast<uint8_t>(c));
    m_value.back() = 0;
}

void CExifEntry::SetRational(uint32_t numerator, uint32_t denominator, int i) {
    // Other types have elements of a different meaning or size, and an eight-byte store would run
    // over several of them, so the call leaves them unchanged.
    if (type != kExifRational && type != kExifSRational) {
        return;
    }
    const bool big = BigEndian();
    // Numerator first whatever the byte order: two 32-bit numbers, not one 64-bit one.
    uint64_t bits =
        big ? (uint64_t{numerator} << 32) | denominator : (uint64_t{denominator} << 32) | numerator;
    // For 72/1 the bits are 0x0000004800000001 in big-endian order, stored from the top, and
    // 0x0000000100000048 in little-endian order, stored from the bottom. In both cases the 72
    // fills the first four bytes.
    StoreElement(i, 8, bits);
}

// Picks the setter from the entry's type. Rationals, floats and doubles reach the default and keep
// their value, so callers that need a rational use SetRational.
void CExifEntry::SetValue(uint32_t value, int i) {
    switch (type) {
        case kExifAscii:
            SetAscii(static_cast<char>(value), i);
            break;
        case kExifShort:
        case kExifSShort:
            SetShort(static_cast<uint16_t>(value), i);
            break;
        case kExifLong:
            SetLong(value, i);
            break;
        case kExifUndefined:
            SetByte(static_cast<uint8_t>(value), i);
            break;
        case kExifSLong:
            SetSLong(static_cast<int32_t>(value), i);
            break;
        default:
            break;
    }
}

void CExifEntry::SetRawValue(const uint8_t* data, size_t n) {
    m_value.assign(data, data + n);
    // Only for one-byte types is the length in bytes also the element count. For wider types count
    // keeps its old value, and the caller has to keep the two in step.
    if (ExifTypeSize(type) == 1) {
        count = static_cast<uint32_t>(n);
    }
}

// An IFD is identified by index and kind together. WriteExifBlock uses the result both as the
// record count it writes and to work out where the IFD's data area begins.
int CExifTags::CountEntries(uint16_t ifdIndex, uint16_t kind) const {
    int n = 0;
    for (CExifEntry* e = m_head; e; e = e->next) {
        n += e->ifdIndex == ifdIndex && e->kind == kind;
    }
    return n;
}

// Links the entry into the list so that the entries of one IFD stay in ascending tag order, which
// TIFF asks of a directory. With 271 and 274 present, 272 is linked in front of 274; a tag equal
// to an existing one goes behind it.
void CExifTags::InsertEntry(CExifEntry* entry) {
    entry->m_owner = this;
    CExifEntry* prev = nullptr;
    CExifEntry* lastOfGroup = nullptr;
    for (CExifEntry* e = m_head; e; prev = e, e = e->next) {
        if (e->ifdIndex == entry->ifdIndex && e->kind == entry->kind) {
            if (e->tag > entry->tag) {
                entry->next = e;
                (prev ? prev->next : m_head) = entry;
                return;
            }
            lastOfGroup = e;
        }
    }
    // No larger tag was found in this IFD. The entry follows the last one of its group, or, as the
    // first of a new group, goes to the end of the list, where prev has arrived by now.
    CExifEntry* after = lastOfGroup ? lastOfGroup : prev;
    if (after) {
        entry->next = after->next;
        after->next = entry;
    } else {
        entry->next = nullptr;
        m_head = entry;
    }
}

void CExifTags::RemoveEntry(CExifEntry* entry) {
    // m_noteMove refers to the entry by a bare pointer that LayOutValue compares against, so it is
    // reset before the entry is deleted.
    if (entry == m_noteMove.note) {
        m_noteMove = MakerNoteMove();
    }
    // Walking over the links instead of the entries lets the head be unlinked like any other
    // entry. An entry that is not in the list is neither unlinked nor deleted.
    for (CExifEntry** link = &m_head; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            delete entry;
            return;
        }
    }
}

CExifEntry* CExifTags::AddEntry(uint16_t ifdIndex, uint16_t kind, uint16_t tag, uint16_t type,
                                uint32_t count) {
    // There is no check for an entry with the same tag, so callers look for one or remove it
    // first. The list owns the new entry, and RemoveEntry deletes it.
    auto* e = new CExifEntry(this, ifdIndex, kind, tag, type, count);
    InsertEntry(e);
    return e;
}

// ---------------------------------------------------------------------------------------------
// Preparing a parsed source for export

void CExifTags::StartEmpty() {
    // The empty list counts as parsed, because BuildExifBlock returns 0 for an object that is not.
    FreeEntries();
    m_littleEndian = 1;
    m_parsed = true;
}

void CExifTags::BuildDefaultIfds(int64_t thumbnailLength, int width, int height, int /*thumbWidth*/,
                                 int /*thumbHeight*/, bool bare, int lightSource) {
    auto remove = [this](uint16_t ifdIndex, uint16_t kind, std::initializer_list<uint16_t> tags) {
        for (uint16_t tag : tags) {
            if (CExifEntry* e = FindEntry(tag, ifdIndex, kind)) {
                RemoveEntry(e);
            }
        }
    };
    // Fill 0 means none; ASCII fills count - 1 characters and ends with a NUL.
    auto ensure = [this](uint16_t ifdIndex, uint16_t kind, uint16_t tag, uint16_t type, uint32_t count,
                         uint32_t fill) {
        // An entry that exists is returned untouched, even if its type or count differs from the
        // one asked for. Where the export needs a certain value, it is set separately afterwards.
        CExifEntry* e = FindEntry(tag, ifdIndex, kind);
        if (!e) {
            e = AddEntry(ifdIndex, kind, tag, type, count);
            if (fill != 0) {
                e->SetValue(fill, -1);
            }
        }
        return e;
    };
    auto valueIs = [](CExifEntry* e, const char* text) {
        // Compares four raw bytes without a terminator, so the size is checked first to keep
        // memcmp inside the value.
        return e && e->GetByteSize() >= 4 && std::memcmp(e->GetData(), text, 4) == 0;
    };
    auto setBytes = [](CExifEntry* e, const char* bytes, int n) {
        // The length is passed explicitly because some of the strings contain NUL bytes that
        // belong to the value.
        for (int i = 0; i < n; ++i) {
            e->SetByte(static_cast<uint8_t>(bytes[i]), i);
        }
    };

    // A source without a version gets the lowest one that covers its tags (the time offsets came
    // with 2.31).
    const bool hadVersion = FindEntry(36864, 0, kExifIfdExif) != nullptr;
    // The bare form is written without IFD0, Interoperability IFD and thumbnail IFD, so its branch
    // touches the Exif IFD alone. Removal comes before the ensure calls, which then fill the gaps
    // without bringing back a source value that was dropped.
    if (!bare) {
        remove(0, kExifIfdMain, {256, 257, 258, 259, 273, 262, 277, 284, 530, 278, 279, 34675, 34377, 50341});
        ensure(0, kExifIfdMain, 270, kExifAscii, 20, ' ');
        ensure(0, kExifIfdMain, 271, kExifAscii, 20, ' ');
        ensure(0, kExifIfdMain, 272, kExifAscii, 20, ' ');
        ensure(0, kExifIfdMain, 274, kExifShort, 1, 1);
        ensure(0, kExifIfdMain, 282, kExifRational, 1, 0);
        ensure(0, kExifIfdMain, 283, kExifRational, 1, 0);
        ensure(0, kExifIfdMain, 296, kExifShort, 1, 2);
        ensure(0, kExifIfdMain, 531, kExifShort, 1, 0);
        // Pointer tags start without a usable offset. LayOutValue and patchPointer supply it
        // during writing, once the place of the target is known.
        ensure(0, kExifIfdMain, kTagExifIfd, kExifLong, 1, 0);
        ensure(0, kExifIfdExif, 36864, kExifUndefined, 4, '0');
        ensure(0, kExifIfdExif, 36867, kExifAscii, 20, ' ');
        ensure(0, kExifIfdExif, 36868, kExifAscii, 20, ' ');
        ensure(0, kExifIfdExif, 37121, kExifUndefined, 4, 0);
        ensure(0, kExifIfdExif, 40960, kExifUndefined, 4, '0');
        ensure(0, kExifIfdExif, 40961, kExifShort, 1, 1);
        ensure(0, kExifIfdExif, 40962, kExifLong, 1, 0);
        ensure(0, kExifIfdExif, 40963, kExifLong, 1, 0);
        ensure(0, kExifIfdExif, kTagInteropIfd, kExifLong, 1, 0);
        ensure(0, kExifIfdInterop, 1, kExifAscii, 4, 0);
        ensure(0, kExifIfdInterop, 2, kExifUndefined, 4, '0');
        // The ensure call above guarantees that the entry exists, so the result is used without a
        // null check. The value also replaces whatever the source had.
        FindEntry(531, 0, kExifIfdMain)->SetShort(2, 0);
    } else {
        remove(0, kExifIfdExif, {37121, 37122, 40962, 40963, 40965, 50341});
        ensure(0, kExifIfdExif, 36864, kExifUndefined, 4, '0');
        ensure(0, kExifIfdExif, 40960, kExifUndefined, 4, '0');
        ensure(0, kExifIfdExif, 40961, kExifShort, 1, 1);
    }

    // ensure cannot fill rationals, so a resolution with a zero numerator is caught here and
    // becomes 72/1. In the bare form there may be no such entry, hence the null check.
    for (uint16_t tag : {kTagXResolution, kTagYResolution}) {
        CExifEntry* e = FindEntry(tag, 0, kExifIfdMain);
        if (e && e->GetRational(0).numerator == 0) {
            e->SetRational(72, 1, 0);
        }
    }
    CExifEntry* version = FindEntry(36864, 0, kExifIfdExif);
    const bool offsetTimes = FindEntry(36880, 0, kExifIfdExif) || FindEntry(36881, 0, kExifIfdExif) ||
                             FindEntry(36882, 0, kExifIfdExif);
    // Both branches above ensure the version tag, so the pointer is valid here. A version just
    // added reads "0000" and becomes "0231" if a time offset tag is present, otherwise "0210"; a
    // source version other than "0000" is kept.
    if (!hadVersion && offsetTimes) {
        setBytes(version, "0231", 4);
    } else if (valueIs(version, "0000")) {
        setBytes(version, "0210", 4);
    }
    // The bare branch removed this tag and the two size tags handled below, so these steps find
    // nothing there.
    if (CExifEntry* e = FindEntry(37121, 0, kExifIfdExif)) {
        setBytes(e, "\1\2\3\0", 4);
    }
    if (CExifEntry* e = FindEntry(40960, 0, kExifIfdExif); valueIs(e, "0000")) {
        setBytes(e, "0100", 4);
    }
    // One value, whatever count the source gave, in its type where that holds the size.
    for (uint16_t tag : {40962, 40963}) {
        if (CExifEntry* e = FindEntry(tag, 0, kExifIfdExif)) {
            const uint32_t size = static_cast<uint32_t>(tag == 40962 ? width : height);
            // A SHORT width of 6000 stays SHORT, while 70000 needs a LONG. The type is read here
            // because RemoveEntry deletes e on the next line.
            const uint16_t type = e->type == kExifShort && size <= 0xFFFF ? kExifShort : kExifLong;
            RemoveEntry(e);
            AddEntry(0, kExifIfdExif, tag, type, 1)->SetLong(size, 0);
        }
    }
    if (CExifEntry* e = FindEntry(1, 0, kExifIfdInterop)) {
        setBytes(e, "R98\0", 4);
    }
    if (CExifEntry* e = FindEntry(2, 0, kExifIfdInterop); valueIs(e, "0000")) {
        setBytes(e, "0100", 4);
    }
    // Versions up to 2.0 predate the Interoperability IFD.
    if (version && version->GetByteSize() >= 4 && std::memcmp(version->GetData(), "0200", 4) <= 0) {
        // The version is four ASCII digits, so byte order is version order: "0200" loses the IFD
        // and "0210" keeps it. The pointer and the entries go together, since either one alone
        // would be useless; WriteExifBlock then finds no tag 1 and skips the IFD.
        remove(0, kExifIfdExif, {kTagInteropIfd});
        remove(0, kExifIfdInterop, {1, 2});
    }
    // A negative value means that the source's setting stays. The tag is changed where it exists
    // but not added.
    if (lightSource >= 0) {
        if (CExifEntry* e = FindEntry(37384, 0, kExifIfdExif)) {
            e->SetValue(static_cast<uint32_t>(lightSource), 0);
        }
    }
    if (!bare && thumbnailLength > 0) {
        // The new thumbnail is always JPEG, so Compression says 6 even where the source's said 1.
        ensure(1, kExifIfdMain, kTagCompression, kExifShort, 1, 6)->SetShort(6, 0);
        ensure(1, kExifIfdMain, kTagXResolution, kExifRational, 1, 0);
        ensure(1, kExifIfdMain, kTagYResolution, kExifRational, 1, 0);
        ensure(1, kExifIfdMain, 296, kExifShort, 1, 2);
        ensure(1, kExifIfdMain, kTagJpegIfOffset, kExifLong, 1, 0);
        ensure(1, kExifIfdMain, kTagJpegIfLength, kExifLong, 1, 0);
        remove(1, kExifIfdMain, {256, 257, 258, 273, 262, 284, 530, 278, 279, 34377, 277});
        FindEntry(kTagXResolution, 1, kExifIfdMain)->SetRational(72, 1, 0);
        FindEntry(kTagYResolution, 1, kExifIfdMain)->SetRational(72, 1, 0);
        // This value is a placeholder: LayOutValue writes the end of this IFD's data instead,
        // which is where WriteExifBlock puts the thumbnail.
        FindEntry(kTagJpegIfOffset, 1, kExifIfdMain)->SetLong(0, 0);
        FindEntry(kTagJpegIfLength, 1, kExifIfdMain)
            ->SetLong(static_cast<uint32_t>(std::min<int64_t>(thumbnailLength, UINT32_MAX)), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing Exif blocks (little-endian "II")

void CExifTags::WriteLe16(uint16_t v) {
    // Taking the number apart by shifts gives the same output whatever the byte order of the
    // machine.
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    m_stream->Write(b, 2);
}

void CExifTags::WriteLe32(uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    m_stream->Write(b, 4);
}

int64_t CExifTags::WriteExifHeader() {
    m_stream->Write("Exif\0\0", 6);
    // Offsets count from the "II" mark and not from the "Exif" identifier before it. The 8 written
    // below is the length of the TIFF header, so IFD0 starts right behind it.
    const int64_t base = m_stream->GetPosition();
    m_stream->Write("II", 2);
    WriteLe16(42);
    WriteLe32(8);
    return base;
}

namespace {

// Gives the space a value takes when written: at least the four bytes of the record's field, and
// an even number so that the next value starts on a word boundary. Sizes 3, 5 and 20 give 4, 6 and
// 20.
int64_t LaidSize(int64_t valueSize) {
    int64_t n = std::max<int64_t>(valueSize, 4);
    return (n + 1) & ~int64_t{1};
}

// The entries of one IFD, starting at first (entries of other IFDs in between are passed over).
template <typename F>
void ForEachOfIfd(const CExifEntry* first, int n, F&& f) {
    // n is the count written in front of the records, so the walk stops after that many matches
    // and the directory does not get more records than it declares.
    for (const CExifEntry* e = first; e && n > 0; e = e->next) {
        if (e->ifdIndex == first->ifdIndex && e->kind == first->kind) {
            f(e);
            --n;
        }
    }
}

}  // namespace

// WriteIfdEntries needs this total before it lays out the first value, because the Exif pointer
// and the thumbnail offset refer to the end of the data area. Values of up to four bytes live in
// their record and add nothing.
int64_t CExifTags::GetDataAreaSize(const CExifEntry* first, int n) {
    int64_t total = 0;
    if (first) {
        ForEachOfIfd(first, n, [&](const CExifEntry* e) {
            int64_t size = LaidSize(e->GetByteSize());
            if (size > 4) {
                total += size;
            }
        });
    }
    return total;
}

std::vector<uint8_t> CExifEntry::LayOutMakerNote(int64_t dataPosition, uint32_t& countOut) const {
    // The maker note is laid out again as an IFD of its own, in little-endian order, with its long
    // values packed after it. Its preview (129) and tag 3584 stay behind.
    std::vector<const CExifEntry*> kept;
    for (const CExifEntry* e = m_owner->GetFirstEntry(); e; e = e->next) {
        if (e->kind == kExifIfdMakerNote && e->tag != 129 && e->tag != 3584) {
            kept.push_back(e);
        }
    }
    std::vector<uint8_t> out;
    std::vector<uint8_t> values;
    AppendLe(out, kept.size(), 2);
    // The 6 covers the two-byte entry count and the four-byte next-IFD offset around the records.
    // For three entries at position 200 the values start at 200 + 36 + 6 = 242.
    const int64_t valuesStart = dataPosition + 12 * static_cast<int64_t>(kept.size()) + 6;
    for (const CExifEntry* e : kept) {
        AppendLe(out, e->tag, 2);
        AppendLe(out, e->type, 2);
        AppendLe(out, e->count, 4);
        std::vector<uint8_t> converted;
        const int size = ExifTypeSize(e->type);
        // A type with an element size of 0 contributes no bytes, and its field is then padded with
        // four zeros below.
        for (uint32_t i = 0; size > 0 && i < e->count; ++i) {
            if (e->type == kExifRational || e->type == kExifSRational) {
                ExifRational r = e->GetRational(i);
                // The numerator is a magnitude with a separate sign. Multiplying by a sign of -1
                // as an unsigned number wraps to two's complement: 3 becomes 0xFFFFFFFD, the bits
                // of -3.
                AppendLe(converted, static_cast<uint32_t>(r.numerator * static_cast<uint32_t>(r.sign)), 4);
                AppendLe(converted, r.denominator, 4);
            } else if (size == 2) {
                AppendLe(converted, e->GetShort(i), 2);
            } else if (size == 4) {
                AppendLe(converted, e->GetLong(i), 4);
            } else if (size == 8) {
                uint64_t bits;
                double d = e->GetDouble(i);
                std::memcpy(&bits, &d, 8);
                AppendLe(converted, bits, 8);
            } else {
                converted.push_back(e->GetByte(i));
            }
        }
        if (e->tag == 0) {
            // The marker in lower case says the maker note was rewritten (its preview is gone).
            converted.resize(4, 0);
            for (int i = 0; i < 4; ++i) {
                converted[i] = static_cast<uint8_t>(std::tolower(e->GetByte(i)));
            }
        }
        if (converted.size() <= 4) {
            converted.resize(4, 0);
            out.insert(out.end(), converted.begin(), converted.end());
        } else {
            // Offsets count from the TIFF header and not from the note, so the result is valid
            // solely at the dataPosition it was laid out for.
            AppendLe(out, static_cast<uint32_t>(valuesStart + static_cast<int64_t>(values.size())), 4);
            values.insert(values.end(), converted.begin(), converted.end());
        }
    }
    // The next-IFD offset is part of the 6 bytes counted in valuesStart, so it has to come between
    // the records and the values.
    AppendLe(out, 0, 4);
    out.insert(out.end(), values.begin(), values.end());
    countOut = static_cast<uint32_t>(out.size());
    return out;
}

bool CExifEntry::IsMakerNoteLaidOut() const {
    if (tag != kTagMakerNote || kind != kExifIfdExif || !m_owner->FindEntry(0, 0, kExifIfdMakerNote)) {
        return false;
    }
    // Only when it fits the space the original maker note takes.
    uint32_t laidCount = 0;
    // The size of the layout does not depend on its position, so 0 serves for the measurement.
    // LayOutValue lays the note out again with the real position.
    return static_cast<int64_t>(LayOutMakerNote(0, laidCount).size()) <= LaidSize(GetByteSize());
}

std::vector<uint8_t> CExifEntry::LayOutValue(int64_t dataPosition, int64_t dataEnd,
                                             uint32_t& countOut) const {
    // The result is at least four bytes long and of even length. WriteIfdEntries puts four bytes
    // into the record itself and moves anything longer to the data area. countOut differs from
    // count only when the maker note is laid out anew.
    countOut = count;
    std::vector<uint8_t> buffer(static_cast<size_t>(LaidSize(GetByteSize())), 0);
    auto putField = [&](uint32_t v) { PutLe32(buffer, 0, v); };
    switch (tag) {
        case kTagGpsIfd:
        case kTagInteropIfd:
            putField(static_cast<uint32_t>(dataPosition));  // rewritten once its IFD is placed
            return buffer;
        case kTagExifIfd:
        case kTagJpegIfOffset:
            // The Exif IFD, respectively the thumbnail, follows this IFD's data.
            putField(static_cast<uint32_t>(dataEnd));
            return buffer;
        default:
            break;
    }
    // countOut keeps the source's count here. Bytes that PrepareMakerNote took from behind the
    // declared size are written along with the note but stay outside its count.
    if (this == m_owner->m_noteMove.note) {
        return m_owner->LayOutMovedMakerNote(dataPosition);
    }
    if (IsMakerNoteLaidOut()) {
        uint32_t laidCount = 0;
        std::vector<uint8_t> note = LayOutMakerNote(dataPosition, laidCount);
        // The copy fits because IsMakerNoteLaidOut compared the note with the same LaidSize the
        // buffer was made with. What remains behind it stays zero.
        std::copy(note.begin(), note.end(), buffer.begin());
        countOut = laidCount;
        return buffer;
    }
    const int size = ExifTypeSize(type);
    size_t at = 0;
    for (uint32_t i = 0; size > 0 && i < count; ++i, at += static_cast<size_t>(size)) {
        switch (type) {
            case kExifShort:
            case kExifSShort:
                PutLe16(buffer, at, GetShort(i));
                break;
            case kExifLong:
            case kExifSLong:
            case kExifFloat:
            case kExifIfdType:
                PutLe32(buffer, at, GetLong(i));
                break;
            case kExifRational:
            case kExifSRational: {
                ExifRational r = GetRational(i);
                PutLe32(buffer, at, r.numerator * static_cast<uint32_t>(r.sign));
                PutLe32(buffer, at + 4, r.denominator);
                break;
            }
            case kExifDouble: {
                double d = GetDouble(i);
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                // The low half goes first, as this is one little-endian 64-bit number, unlike the
                // two separate numbers of a rational.
                PutLe32(buffer, at, static_cast<uint32_t>(bits));
                PutLe32(buffer, at + 4, static_cast<uint32_t>(bits >> 32));
                break;
            }
            default:
                buffer[at] = GetByte(i);
                break;
        }
    }
    return buffer;
}

// Takes a copy of a note that will not be laid out anew, together with the places of its offsets.
// It reads from m_stream and m_base, so it must run while they still describe the source, before
// BuildExifBlock switches to the output.
void CExifTags::PrepareMakerNote() {
    m_noteMove = MakerNoteMove();
    CExifEntry* note = FindEntry(kTagMakerNote, 0, kExifIfdExif);
    // A value of up to four bytes sits in its record and has no offsets to move, and without a
    // source position the distance of the move could not be worked out.
    if (!note || note->GetByteSize() <= 4 || note->IsMakerNoteLaidOut() || note->valueOffset < 0) {
        return;
    }
    const size_t size = note->m_value.size();
    std::vector<uint8_t> bytes = note->m_value;
    try {
        // Entries may point a little past the declared size: what follows is read with the note.
        const int64_t from = m_base + note->valueOffset + static_cast<int64_t>(size);
        // The extra read ends at the end of the structure and takes at most kMaxNoteReach bytes.
        // If the note is the last thing in the structure, more is 0 and nothing is read.
        const int64_t more = std::min<int64_t>(m_structureEnd - from, kMaxNoteReach);
        if (more > 0) {
            const std::vector<uint8_t> after = ReadAt(*m_stream, from, static_cast<size_t>(more));
            bytes.insert(bytes.end(), after.begin(), after.end());
        }
    } catch (const MalformedFile&) {
    } catch (const StreamError&) {
    }
    // A failed read of what follows is tolerated: the note is then moved with its declared bytes
    // alone.
    m_noteMove.note = note;
    m_noteMove.layout = ReadMakerNoteLayout(bytes.data(), size, bytes.size(), note->valueOffset,
                                            m_structureEnd - m_base, IsBigEndian());
    // Keeps as much as the entries reach, but not less than the declared size: with a size of 1000
    // and an extent of 1200, 1200 bytes stay of whatever was read.
    bytes.resize(std::max(size, m_noteMove.layout.extent));
    m_noteMove.bytes = std::move(bytes);
}

std::vector<uint8_t> CExifTags::LayOutMovedMakerNote(int64_t dataPosition) const {
    // The note and what it reaches move together, so every offset moves by the same distance.
    std::vector<uint8_t> out = m_noteMove.bytes;
    const MakerNoteLayout& layout = m_noteMove.layout;
    if (layout.form == MakerNoteForm::kTiffRelative) {
        // A note that stood at 900 and now goes to 700 has a shift of -200, so an offset of 1000
        // becomes 800. Forms other than kTiffRelative are copied with their offsets unchanged.
        const int64_t shift = dataPosition - m_noteMove.note->valueOffset;
        for (const MakerNoteValue& v : layout.values) {
            SetMakerNoteOffset(out.data(), layout, v, static_cast<uint32_t>(int64_t{v.offset} + shift));
        }
    }
    out.resize(static_cast<size_t>(LaidSize(static_cast<int64_t>(out.size()))), 0);
    return out;
}

// Reads the bare block back from the output and checks that the maker note in it is recognised the
// same way as in the source. In this form the block begins directly with the Exif IFD, and its
// offsets count from blockStart.
bool CExifTags::MakerNoteReadsAsPrepared(int64_t blockStart) {
    try {
        const std::vector<uint8_t> block =
            ReadAt(*m_stream, blockStart, static_cast<size_t>(m_stream->GetLength() - blockStart));
        const Order le{false};
        // A block too short to hold a count is treated as an empty directory, and the loop
        // condition keeps each record inside the block.
        const size_t n = block.size() >= 2 ? le.Get16(block.data()) : 0;
        for (size_t i = 0; i < n && 2 + 12 * (i + 1) <= block.size(); ++i) {
            const uint8_t* r = &block[2 + 12 * i];
            if (le.Get16(r) != kTagMakerNote) {
                continue;
            }
            const uint64_t size =
                uint64_t{le.Get32(r + 4)} * static_cast<uint64_t>(ExifTypeSize(le.Get16(r + 2)));
            const uint32_t at = le.Get32(r + 8);
            // size is 64 bits wide, so the sum cannot wrap around. A note of up to four bytes has
            // no offset to follow and does not match what was prepared.
            if (size <= 4 || at + size > block.size()) {
                return false;
            }
            const uint8_t* note = &block[at];
            // The exporter takes a note with the program's marker for a directory re-based from the
            // TIFF header.
            if (IsMarkedMakerNote(note, static_cast<size_t>(size))) {
                return m_noteMove.layout.form == MakerNoteForm::kTiffRelative;
            }
            const MakerNoteLayout read =
                ReadMakerNoteLayout(note, static_cast<size_t>(size), block.size() - at, at,
                                    static_cast<int64_t>(block.size()), false);
            const MakerNoteLayout& prepared = m_noteMove.layout;
            // The offsets have moved with the note and would differ, so the comparison covers the
            // form and the fields that hold offsets, in order, and not the values in them.
            return read.form == prepared.form &&
                   std::equal(read.values.begin(), read.values.end(), prepared.values.begin(),
                              prepared.values.end(),
                              [](const MakerNoteValue& a, const MakerNoteValue& b) { return a.field == b.field; });
        }
        // Without a maker note in the block there is nothing that could be read differently.
        return true;
    } catch (const MalformedFile&) {
        return false;
    } catch (const StreamError&) {
        return false;
    }
}

// Writes records and values in one pass: the records run on in sequence, and each long value is
// written with a jump to the data area and back. dataStart and dataUsed count from m_base, and the
// caller learns from dataUsed where the next IFD can start. Without entries the result is an empty
// directory.
void CExifTags::WriteIfdEntries(CExifEntry* first, int n, int64_t dataStart, int64_t& dataUsed) {
    const int64_t total = GetDataAreaSize(first, n);
    WriteLe16(static_cast<uint16_t>(n));
    if (first) {
        ForEachOfIfd(first, n, [&](const CExifEntry* e) {
            WriteLe16(e->tag);
            WriteLe16(e->type);
            const int64_t countPos = m_stream->GetPosition();
            WriteLe32(e->count);
            uint32_t countOut = e->count;
            const int64_t dataPos = dataStart + dataUsed;
            std::vector<uint8_t> value = e->LayOutValue(dataPos, dataStart + total, countOut);
            if (value.size() > 4) {
                WriteLe32(static_cast<uint32_t>(dataPos));
                const int64_t back = m_stream->GetPosition();
                // The data area lies behind records that are not written yet, so the stream may
                // have to grow before it can be positioned there.
                if (m_stream->GetLength() < m_base + dataPos) {
                    m_stream->SetLength(m_base + dataPos);
                }
                m_stream->Seek(m_base + dataPos, ByteStream::kBegin);
                m_stream->Write(value.data(), value.size());
                m_stream->Seek(back, ByteStream::kBegin);
                // Advances by the bytes really written, so a moved maker note larger than its
                // declared size pushes the following values back instead of being overwritten by
                // them.
                dataUsed += static_cast<int64_t>(value.size());
            } else {
                m_stream->Write(value.data(), 4);
            }
            // The count went out before the value was laid out. If the maker note came out with
            // another length, the count is corrected and the position restored for the next
            // record.
            if (ExifTypeSize(e->type) == 1 && countOut != e->count) {
                const int64_t back = m_stream->GetPosition();
                m_stream->Seek(countPos, ByteStream::kBegin);
                WriteLe32(countOut);
                m_stream->Seek(back, ByteStream::kBegin);
            }
        });
    }
    // Zero ends the chain of directories. WriteExifBlock later overwrites this field of IFD0 when
    // a thumbnail IFD follows.
    WriteLe32(0);
}

// Returns the length of the whole output stream, including anything that was in it before the
// block, or 0 if the source was not parsed or writing failed.
int64_t CExifTags::BuildExifBlock(ByteStream& out, const uint8_t* thumbnail, int64_t thumbnailLength,
                                  int width, int height, int thumbWidth, int thumbHeight, bool bare,
                                  int option) {
    if (!m_parsed) {
        return 0;
    }
    try {
        PrepareMakerNote();
        // This changes the entry list itself, so a second export from the same object starts from
        // the completed list and not from the source's tags.
        BuildDefaultIfds(thumbnailLength, width, height, thumbWidth, thumbHeight, bare, option);
        ByteStream* source = m_stream;
        const int64_t start = out.GetPosition();
        // The write helpers all use m_stream, so it points at the output for the duration. The
        // source is put back on the normal path and, before rethrowing, on the failing one.
        m_stream = &out;
        try {
            WriteExifBlock(thumbnail, thumbnailLength, bare);
            if (bare && m_noteMove.note && !MakerNoteReadsAsPrepared(start)) {
                // The TIFF exporter would re-base the note otherwise than it was laid out: it goes
                // out whole or not at all, never half re-based.
                RemoveEntry(m_noteMove.note);
                // The first attempt is cut off completely, since the block without the note is
                // shorter and would otherwise leave old bytes behind it.
                out.SetLength(start);
                out.Seek(start, ByteStream::kBegin);
                WriteExifBlock(thumbnail, thumbnailLength, bare);
            }
        } catch (...) {
            m_stream = source;
            throw;
        }
        m_stream = source;
        return out.GetLength();
    } catch (const StreamError&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void CExifTags::WriteExifBlock(const uint8_t* thumbnail, int64_t thumbnailLength, bool bare) {
    // Positions are relative to the TIFF header, or to the block's start in the bare form.
    int64_t end = 0;
    int64_t ifd0 = -1;
    int n0 = 0;
    if (!bare) {
        m_base = WriteExifHeader();
        ifd0 = 8;
        n0 = CountEntries(0, kExifIfdMain);
        int64_t used = 0;
        // With ten records the data starts at 8 + 120 + 6 = 134: the 6 is again the entry count
        // and the next-IFD offset.
        const int64_t dataStart = ifd0 + 12 * n0 + 6;
        WriteIfdEntries(FindEntryInIfd(0, kExifIfdMain), n0, dataStart, used);
        end = dataStart + used;
    } else {
        m_base = m_stream->GetPosition();
    }
    auto writeIfd = [&](uint16_t ifdIndex, uint16_t kind) {
        const int n = CountEntries(ifdIndex, kind);
        const int64_t at = end;
        // WriteIfdEntries leaves the stream behind its records and not behind its values, so the
        // place of the next IFD has to be sought explicitly.
        m_stream->Seek(m_base + at, ByteStream::kBegin);
        int64_t used = 0;
        const int64_t dataStart = at + 12 * n + 6;
        WriteIfdEntries(FindEntryInIfd(ifdIndex, kind), n, dataStart, used);
        end = dataStart + used;
        return at;
    };
    // Puts a position into the value field of a pointer tag of an IFD already written.
    auto patchPointer = [&](int64_t ifdAt, uint16_t tag, int64_t value) {
        m_stream->Seek(m_base + ifdAt, ByteStream::kBegin);
        uint8_t b[2];
        if (m_stream->Read(b, 2) != 2) {
            return;
        }
        // The directory was written by WriteIfdEntries and so is little-endian, whatever the
        // source was. If the tag is absent, nothing is changed.
        const int n = b[0] | (b[1] << 8);
        for (int i = 0; i < n; ++i) {
            uint8_t rec[12];
            if (m_stream->Read(rec, 12) != 12) {
                return;
            }
            if ((rec[0] | (rec[1] << 8)) == tag) {
                // A whole record has just been read, so the value field is the four bytes before
                // the current position.
                m_stream->Seek(-4, ByteStream::kCurrent);
                WriteLe32(static_cast<uint32_t>(value));
                return;
            }
        }
    };

    int64_t exifAt = -1;
    if (CountEntries(0, kExifIfdExif) > 0) {
        // This must be the first IFD after IFD0, because LayOutValue has already written the end
        // of IFD0's data as the Exif pointer.
        exifAt = writeIfd(0, kExifIfdExif);
    }
    if (!bare && exifAt >= 0) {
        // end is the place where the next IFD will start, so the pointer can be filled in before
        // that IFD is written.
        patchPointer(exifAt, kTagInteropIfd, end);
        if (FindEntry(1, 0, kExifIfdInterop)) {
            writeIfd(0, kExifIfdInterop);
        }
    }
    if (CountEntries(0, kExifIfdGps) > 0) {
        const int64_t gpsAt = writeIfd(0, kExifIfdGps);
        // The bare form has no IFD0 and so no pointer to fill; the GPS IFD simply follows the Exif
        // IFD.
        if (ifd0 >= 0) {
            patchPointer(ifd0, kTagGpsIfd, gpsAt);
        }
    }
    if (!bare && thumbnail && thumbnailLength > 0) {
        const int64_t ifd1At = end;
        // This is the next-IFD field of IFD0, behind its count and records: with ten records it
        // lies at 8 + 2 + 120 = 130.
        m_stream->Seek(m_base + ifd0 + 2 + 12 * n0, ByteStream::kBegin);
        WriteLe32(static_cast<uint32_t>(ifd1At));
        writeIfd(1, kExifIfdMain);
        // end now is the end of the thumbnail IFD's data, the same position LayOutValue stored as
        // the thumbnail offset, so nothing may be written in between.
        m_stream->Seek(m_base + end, ByteStream::kBegin);
        m_stream->Write(thumbnail, static_cast<size_t>(thumbnailLength));
        end += thumbnailLength;
    }
    // Leaves the stream at the end of the block and not in the middle of a directory patched last.
    m_stream->Seek(m_base + end, ByteStream::kBegin);
}

// ---------------------------------------------------------------------------------------------
// Changing one tag in a file

namespace {

struct RawEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // The value field stays in the file's own byte order, so a record can be copied unchanged
    // without knowing whether it holds a value or an offset.
    uint8_t field[4];
    // Computed in 64 bits, because a count near the 32-bit limit times an element size of 8 would
    // wrap around.
    int64_t ValueSize() const { return int64_t{count} * ExifTypeSize(type); }
};

// A sub-directory pointer has a LONG or IFD value.
bool IsPointerEntry(const RawEntry& e) {
    return (e.type == kExifLong || e.type == kExifIfdType) && e.count > 0;
}

// The entries and the next-IFD offset of the directory at base + offset, every record inside the
// stream.
std::vector<RawEntry> ReadRawIfd(ByteStream& s, const Order& o, int64_t base, uint32_t offset, uint32_t* next,
                                 int64_t* recordsAt = nullptr) {
    const int64_t length = s.GetLength();
    const int64_t at = base + offset;
    // The sum is 64 bits wide, so an offset near 4 GiB is recognised as lying outside the stream
    // instead of wrapping to a small position.
    if (at + 2 > length) {
        throw MalformedFile{};
    }
    const uint16_t n = o.Get16(ReadAt(s, at, 2).data());
    // The count is 16 bits, so even the largest directory asks for no more than 786424 bytes in
    // the read below.
    if (at + 2 + 12 * int64_t{n} + 4 > length) {
        throw MalformedFile{};
    }
    std::vector<uint8_t> raw = ReadAt(s, at + 2, size_t{12} * n + 4);
    std::vector<RawEntry> entries(n);
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t* r = raw.data() + 12 * i;
        entries[i].tag = o.Get16(r);
        entries[i].type = o.Get16(r + 2);
        entries[i].count = o.Get32(r + 4);
        std::memcpy(entries[i].field, r + 8, 4);
    }
    if (next) {
        *next = o.Get32(raw.data() + 12 * n);
    }
    if (recordsAt) {
        *recordsAt = at + 2;
    }
    return entries;
}

}  // namespace

void CExifTags::DetectByteOrder() {
    // Big-endian is the starting assumption, and it stands if no header is found or the stream
    // fails. WriteUserComment needs the order before UpdateTag runs.
    m_littleEndian = 0;
    try {
        m_stream->Seek(0, ByteStream::kBegin);
        bool atHeader = true;
        if (m_kind == kExifKindJpeg) {
            int64_t segment = 0;
            int64_t segmentEnd = 0;
            atHeader = FindJpegExifSegment(segment, segmentEnd);
            if (atHeader) {
                // The TIFF header follows the two-byte marker, the two-byte length and the
                // six-byte "Exif" identifier of the segment.
                m_stream->Seek(segment + 10, ByteStream::kBegin);
            }
            m_littleEndian = 0;
        } else if (m_kind == kExifKindVrw) {
            atHeader = VrwSeekToBlock(*m_stream, kVrwTagTtw);
        }
        char order[2] = {};
        if (atHeader && m_stream->Read(order, 2) == 2) {
            m_littleEndian = (order[0] == 'M' && order[1] == 'M') ? 0 : 1;
        }
        m_stream->Seek(0, ByteStream::kBegin);
    } catch (const StreamError&) {
    }
}

int16_t CExifTags::UpdateTag(int32_t kind, uint16_t tag, uint16_t type, const uint8_t* value,
                             uint32_t length) {
    try {
        // ReadContainerHeader returns non-zero on failure. It has to come first, because the byte
        // order and m_base used below depend on it.
        if (kind < kExifKindJpeg || kind > kExifKindVrw || ReadContainerHeader(kind)) {
            return -1;
        }
        if (kind == kExifKindJpeg) {
            return EditJpegExif(tag, type, value, length);
        }
        const Order o{IsBigEndian()};
        uint32_t ifd0 = 0;
        if (ReadU32(ifd0)) {
            return -1;
        }
        // IFD0: where the Exif pointer's value lives.
        int64_t records = 0;
        std::vector<RawEntry> ifd0Entries = ReadRawIfd(*m_stream, o, m_base, ifd0, nullptr, &records);
        int64_t exifField = -1;
        uint32_t exifOffset = 0;
        for (size_t i = 0; i < ifd0Entries.size(); ++i) {
            if (ifd0Entries[i].tag == kTagExifIfd) {
                // The position of the pointer's value in the stream, which AppendExifIfd
                // overwrites: with records at 10, the record with index 3 has its value at 10 + 36
                // + 8 = 54.
                exifField = records + 12 * static_cast<int64_t>(i) + 8;
                exifOffset = o.Get32(ifd0Entries[i].field);
                if (!IsPointerEntry(ifd0Entries[i]) || exifOffset == 0) {
                    return -1;  // a comment written behind it could never be read
                }
                break;
            }
        }
        if (exifField < 0) {
            return -1;
        }
        // A shorter value is written over the old one in place.
        std::vector<RawEntry> exifEntries = ReadRawIfd(*m_stream, o, m_base, exifOffset, nullptr, &records);
        for (size_t i = 0; i < exifEntries.size(); ++i) {
            const RawEntry& e = exifEntries[i];
            if (e.tag != tag) {
                continue;
            }
            const int64_t valueAt = m_base + o.Get32(e.field);
            // The field is an offset only when the old value is longer than four bytes; otherwise
            // it holds the value itself and valueAt means nothing. A value of the same length or
            // longer goes to AppendExifIfd.
            if (length < e.count && e.type == type && e.ValueSize() > 4 &&
                valueAt + int64_t{length} <= m_stream->GetLength()) {
                uint8_t countField[4];
                o.Put32(countField, length);
                m_stream->Seek(records + 12 * static_cast<int64_t>(i) + 4, ByteStream::kBegin);
                m_stream->Write(countField, 4);
                m_stream->Seek(valueAt, ByteStream::kBegin);
                m_stream->Write(value, length);
                return 0;
            }
            break;
        }
        // Reached when the tag is absent or its old value cannot be overwritten in place.
        return AppendExifIfd(exifField, exifOffset, tag, type, value, length);
    } catch (const StreamError&) {
        return -1;
    } catch (const MalformedFile&) {
        return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Writes a changed copy of the Exif IFD at the end of the file and then redirects the pointer to
// it. The old directory stays where it is, and the values of the other entries are still used from
// their old places.
int16_t CExifTags::AppendExifIfd(int64_t exifPointerField, uint32_t exifOffset, uint16_t tag, uint16_t type,
                                 const uint8_t* value, uint32_t length) {
    const Order o{IsBigEndian()};
    uint32_t next = 0;
    std::vector<RawEntry> entries = ReadRawIfd(*m_stream, o, m_base, exifOffset, &next);
    RawEntry added{tag, type, length, {}};
    // The search gives the first tag that is not smaller, which is either the record to replace or
    // the place where insertion keeps the ascending order.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const RawEntry& e) { return e.tag >= tag; });
    if (it != entries.end() && it->tag == tag) {
        *it = added;
    } else {
        it = entries.insert(it, added);
    }
    if (entries.size() > 0xFFFF) {
        return -1;
    }
    // The new directory goes at the end of the file, on a word boundary as TIFF wants.
    int64_t end = m_stream->GetLength();
    // Evenness counts from m_base, as offsets do: with m_base 0 and an end of 1001, one pad byte
    // puts the directory at 1002.
    const bool pad = (end - m_base) & 1;
    const int64_t ifdAt = end + pad - m_base;
    const int64_t ifdSize = 2 + 12 * static_cast<int64_t>(entries.size()) + 4;
    const int64_t size = int64_t{length} * ExifTypeSize(type);
    // Offsets are 32 bits wide, so the directory and its value must end within that range. Nothing
    // has been written yet at this point.
    if (ifdAt + ifdSize + size > UINT32_MAX) {
        return -1;
    }
    std::vector<uint8_t> out(static_cast<size_t>(pad + ifdSize), 0);
    uint8_t* ifd = out.data() + pad;
    o.Put16(ifd, static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* rec = ifd + 2 + 12 * i;
        o.Put16(rec, entries[i].tag);
        o.Put16(rec + 2, entries[i].type);
        o.Put32(rec + 4, entries[i].count);
        // The other records are copied byte for byte, because neither their inline values nor the
        // data behind their offsets has moved.
        if (entries[i].tag != tag) {
            std::memcpy(rec + 8, entries[i].field, 4);
        } else if (size <= 4) {
            std::memcpy(rec + 8, value, static_cast<size_t>(size));
        } else {
            // The value follows the directory directly: with five records at 1002 the directory
            // takes 2 + 60 + 4 = 66 bytes and the value starts at 1068.
            o.Put32(rec + 8, static_cast<uint32_t>(ifdAt + ifdSize));
        }
    }
    o.Put32(ifd + ifdSize - 4, next);
    if (size > 4) {
        out.insert(out.end(), value, value + size);
    }
    // The new data is written before the pointer. If this write fails, the pointer still leads to
    // the old directory.
    m_stream->Seek(end, ByteStream::kBegin);
    m_stream->Write(out.data(), out.size());
    uint8_t pointer[4];
    o.Put32(pointer, static_cast<uint32_t>(ifdAt));
    m_stream->Seek(exifPointerField, ByteStream::kBegin);
    m_stream->Write(pointer, 4);
    return 0;
}

int16_t CExifTags::EditJpegExif(uint16_t tag, uint16_t type, const uint8_t* value, uint32_t length) {
    // The structure is left as it is, so that values whose offsets nobody but their maker knows
    // (maker notes, strip thumbnails) keep pointing at the right bytes: what changes is written
    // over the old value when it fits, or appended at the structure's end.
    const Order o{IsBigEndian()};
    const int64_t fileLength = m_stream->GetLength();
    const std::vector<uint8_t> head = ReadAt(*m_stream, m_segment + 2, 2);
    // JPEG segment lengths are big-endian whatever the order of the TIFF data inside. The length
    // includes its own two bytes but not the marker: a segment at 2 with length 256 ends at 260.
    const int64_t segmentEnd = m_segment + 2 + ((head[0] << 8) | head[1]);
    if (segmentEnd > fileLength || segmentEnd < m_base + 8) {
        return -1;
    }
    // The whole edit happens in this copy, so a return or exception before the writes at the end
    // leaves the stream's contents unchanged.
    std::vector<uint8_t> tiff = ReadAt(*m_stream, m_base, static_cast<size_t>(segmentEnd - m_base));
    const int64_t oldSize = static_cast<int64_t>(tiff.size());
    // Checks against the original size, as offsets found in the structure may not lead into data
    // appended later.
    auto inside = [&](int64_t offset, int64_t n) { return offset >= 0 && n >= 0 && offset + n <= oldSize; };
    // The directory at an offset: its entry count, its records inside the structure.
    auto directory = [&](uint32_t offset) {
        // The order of the two tests matters: the count is read only after its own two bytes are
        // known to be inside.
        if (!inside(offset, 2) || !inside(int64_t{offset} + 2, 12 * int64_t{o.Get16(&tiff[offset])} + 4)) {
            throw MalformedFile{};
        }
        return o.Get16(&tiff[offset]);
    };
    // Returns an offset into tiff and not a pointer, because append can reallocate the vector.
    auto record = [&](uint32_t ifd, uint16_t wanted) -> int64_t {
        const uint16_t n = directory(ifd);
        for (uint16_t i = 0; i < n; ++i) {
            if (o.Get16(&tiff[ifd + 2 + 12 * i]) == wanted) {
                return int64_t{ifd} + 2 + 12 * i;
            }
        }
        return -1;
    };

    const int64_t exifRecord = record(o.Get32(&tiff[4]), kTagExifIfd);
    if (exifRecord < 0) {
        return -1;
    }
    const uint16_t pointerType = o.Get16(&tiff[exifRecord + 2]);
    const uint32_t exifIfd = o.Get32(&tiff[exifRecord + 8]);
    if ((pointerType != kExifLong && pointerType != kExifIfdType) || o.Get32(&tiff[exifRecord + 4]) == 0 ||
        exifIfd == 0 || !inside(exifIfd, 2)) {
        return -1;  // a comment behind a pointer that leads nowhere could never be read
    }
    const uint16_t n = directory(exifIfd);
    const int64_t size = int64_t{length} * ExifTypeSize(type);
    // Rejects empty values and types without a known size as well as anything larger than the
    // whole structure may be.
    if (size <= 0 || size > kMaxApp1Structure) {
        return -1;
    }
    auto append = [&](const uint8_t* bytes, size_t count) {
        if (tiff.size() & 1) {
            tiff.push_back(0);  // values start on a word boundary
        }
        const uint32_t at = static_cast<uint32_t>(tiff.size());
        tiff.insert(tiff.end(), bytes, bytes + count);
        return at;
    };
    // Type, count and value (inline, or at the offset given) of the record at rec.
    auto fill = [&](int64_t rec, uint32_t valueAt) {
        o.Put16(&tiff[rec], tag);
        o.Put16(&tiff[rec + 2], type);
        o.Put32(&tiff[rec + 4], length);
        // A short value is left-justified in the field, with the rest cleared first so that no
        // bytes of the former offset or value remain.
        if (size <= 4) {
            std::memset(&tiff[rec + 8], 0, 4);
            std::memcpy(&tiff[rec + 8], value, static_cast<size_t>(size));
        } else {
            o.Put32(&tiff[rec + 8], valueAt);
        }
    };

    if (const int64_t rec = record(exifIfd, tag); rec >= 0) {
        const int64_t oldValueSize = int64_t{o.Get32(&tiff[rec + 4])} * ExifTypeSize(o.Get16(&tiff[rec + 2]));
        const uint32_t oldAt = o.Get32(&tiff[rec + 8]);
        if (size <= 4) {
            fill(rec, 0);
        } else if (oldValueSize > 4 && size <= oldValueSize && inside(oldAt, oldValueSize)) {
            // Over the old value; what is left of it is cleared so that no old text lingers.
            std::memcpy(&tiff[oldAt], value, static_cast<size_t>(size));
            std::memset(&tiff[oldAt + size], 0, static_cast<size_t>(oldValueSize - size));
            fill(rec, oldAt);
        } else {
            // The argument is evaluated before fill takes references into tiff, so a reallocation
            // in append does no harm.
            fill(rec, append(value, static_cast<size_t>(size)));
        }
    } else {
        // A grown copy of the Exif IFD, in tag order, behind the structure; its entries keep their
        // value offsets, as the values themselves do not move.
        if (n == 0xFFFF) {
            return -1;
        }
        std::vector<uint8_t> grown(2 + 12 * (size_t{n} + 1) + 4, 0);
        // n was checked against 0xFFFF above, so n + 1 still fits the 16-bit count.
        o.Put16(grown.data(), static_cast<uint16_t>(n + 1));
        uint16_t placed = 0;
        int64_t added = -1;
        for (uint16_t i = 0; i <= n; ++i) {
            const uint8_t* old = &tiff[exifIfd + 2 + 12 * size_t{placed}];
            // Leaves one record free for the new tag. With tags 36864 and 40960 and a new 37510, i
            // = 0 copies the first, i = 1 becomes the gap at byte 14, and i = 2 copies the second.
            // When placed equals n there is no old record left, so that test comes before its tag
            // is read.
            if (added < 0 && (placed == n || o.Get16(old) > tag)) {
                added = 2 + 12 * int64_t{i};
                continue;
            }
            std::memcpy(&grown[2 + 12 * size_t{i}], old, 12);
            ++placed;
        }
        // Carries over the next-IFD offset, which follows the last record in both directories.
        std::memcpy(&grown[2 + 12 * (size_t{n} + 1)], &tiff[exifIfd + 2 + 12 * size_t{n}], 4);
        const uint32_t newIfd = append(grown.data(), grown.size());
        fill(newIfd + added, size > 4 ? append(value, static_cast<size_t>(size)) : 0);
        // Redirects the Exif pointer to the grown directory. The old one stays in the structure,
        // no longer referred to by this pointer.
        o.Put32(&tiff[exifRecord + 8], newIfd);
    }
    if (static_cast<int64_t>(tiff.size()) > kMaxApp1Structure) {
        return -1;  // more than one APP1 segment can carry; nothing has been written
    }

    const int64_t newSize = static_cast<int64_t>(tiff.size());
    std::vector<uint8_t> tail;
    if (newSize != oldSize) {
        // The bytes after the segment are read before anything is written over them.
        tail = ReadAt(*m_stream, segmentEnd, static_cast<size_t>(fileLength - segmentEnd));
        // The length covers everything between the marker and the end of the structure. If the
        // structure begins 10 bytes after the start of the segment, a size of 1000 gives 1008.
        const uint16_t segmentLength = static_cast<uint16_t>(m_base - m_segment - 2 + newSize);
        const uint8_t lengthBytes[] = {static_cast<uint8_t>(segmentLength >> 8),
                                       static_cast<uint8_t>(segmentLength)};
        m_stream->Seek(m_segment + 2, ByteStream::kBegin);
        m_stream->Write(lengthBytes, 2);
    }
    m_stream->Seek(m_base, ByteStream::kBegin);
    m_stream->Write(tiff.data(), tiff.size());
    if (newSize != oldSize) {
        // The stream stands right behind the structure after the write above, so the saved rest of
        // the file follows without another seek.
        m_stream->Write(tail.data(), tail.size());
        m_stream->SetLength(m_base + newSize + static_cast<int64_t>(tail.size()));
    }
    return 0;
}

int16_t CExifTags::WriteUserComment(ByteStream* stream, int32_t kind, int code, const uint8_t* text,
                                    uint32_t length) {
    // The value of a user comment starts with an eight-byte character code, padded with NULs; code
    // is the index into this table.
    static const char kCodes[3][8] = {{'A', 'S', 'C', 'I', 'I', 0, 0, 0},
                                      {'J', 'I', 'S', 0, 0, 0, 0, 0},
                                      {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0}};
    // The eight bytes of the character code are added to length below, and the sum must still fit
    // a 32-bit count.
    if (code < 0 || code > 2 || length > UINT32_MAX - 8) {
        return -1;
    }
    // DetectByteOrder works from m_stream and m_kind, so both are set before it is called.
    m_stream = stream;
    m_kind = kind;
    DetectByteOrder();
    std::vector<uint8_t> record;
    try {
        record.assign(kCodes[code], kCodes[code] + 8);
        record.insert(record.end(), text, text + length);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Unicode text is taken as little-endian 16-bit units and swapped for a big-endian file: the
    // bytes 41 00 become 00 41. The swap starts at 8 to spare the character code, and an odd last
    // byte stays as it is.
    if (code == 2 && IsBigEndian()) {
        for (size_t i = 8; i + 1 < record.size(); i += 2) {
            std::swap(record[i], record[i + 1]);
        }
    }
    return UpdateTag(kind, kTagUserComment, kExifUndefined, record.data(),
                     static_cast<uint32_t>(record.size()));
}

// Edits a temporary copy and renames it over the target at the end, so a failure on the way leaves
// the original file as it was.
int16_t CExifTags::WriteUserCommentToFile(const std::string& path, int32_t kind, int code,
                                          const uint8_t* text, uint32_t length, int64_t failWritesAfter) {
    // The rename goes over the resolved target, so that a symbolic link keeps pointing at the file.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
        return -1;
    }
    const std::string target = resolved;
    FileByteStream original;
    if (!original.Open(target, FileByteStream::kRead)) {
        return -1;
    }
    struct stat st {};
    if (::fstat(original.Descriptor(), &st) != 0) {
        return -1;
    }
    const size_t slash = target.rfind('/');
    // The copy goes into the target's own directory because rename does not work across file
    // systems: /a/b.jpg gives /a/.b.jpg.XXXXXX. realpath returns an absolute path, so a slash is
    // found.
    std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    // mkostemp replaces the X characters in temp itself, which the later rename and unlink rely
    // on.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    FileByteStream copy;
    copy.Attach(fd);
    copy.FailWritesAfter(failWritesAfter);
    bool ok = false;
    try {
        // mkostemp creates the file readable and writable by its owner alone, so the permission
        // bits of the original are set explicitly.
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
            throw StreamError("chmod");
        }
        std::vector<uint8_t> chunk(size_t{1} << 16);
        for (;;) {
            const size_t n = original.Read(chunk.data(), chunk.size());
            if (n == 0) {
                break;
            }
            copy.Write(chunk.data(), n);
        }
        // A separate object does the editing, so the entries and stream of the current one are not
        // disturbed.
        CExifTags editor;
        if (editor.WriteUserComment(&copy, kind, code, text, length) == 0) {
            // The data is synced before the rename; otherwise a crash could leave the target's
            // name on a file whose contents had not reached the disk.
            copy.Sync();
            copy.Close();
            ok = ::rename(temp.c_str(), target.c_str()) == 0;
        }
    } catch (const StreamError&) {
        ok = false;
    }
    // Failures after the temporary file was created, including a failed rename, meet here so that
    // it is removed in one place.
    if (!ok) {
        ::unlink(temp.c_str());
        return -1;
    }
    return 0;
}
