/*
 * Reads the Exif structure of a JPEG, TIFF or VRW stream into one linked list of entries and
 * serves values, thumbnails and the colour profile from it. Open sets the stream and Parse runs
 * the work: the container header fixes the byte order and the base of all offsets, then the
 * directories are read in turn. Entry values keep the file's byte order and are swapped when
 * fetched, so the owner's order flag must stay as the parse left it. Thumbnail pixels are read
 * later, so the stream must outlive those calls.
 */
#include "metadata/exif_tags.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "camproc/vrw_format.h"

namespace {

// Marker values of the JPEG container (always big-endian).
constexpr uint16_t kJpegSoi = 0xFFD8;
constexpr uint16_t kJpegEoi = 0xFFD9;
constexpr uint16_t kJpegApp1 = 0xFFE1;
constexpr uint16_t kJpegApp2 = 0xFFE2;

// A malformed structure the parse refuses (a loop, a count or a size the stream cannot hold).
struct MalformedTags {};

uint16_t Swap16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
uint32_t Swap32(uint32_t v) {
    return __builtin_bswap32(v);
}
uint64_t Swap64(uint64_t v) {
    return __builtin_bswap64(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CExifEntry: reading values

CExifEntry::CExifEntry(CExifTags* owner, uint16_t ifdIndex_, uint16_t kind_, uint16_t tag_, uint16_t type_,
                       uint32_t count_)
    : tag(tag_), type(type_), count(count_), ifdIndex(ifdIndex_), kind(kind_), m_owner(owner) {
    // The value starts as zeros, sized from type and count.
    m_value.assign(static_cast<size_t>(GetByteSize()), 0);
}

int64_t CExifEntry::GetByteSize() const {
    // Widened before the product: a count of 4294967295 with 8-byte elements would overflow 32
    // bits.
    return int64_t{count} * ExifTypeSize(type);
}

bool CExifEntry::BigEndian() const {
    return m_owner && m_owner->IsBigEndian();
}

const uint8_t* CExifEntry::Element(uint32_t i, int size) const {
    // The single bounds check behind the getters. Offsets are computed in 64 bits so a huge index
    // cannot wrap: with an 8-byte value, index 1 of size 8 would end at 16 and gives null, which
    // the getters turn into 0.
    uint64_t off = uint64_t{i} * static_cast<uint64_t>(size);
    if (size <= 0 || off + static_cast<uint64_t>(size) > m_value.size()) {
        return nullptr;
    }
    return m_value.data() + off;
}

uint8_t* CExifEntry::Element(uint32_t i, int size) {
    return const_cast<uint8_t*>(static_cast<const CExifEntry*>(this)->Element(i, size));
}

uint8_t CExifEntry::GetByte(uint32_t i) const {
    const uint8_t* p = Element(i, 1);
    return p ? *p : 0;
}

uint16_t CExifEntry::GetShort(uint32_t i) const {
    const uint8_t* p = Element(i, 2);
    if (!p) {
        return 0;
    }
    uint16_t v;
    // Copied rather than cast, because the element may not be aligned. The swap for big-endian
    // files presumes a little-endian machine.
    std::memcpy(&v, p, 2);
    return BigEndian() ? Swap16(v) : v;
}

uint32_t CExifEntry::GetLong(uint32_t i) const {
    const uint8_t* p = Element(i, 4);
    if (!p) {
        return 0;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return BigEndian() ? Swap32(v) : v;
}

float CExifEntry::GetFloat(uint32_t i) const {
    uint32_t bits = GetLong(i);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double CExifEntry::GetDouble(uint32_t i) const {
    const uint8_t* p = Element(i, 8);
    if (!p) {
        return 0;
    }
    uint64_t v;
    std::memcpy(&v, p, 8);
    if (BigEndian()) {
        v = Swap64(v);
    }
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

uint32_t CExifEntry::GetInt(uint32_t i) const {
    // Sizes and offsets may be stored as SHORT or LONG; anything but SHORT is read as four bytes.
    return type == kExifShort ? GetShort(0) : GetLong(i);
}

ExifRational CExifEntry::GetRational(uint32_t i) const {
    ExifRational r;
    if (type != kExifRational && type != kExifSRational) {
        return r;
    }
    const uint8_t* p = Element(i, 8);
    if (!p) {
        return r;
    }
    uint32_t n;
    uint32_t d;
    std::memcpy(&n, p, 4);
    std::memcpy(&d, p + 4, 4);
    if (BigEndian()) {
        n = Swap32(n);
        d = Swap32(d);
    }
    // Numerator and denominator come back as magnitudes, with the sign held apart.
    r.sign = 1;
    if (type == kExifSRational) {
        auto sn = static_cast<int32_t>(n);
        auto sd = static_cast<int32_t>(d);
        // The value is negative when just one part is: -1/3 and 1/-3 both give sign -1, while
        // -1/-3 gives 1.
        if ((sn < 0) != (sd < 0)) {
            r.sign = -1;
        }
        // Magnitudes computed unsigned so that INT32_MIN does not overflow.
        n = sn < 0 ? 0u - n : n;
        d = sd < 0 ? 0u - d : d;
    }
    r.numerator = n;
    r.denominator = d;
    return r;
}

std::string CExifEntry::GetText() const {
    if (m_value.empty()) {
        return {};
    }
    const char* p = reinterpret_cast<const char*>(m_value.data());
    // The text ends at the first zero byte or at the value's end, so a value without a terminator
    // is fine.
    return std::string(p, strnlen(p, m_value.size()));
}

std::optional<std::vector<uint8_t>> CExifEntry::GetUserComment(int& code) const {
    static const char* const kCodes[] = {"ASCII", "JIS", "UNICODE", ""};
    code = -1;
    // The first 8 bytes name the character code; the text follows them. A value of exactly 8 bytes
    // gives a known code and an empty text.
    if (m_value.size() < 8) {
        return std::nullopt;
    }
    const char* head = reinterpret_cast<const char*>(m_value.data());
    for (int c = 0; c < 4; ++c) {
        // The comparison ends at the terminator or after 8 bytes, so whatever follows the
        // terminator inside the 8-byte head does not matter. The index of the match becomes the
        // code.
        if (std::strncmp(head, kCodes[c], 8) == 0) {
            code = c;
            return std::vector<uint8_t>(m_value.begin() + 8, m_value.end());
        }
    }
    return std::nullopt;
}

void CExifEntry::GetDateTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute,
                             int16_t& second) const {
    std::string text = GetText();
    int16_t* parts[] = {&year, &month, &day, &hour, &minute, &second};
    // Each round trims spaces, takes the digits up to the next separator and leaves the rest for
    // the next part. "2024:05:17 10:30:00" gives 2024, then 5, then 17, then 10, 30 and 0. Once
    // the text runs out, atoi sees an empty string and the remaining parts become 0.
    for (int16_t* part : parts) {
        size_t b = text.find_first_not_of(' ');
        size_t e = text.find_last_not_of(' ');
        text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
        size_t cut = text.find_first_of(": /");
        std::string head = text.substr(0, cut);
        *part = static_cast<int16_t>(std::atoi(head.c_str()));
        text = cut == std::string::npos ? std::string() : text.substr(cut);
        // Only a colon or slash is removed here; a space, as between day and hour, goes with the
        // trimming of the next round.
        if (!text.empty() && (text[0] == ':' || text[0] == '/')) {
            text.erase(0, 1);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// CExifTags: list

CExifTags::~CExifTags() {
    FreeEntries();
}

void CExifTags::FreeEntries() {
    // Iterative: a list can hold many thousand entries.
    while (m_head) {
        // The link must be read before the entry that holds it is deleted.
        CExifEntry* next = m_head->next;
        delete m_head;
        m_head = next;
    }
}

CExifEntry* CExifTags::FindEntry(uint16_t tag, uint16_t ifdIndex, uint16_t kind) const {
    for (CExifEntry* e = m_head; e; e = e->next) {
        // Kind 0 matches any directory kind. Tag numbers repeat between kinds, for example small
        // numbers in the GPS and maker-note directories, so lookups of those should name the kind.
        // The first match in list order wins.
        if (e->tag == tag && e->ifdIndex == ifdIndex && (kind == 0 || e->kind == kind)) {
            return e;
        }
    }
    return nullptr;
}

CExifEntry* CExifTags::FindEntryInIfd(uint16_t ifdIndex, uint16_t kind, CExifEntry* start) const {
    // The search includes the start entry itself, so a caller going on to the next match passes
    // the found entry's successor. A null start means the list's head, so the caller must stop
    // when there is no successor.
    for (CExifEntry* e = start ? start : m_head; e; e = e->next) {
        if (e->ifdIndex == ifdIndex && (kind == 0 || e->kind == kind)) {
            return e;
        }
    }
    return nullptr;
}

CExifEntry* CExifTags::GetLastEntry() const {
    CExifEntry* e = m_head;
    while (e && e->next) {
        e = e->next;
    }
    return e;
}

CExifEntry* CExifTags::GetLastEntryOfIfd(uint16_t ifdIndex) const {
    for (CExifEntry* e = m_head; e; e = e->next) {
        // Finds the end of the first run of entries with this index. Sub-directories are inserted
        // there, which keeps all entries of index 0 ahead of those of the thumbnail directory.
        if (e->ifdIndex == ifdIndex && (!e->next || e->next->ifdIndex != ifdIndex)) {
            return e;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// CExifTags: stream access

int16_t CExifTags::ReadU16(uint16_t& out) {
    uint16_t v;
    // A short read gives -1 and leaves the output alone. The byte order flag has to be right
    // before the call, as it decides the swap.
    if (m_stream->Read(&v, 2) != 2) {
        return -1;
    }
    out = IsBigEndian() ? Swap16(v) : v;
    return 0;
}

int16_t CExifTags::ReadU32(uint32_t& out) {
    uint32_t v;
    if (m_stream->Read(&v, 4) != 4) {
        return -1;
    }
    out = IsBigEndian() ? Swap32(v) : v;
    return 0;
}

size_t CExifTags::Read(void* buffer, size_t n) {
    return m_stream->Read(buffer, n);
}

size_t CExifTags::Write(const void* buffer, size_t n) {
    try {
        m_stream->Write(buffer, n);
        return n;
    } catch (const StreamError&) {
        // A stream failure is reported as 0 bytes written instead of an exception, so the caller
        // must compare the count.
        return 0;
    }
}

void CExifTags::Seek(int64_t offset, int origin) {
    switch (origin) {
        case 0:
            m_stream->Seek(offset, ByteStream::kBegin);
            break;
        case 1:
            m_stream->Seek(offset, ByteStream::kCurrent);
            break;
        case 2:
            // Origin 2 counts from the base of the Exif structure, not from the end of the file as
            // SEEK_END would.
            m_stream->Seek(m_base + offset, ByteStream::kBegin);
            break;
        default:
            break;
    }
}

int64_t CExifTags::GetPosition() const {
    return m_stream->GetPosition();
}
int64_t CExifTags::GetLength() const {
    return m_stream->GetLength();
}
void CExifTags::SetLength(int64_t length) {
    m_stream->SetLength(length);
}

// ---------------------------------------------------------------------------------------------
// CExifTags: parsing

// Bounds of one parse: the stream's length caps every count and size, the visited set stops
// directory chains that loop.
struct CExifTags::ParseState {
    // Whole stream length, used to refuse directories and values that could not fit.
    int64_t length = 0;
    // Bytes that values may still take in this parse. It starts at twice the file length plus 1
    // MiB, at most 2 GiB: a 1 MiB file gets 3 MiB.
    int64_t valueBudget = 0;
    // Absolute start positions of the directories read so far.
    std::unordered_set<int64_t> visited;
};

int16_t CExifTags::Open(ByteStream* stream, int32_t kind) {
    // The stream is borrowed: the destructor frees the entries but not the stream.
    m_stream = stream;
    m_kind = kind;
    return Parse(kind);
}

int16_t CExifTags::Parse(int32_t kind) {
    if (kind < kExifKindJpeg || kind > kExifKindVrw || !m_stream) {
        return -1;
    }
    int16_t result = -1;
    int64_t saved = 0;
    m_parsed = false;
    try {
        saved = m_stream->GetPosition();
        result = ReadAll(kind);
        m_parsed = result == 0;
        // The caller's stream position is put back after the parse and again after the profile
        // search.
        m_stream->Seek(saved, ByteStream::kBegin);
    } catch (const StreamError&) {
        result = -1;
    }
    try {
        // Runs even when the parse failed, since a JPEG without Exif can still carry a profile. It
        // has its own handlers so that trouble here leaves the parse result as it was.
        ExtractIccProfile(kind);
        m_stream->Seek(saved, ByteStream::kBegin);
    } catch (const StreamError&) {
    } catch (const std::bad_alloc&) {
    }
    return result;
}

bool CExifTags::FindJpegExifSegment(int64_t& segment, int64_t& segmentEnd) {
    // Application segments (JFIF, XMP, maker data...) may come before the Exif one; the walk
    // stops at the first frame header or scan, where the header segments end.
    const int64_t fileLength = m_stream->GetLength();
    m_stream->Seek(0, ByteStream::kBegin);
    uint16_t soi = 0;
    if (ReadU16(soi) || soi != kJpegSoi) {
        return false;
    }
    for (;;) {
        // Position of the marker itself; the segment's end is counted from here. The length field
        // includes its own two bytes but not the marker's, so a segment at 2 with length 16 is
        // followed by one at 20.
        const int64_t at = m_stream->GetPosition();
        uint16_t marker = 0;
        uint16_t length = 0;
        if (ReadU16(marker) || (marker & 0xFF00) != 0xFF00 || ReadU16(length) || length < 2) {
            return false;
        }
        const uint8_t code = static_cast<uint8_t>(marker);
        // 0xC4, 0xC8 and 0xCC lie in the range of the frame headers but are not frames (Huffman
        // tables, a reserved code and arithmetic conditioning), so the walk goes past them.
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame || code == 0xDA || code == 0xD9) {
            return false;
        }
        // Two length bytes and the six of the identifier make 8; a shorter segment cannot hold it.
        if (marker == kJpegApp1 && length >= 8) {
            char ident[6] = {};
            if (Read(ident, 6) != 6) {
                return false;
            }
            // A first segment is taken on its first two letters, as it always was.
            const bool first = at == 2 && ident[0] == 'E' && ident[1] == 'x';
            if (first || std::memcmp(ident, "Exif\0\0", 6) == 0) {
                segment = at;
                // A length that runs past the file is cut at its end, so later checks against the
                // structure's end stay within the stream.
                segmentEnd = std::min<int64_t>(at + 2 + length, fileLength);
                return true;
            }
        }
        if (at + 2 + length >= fileLength) {
            return false;
        }
        m_stream->Seek(at + 2 + length, ByteStream::kBegin);
    }
}

int16_t CExifTags::ReadContainerHeader(int32_t kind) {
    // Must come before the segment walk, whose ReadU16 calls follow this flag.
    m_littleEndian = 0;  // the containers are big-endian
    m_stream->Seek(0, ByteStream::kBegin);
    m_segment = -1;
    // The structure ends with the file unless the JPEG walk below narrows it to the Exif segment.
    m_structureEnd = m_stream->GetLength();
    if (kind == kExifKindJpeg) {
        if (!FindJpegExifSegment(m_segment, m_structureEnd)) {
            return -1;
        }
        // Skips the marker, the length and the six-byte identifier, 2 + 2 + 6: a segment at 2 puts
        // the base at 12.
        m_stream->Seek(m_segment + 10, ByteStream::kBegin);
    } else if (kind == kExifKindVrw) {
        if (!VrwSeekToBlock(*m_stream, kVrwTagTtw)) {
            return -1;
        }
    }
    // All offsets inside the structure count from here, so it is taken before the order mark is
    // read.
    m_base = m_stream->GetPosition();
    char order[2] = {};
    uint16_t magic = 0;
    if (Read(order, 2) != 2) {
        return -1;
    }
    // "MM" means big-endian; any other mark is taken as little-endian. From here on the reads
    // follow the file's own order.
    m_littleEndian = (order[0] == 'M' && order[1] == 'M') ? 0 : 1;
    // Read to move the stream on to the offset of the first directory; the value is not compared.
    if (ReadU16(magic)) {
        return -1;
    }
    return 0;
}

bool CExifTags::PointerTarget(const CExifEntry* pointer, uint32_t& offset) const {
    if (!pointer || (pointer->type != kExifLong && pointer->type != kExifIfdType) || pointer->count == 0) {
        return false;
    }
    offset = pointer->GetLong(0);
    // The target must leave room for at least the two-byte entry count before the structure's end.
    // The sum is made in 64 bits so a large offset cannot wrap.
    return offset != 0 && m_base + int64_t{offset} + 2 <= m_structureEnd;
}

int16_t CExifTags::ReadAll(int32_t kind) {
    ParseState st;
    st.length = m_stream->GetLength();
    // Values of a sound file never add up to more than the file itself (a little more with the
    // forced DateTimeOriginal counts); far more means overlapping values made up to exhaust memory.
    st.valueBudget = std::min<int64_t>(2 * st.length + (int64_t{1} << 20), int64_t{1} << 31);
    try {
        if (ReadContainerHeader(kind)) {
            return -1;
        }
        uint32_t ifd0 = 0;
        if (ReadU32(ifd0)) {
            return -1;
        }
        m_stream->Seek(m_base + ifd0, ByteStream::kBegin);

        uint32_t next = 0;
        // Follows the chain of main directories: index 0 describes the picture, index 1 the
        // thumbnail. A directory that cannot be read to its end stops the chain, but entries
        // already linked stay in the list.
        for (uint16_t index = 0;; ++index) {
            if (ReadIfd(st, next, index, kExifIfdMain) || next == 0) {
                break;
            }
        }

        // A pointer that leads nowhere counts as absent; the other directories are still read.
        uint32_t offset = 0;
        const bool haveExif = PointerTarget(FindEntry(kTagExifIfd, 0, 0), offset);
        if (haveExif) {
            ReadSubIfd(st, offset, kExifIfdExif);
            // The interoperability pointer is an entry of the Exif directory, so it can be looked
            // up only after that directory was read.
            if (PointerTarget(FindEntry(kTagInteropIfd, 0, 0), offset)) {
                ReadSubIfd(st, offset, kExifIfdInterop);
            }
        }
        if (PointerTarget(FindEntry(kTagGpsIfd, 0, 0), offset)) {
            ReadSubIfd(st, offset, kExifIfdGps);
        }
        // Without an Exif directory the parse counts as failed, although the main and GPS entries
        // remain in the list.
        if (!haveExif) {
            return -1;
        }

        if (CExifEntry* comment = FindEntry(kTagUserComment, 0, kExifIfdExif)) {
            if (IsBigEndian() && comment->m_value.size() >= 8 &&
                std::memcmp(comment->m_value.data(), "UNICODE\0", 8) == 0) {
                // Swaps each two-byte unit of the text so the stored comment is little-endian
                // whatever the file's order; the 8-byte head stays. A last odd byte is left alone.
                for (size_t i = 8; i + 1 < comment->m_value.size(); i += 2) {
                    std::swap(comment->m_value[i], comment->m_value[i + 1]);
                }
            }
        }

        CExifEntry* makerNote = FindEntry(kTagMakerNote, 0, kExifIfdExif);
        if (makerNote && IsMarkedMakerNote(makerNote->m_value.data(), makerNote->m_value.size()) &&
            makerNote->filePosition >= 0) {
            // The entry's value field lies behind tag, type and count, 2 + 2 + 4 bytes. For a
            // marked note the offset found there is also where its directory starts, and it counts
            // from the same base.
            m_stream->Seek(makerNote->filePosition + 8, ByteStream::kBegin);
            uint32_t noteOffset = 0;
            if (ReadU32(noteOffset) == 0 && noteOffset != 0 &&
                m_base + int64_t{noteOffset} + 2 <= m_structureEnd) {
                ReadSubIfd(st, noteOffset, kExifIfdMakerNote);
            }
        }
        return 0;
    } catch (const MalformedTags&) {
        return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

void CExifTags::ReadSubIfd(ParseState& st, uint32_t offset, uint16_t kind) {
    m_stream->Seek(m_base + offset, ByteStream::kBegin);
    uint32_t next = 0;
    // Files the entries under index 0 behind those already there, with the kind telling them
    // apart. The link to a following directory is not followed, and a short directory keeps the
    // entries it gave.
    ReadIfdAfter(st, GetLastEntryOfIfd(0), next, 0, kind);
}

int16_t CExifTags::ReadIfd(ParseState& st, uint32_t& next, uint16_t ifdIndex, uint16_t kind) {
    return ReadIfdAfter(st, GetLastEntry(), next, ifdIndex, kind);
}

int16_t CExifTags::ReadIfdAfter(ParseState& st, CExifEntry* after, uint32_t& next, uint16_t ifdIndex,
                                uint16_t kind) {
    const int64_t start = m_stream->GetPosition();
    // Checked on the absolute position, so a loop is caught whether it runs through the chain or
    // through a sub-directory pointer.
    if (!st.visited.insert(start).second) {
        throw MalformedTags{};  // a directory read twice: the chain loops
    }
    uint16_t n = 0;
    if (ReadU16(n)) {
        return -1;
    }
    // Entries take 12 bytes: 10 of them with the count need 122 bytes from the start. Testing this
    // first avoids reading entries that cannot exist.
    if (start + 2 + int64_t{n} * 12 > st.length) {
        throw MalformedTags{};  // more entries than the stream holds
    }
    for (uint16_t i = 0; i < n; ++i) {
        CExifEntry* e = ReadEntry(st, ifdIndex, kind);
        // Links the new entry right behind the last one, so file order is kept. Once linked, the
        // list owns it and it survives a later failure in the same directory.
        if (after) {
            e->next = after->next;
            after->next = e;
        } else if (m_head) {
            // Behind the list's first entry, as the directories are merged into one list.
            e->next = m_head->next;
            m_head->next = e;
        } else {
            m_head = e;
        }
        after = e;
    }
    if (ReadU32(next)) {
        return -1;
    }
    if (next != 0) {
        m_stream->Seek(m_base + next, ByteStream::kBegin);
    }
    return 0;
}

// Takes exactly 12 bytes from the stream whatever the value's size, so the next entry can be read
// straight after. Until it returns, the entry belongs to this method.
CExifEntry* CExifTags::ReadEntry(ParseState& st, uint16_t ifdIndex, uint16_t kind) {
    auto* e = new CExifEntry();
    e->m_owner = this;
    e->ifdIndex = ifdIndex;
    e->kind = kind;
    try {
        e->filePosition = m_stream->GetPosition();
        if (ReadU16(e->tag) || ReadU16(e->type) || ReadU32(e->count)) {
            throw MalformedTags{};
        }
        if (e->tag == kTagDateTimeOriginal) {
            // The standard form "YYYY:MM:DD HH:MM:SS" has 19 characters and a terminator, so the
            // count is set to 20 whatever the file says.
            e->count = 20;
        }
        const int64_t size = e->GetByteSize();
        if (size > 0) {
            uint8_t field[4];
            if (Read(field, 4) != 4) {
                throw MalformedTags{};
            }
            // Tested before the allocation, so a made-up count cannot claim memory the file could
            // never fill.
            if (size > st.length || size > st.valueBudget) {
                throw MalformedTags{};  // a value larger than the file
            }
            st.valueBudget -= size;
            e->m_value.assign(static_cast<size_t>(size), 0);
            // Values of up to four bytes sit in the field itself, one SHORT for instance; for
            // larger ones the field holds their offset.
            if (size <= 4) {
                std::memcpy(e->m_value.data(), field, static_cast<size_t>(size));
            } else {
                uint32_t offset;
                std::memcpy(&offset, field, 4);
                if (IsBigEndian()) {
                    offset = Swap32(offset);
                }
                e->valueOffset = offset;
                // The value lies elsewhere in the file; coming back here puts the stream at the
                // next entry.
                const int64_t back = m_stream->GetPosition();
                // A value outside the file reads short and keeps its zeros.
                if (m_base + offset < st.length) {
                    m_stream->Seek(m_base + offset, ByteStream::kBegin);
                    m_stream->Read(e->m_value.data(), e->m_value.size());
                }
                m_stream->Seek(back, ByteStream::kBegin);
            }
        } else {
            // A value without size still has its four-byte field, which must be skipped to stay in
            // step.
            m_stream->Seek(4, ByteStream::kCurrent);
        }
    } catch (...) {
        // Not yet linked into the list, so nothing else would free it.
        delete e;
        throw;
    }
    return e;
}

void CExifTags::ExtractIccProfile(int32_t kind) {
    // Cleared first, so a failure or an absent profile leaves no data of an earlier parse.
    m_iccProfile.clear();
    m_app2.clear();
    if (kind == kExifKindTiff || kind == kExifKindVrw) {
        // These two kinds store the whole profile as one entry of the main directory, so the list
        // built by the parse is enough.
        if (CExifEntry* e = FindEntry(kTagIccProfile, 0, 0); e && !e->m_value.empty()) {
            m_iccProfile = e->m_value;
        }
        return;
    }
    // The markers are big-endian whatever the TIFF structure says; restored on every exit.
    struct OrderGuard {
        uint16_t& flag;
        uint16_t saved;
        ~OrderGuard() { flag = saved; }
    } guard{m_littleEndian, m_littleEndian};
    // The guard has already saved the flag; ReadU16 now reads big-endian markers and lengths.
    m_littleEndian = 0;
    m_stream->Seek(0, ByteStream::kBegin);
    const int64_t length = m_stream->GetLength();
    uint16_t marker = 0;
    bool haveApp2 = false;
    std::vector<uint8_t> payload;
    if (ReadU16(marker) == 0 && marker == kJpegSoi) {
        while (marker != kJpegEoi && m_stream->GetPosition() < length) {
            uint16_t segLength = 0;
            if (ReadU16(marker) || marker == kJpegEoi || ReadU16(segLength) || segLength < 2) {
                break;  // the end, or a length that would not move the walk forward
            }
            if (marker != kJpegApp2) {
                // The length counts its own two bytes, which are already read.
                m_stream->Seek(segLength - 2, ByteStream::kCurrent);
                continue;
            }
            payload.resize(segLength - 2u);
            // Shrinks the payload to the bytes really read, so a segment cut off by the file's end
            // brings in no filler.
            payload.resize(m_stream->Read(payload.data(), payload.size()));
            // The first APP2 payload is kept whole, whatever it holds; it need not be a profile.
            if (!haveApp2) {
                m_app2 = payload;
                haveApp2 = true;
            }
            // Only a segment that starts with the profile's signature is a profile chunk; a chunk
            // whose 14-byte header reaches the payload's end carries no profile bytes.
            if (payload.size() > 14 && std::memcmp(payload.data(), "ICC_PROFILE", 12) == 0) {
                // The 14 bytes dropped are the 12-byte signature with its terminator and two bytes
                // for chunk number and count. Chunks are joined in file order.
                m_iccProfile.insert(m_iccProfile.end(), payload.begin() + 14, payload.end());
            }
        }
    }
}

int64_t CExifTags::FindText(const char* text, const uint8_t* buffer, int64_t n) {
    const int64_t len = static_cast<int64_t>(std::strlen(text));
    for (int64_t p = 0; p < n - len; ++p) {
        if (std::memcmp(buffer + p, text, static_cast<size_t>(len)) == 0) {
            return p;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// CExifTags: thumbnails and maker note

int16_t CExifTags::GetThumbnailInfo(int64_t& size, int& kind) {
    kind = 0;
    CExifEntry* compression = FindEntry(kTagCompression, 1, kExifIfdMain);
    if (!compression) {
        return -1;
    }
    int64_t n = 0;
    // Compression 1 means uncompressed strips and gives kind 1; 6 means a JPEG and gives kind 2.
    // Other values fail.
    switch (compression->GetInt(0)) {
        case 1: {
            CExifEntry* offsets = FindEntry(kTagStripOffsets, 1, kExifIfdMain);
            CExifEntry* counts = FindEntry(kTagStripByteCounts, 1, kExifIfdMain);
            // ReadThumbnailStrip reads from a single offset, so a thumbnail in several strips is
            // refused here.
            if (!offsets || offsets->count >= 2 || !counts) {
                return -1;
            }
            n = counts->GetInt(0);
            kind = 1;
            break;
        }
        case 6: {
            CExifEntry* len = FindEntry(kTagJpegIfLength, 1, kExifIfdMain);
            if (!len) {
                return -1;
            }
            n = len->GetInt(0);
            kind = 2;
            break;
        }
        default:
            return -1;
    }
    // The size is handed out only after this check, so a caller can size a buffer by it; on
    // failure the output stays untouched.
    if (!m_stream || n > m_stream->GetLength()) {
        kind = 0;
        return -1;  // larger than the file
    }
    size = n;
    return 0;
}

int16_t CExifTags::GetThumbnailSize(int& width, int& height) const {
    CExifEntry* w = FindEntry(kTagImageWidth, 1, kExifIfdMain);
    CExifEntry* h = FindEntry(kTagImageLength, 1, kExifIfdMain);
    if (!w || !h) {
        return -1;
    }
    // Clamped so that a huge stored value cannot turn negative in the int, and three bytes per
    // pixel stay within range.
    width = static_cast<int>(std::min<uint32_t>(w->GetInt(0), 65535));
    height = static_cast<int>(std::min<uint32_t>(h->GetInt(0), 65535));
    return 0;
}

int16_t CExifTags::ReadThumbnailStrip(uint8_t* buffer, size_t bufferSize, int stride) {
    CExifEntry* offsets = FindEntry(kTagStripOffsets, 1, kExifIfdMain);
    CExifEntry* counts = FindEntry(kTagStripByteCounts, 1, kExifIfdMain);
    CExifEntry* photometric = FindEntry(kTagPhotometric, 1, kExifIfdMain);
    int width = 0;
    int height = 0;
    // Photometric 2 is RGB, the one layout for which the three bytes per pixel below hold.
    if (!offsets || !counts || !photometric || photometric->GetInt(0) != 2 ||
        GetThumbnailSize(width, height) || stride <= 0) {
        return -1;
    }
    try {
        const int64_t saved = m_stream->GetPosition();
        m_stream->Seek(m_base + offsets->GetInt(0), ByteStream::kBegin);
        int64_t remaining = std::min<int64_t>(counts->GetInt(0), m_stream->GetLength());
        // The file holds rows without padding, the buffer rows a stride apart: at width 161, 483
        // bytes are read into a row of stride 484, and the last byte is not written.
        const size_t rowBytes = std::min<size_t>(size_t{3} * static_cast<size_t>(width), stride);
        for (size_t row = 0; remaining > 0 && row * stride + 1 <= bufferSize; ++row) {
            // The row's bytes, the room left in the buffer and the bytes left in the strip all
            // limit a read; the smallest counts.
            size_t n = std::min({rowBytes, bufferSize - row * stride, static_cast<size_t>(remaining)});
            if (m_stream->Read(buffer + row * stride, n) != n) {
                break;
            }
            remaining -= static_cast<int64_t>(n);
        }
        m_stream->Seek(saved, ByteStream::kBegin);
    } catch (const StreamError&) {
        return -1;
    }
    return 0;
}

int16_t CExifTags::ReadThumbnailJpeg(uint8_t* buffer, size_t bufferSize) {
    CExifEntry* offset = FindEntry(kTagJpegIfOffset, 1, kExifIfdMain);
    CExifEntry* length = FindEntry(kTagJpegIfLength, 1, kExifIfdMain);
    // The caller's buffer must hold the whole JPEG; nothing is written when it does not.
    if (!offset || !length || length->GetInt(0) > bufferSize) {
        return -1;
    }
    try {
        const int64_t saved = m_stream->GetPosition();
        m_stream->Seek(m_base + offset->GetInt(0), ByteStream::kBegin);
        m_stream->Read(buffer, length->GetInt(0));
        m_stream->Seek(saved, ByteStream::kBegin);
    } catch (const StreamError&) {
        return -1;
    }
    return 0;
}

std::vector<uint8_t> CExifTags::GetMakerNotePreviewJpeg() const {
    CExifEntry* marker = FindEntry(0, 0, kExifIfdMakerNote);
    // Tag 0 of the maker-note directory must begin with "VR"; the preview tags are trusted only
    // then.
    if (!marker || marker->GetByteSize() < 2 || marker->GetData()[0] != 'V' || marker->GetData()[1] != 'R') {
        return {};
    }
    CExifEntry* preview = FindEntry(128, 0, kExifIfdMakerNote);
    if (!preview) {
        // Tag 129 is a fallback, used when 128 is absent.
        preview = FindEntry(129, 0, kExifIfdMakerNote);
    }
    if (!preview || preview->GetByteSize() <= 0) {
        return {};
    }
    std::vector<uint8_t> jpeg = preview->m_value;
    // A JPEG stream has to begin with 0xFF, so the first byte is set in the copy; the entry keeps
    // its stored value. The size check above guarantees there is a byte to set.
    jpeg[0] = 0xFF;
    return jpeg;
}

int16_t CExifTags::GetCameraQualityLoss() const {
    CExifEntry* e = FindEntry(1, 0, kExifIfdMakerNote);
    if (!e) {
        // Tag 3 is looked up only when tag 1 is absent, not when tag 1 is too short.
        e = FindEntry(3, 0, kExifIfdMakerNote);
    }
    // The setting is the four bytes at 20 to 23, so 24 are needed; otherwise the result is 20, the
    // same as for an unknown setting.
    if (!e || e->m_value.size() < 24) {
        return 20;
    }
    uint32_t v;
    std::memcpy(&v, e->m_value.data() + 20, 4);
    if (IsBigEndian()) {
        v = Swap32(v);
    }
    // The settings do not rise with the result: 5 gives the lowest loss, 1, while 2, 3 and 4 give
    // 2, 5 and 10.
    switch (v) {
        case 2:
            return 2;
        case 3:
            return 5;
        case 4:
            return 10;
        case 5:
            return 1;
        default:
            return 20;
    }
}

std::string GetCameraModelText(const CExifTags& tags) {
    // Taken from the main directory of the picture; empty when the file names no model.
    CExifEntry* e = tags.FindEntry(kTagModel, 0, kExifIfdMain);
    return e ? e->GetText() : std::string();
}
