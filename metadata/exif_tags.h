#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camproc/byte_stream.h"
#include "metadata/exif_type.h"
#include "metadata/maker_note_layout.h"

// Reader and writer of TIFF tag structures: the Exif APP1 segment of a JPEG file, the tags of a
// TIFF file and the Exif block of a VRW raw file, held as one flat list of entries.

namespace kv {
class CDibBitmap;
}

// How a stream is parsed (given with it; decided by extension elsewhere).
enum ExifFileKind : int32_t { kExifKindJpeg = 0, kExifKindTiff = 1, kExifKindVrw = 2, kExifKindOther = 3 };

// The directory an entry came from.
enum ExifSubIfd : uint16_t {
    kExifIfdMain = 1,  // IFD0, IFD1, ... (the IFD index tells which)
    kExifIfdExif = 2,
    kExifIfdGps = 3,
    kExifIfdInterop = 4,
    kExifIfdMakerNote = 5,
};

// Tags the reader and writer treat specially.
enum ExifTag : uint16_t {
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagImageDescription = 270,
    kTagMake = 271,
    kTagModel = 272,
    kTagStripOffsets = 273,
    kTagStripByteCounts = 279,
    kTagXResolution = 282,
    kTagYResolution = 283,
    kTagJpegIfOffset = 513,
    kTagJpegIfLength = 514,
    kTagExifIfd = 34665,
    kTagIccProfile = 34675,
    kTagGpsIfd = 34853,
    kTagDateTimeOriginal = 36867,
    kTagMakerNote = 37500,
    kTagUserComment = 37510,
    kTagInteropIfd = 40965,
};

struct ExifRational {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    int8_t sign = 0;  // 1 or -1; 0 for a non-rational entry
};

class CExifTags;

// One TIFF entry. The value bytes are kept as stored in the file (its byte order); the getters
// and setters convert through the owner's byte order.
class CExifEntry {
public:
    // A new entry made in memory, with a zeroed value of count x element size.
    CExifEntry(CExifTags* owner, uint16_t ifdIndex, uint16_t kind, uint16_t tag, uint16_t type,
               uint32_t count);

    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint16_t ifdIndex = 0;
    uint16_t kind = 0;
    int64_t filePosition = -1;  // position of the 12-byte record; -1 for entries made in memory
    int64_t valueOffset = -1;   // offset from the TIFF header of a value read from outside the record
    CExifEntry* next = nullptr;

    int64_t GetByteSize() const;
    const uint8_t* GetData() const { return m_value.empty() ? nullptr : m_value.data(); }
    uint8_t* GetData() { return m_value.empty() ? nullptr : m_value.data(); }
    // Element getters; an index outside the value gives 0.
    uint8_t GetByte(uint32_t i) const;
    uint16_t GetShort(uint32_t i) const;
    uint32_t GetLong(uint32_t i) const;
    float GetFloat(uint32_t i) const;
    double GetDouble(uint32_t i) const;
    // For a SHORT entry its first value whatever i is; otherwise the 32-bit element i.
    uint32_t GetInt(uint32_t i) const;
    ExifRational GetRational(uint32_t i) const;
    // The value as text up to its first NUL.
    std::string GetText() const;
    // The text of a UserComment after its 8-byte character code; code 0 ASCII, 1 JIS, 2 UNICODE,
    // 3 undefined. No text and code -1 for an unknown code or a value shorter than the code.
    std::optional<std::vector<uint8_t>> GetUserComment(int& code) const;
    // "2003:05:17 14:02:36" (or with '/') into its six parts; missing parts are 0.
    void GetDateTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute,
                     int16_t& second) const;

    // Setters store element i, or every element for a negative i, in the file's byte order.
    void SetByte(uint8_t value, int i);
    void SetShort(uint16_t value, int i);
    void SetLong(uint32_t value, int i);
    void SetSLong(int32_t value, int i);
    void SetAscii(char c, int i);
    void SetRational(uint32_t numerator, uint32_t denominator, int i);
    void SetValue(uint32_t value, int i);
    // Replaces the value bytes (count follows from the size for 1-byte types).
    void SetRawValue(const uint8_t* data, size_t n);

private:
    friend class CExifTags;
    CExifEntry() = default;
    bool BigEndian() const;
    const uint8_t* Element(uint32_t i, int size) const;
    uint8_t* Element(uint32_t i, int size);
    void StoreElement(int i, int size, uint64_t bits);
    // Lays the value out for an Exif block in little-endian order; see CExifTags::WriteIfdEntries.
    std::vector<uint8_t> LayOutValue(int64_t dataPosition, int64_t dataEnd, uint32_t& countOut) const;
    std::vector<uint8_t> LayOutMakerNote(int64_t dataPosition, uint32_t& countOut) const;
    // True for the maker note entry when it is laid out again (its own IFD was parsed and the new
    // layout fits its bytes); any other maker note goes out as its source bytes.
    bool IsMakerNoteLaidOut() const;

    CExifTags* m_owner = nullptr;
    std::vector<uint8_t> m_value;
};

class CExifTags {
public:
    CExifTags() = default;
    ~CExifTags();
    CExifTags(const CExifTags&) = delete;
    CExifTags& operator=(const CExifTags&) = delete;

    // Binds the stream (not owned) and the kind, then parses. 0 on success, -1 on failure.
    int16_t Open(ByteStream* stream, int32_t kind);
    // Reads the tags and the embedded ICC profile. -1 for kind 3, a wrong container, a file without
    // an Exif IFD or a malformed structure; entries read before a failure stay, and the profile is
    // extracted in any case.
    int16_t Parse(int32_t kind);

    CExifEntry* FindEntry(uint16_t tag, uint16_t ifdIndex, uint16_t kind) const;
    // First entry at or after start (the list head for none) with the IFD index and, unless kind
    // is 0, the kind.
    CExifEntry* FindEntryInIfd(uint16_t ifdIndex, uint16_t kind, CExifEntry* start = nullptr) const;
    CExifEntry* GetFirstEntry() const { return m_head; }
    CExifEntry* GetLastEntry() const;
    // The last entry of the first run of entries with the index.
    CExifEntry* GetLastEntryOfIfd(uint16_t ifdIndex) const;
    void FreeEntries();

    bool IsBigEndian() const { return m_littleEndian == 0; }
    int32_t Kind() const { return m_kind; }
    int64_t Base() const { return m_base; }
    ByteStream* Stream() const { return m_stream; }

    // Stream access in the current byte order.
    int16_t ReadU16(uint16_t& out);
    int16_t ReadU32(uint32_t& out);
    size_t Read(void* buffer, size_t n);
    // n, or 0 when the stream fails.
    size_t Write(const void* buffer, size_t n);
    // Origin 0 from the start, 1 from the current position, 2 from the base.
    void Seek(int64_t offset, int origin);
    int64_t GetPosition() const;
    int64_t GetLength() const;
    void SetLength(int64_t length);

    // Thumbnail of IFD1: kind 1 uncompressed strip, 2 JPEG; -1 when there is none usable.
    int16_t GetThumbnailInfo(int64_t& size, int& kind);
    int16_t GetThumbnailSize(int& width, int& height) const;
    // Reads the uncompressed RGB strip into rows of 3 x width bytes at the stride, at most
    // bufferSize bytes.
    int16_t ReadThumbnailStrip(uint8_t* buffer, size_t bufferSize, int stride);
    // Reads the JPEG thumbnail; the buffer must hold the size GetThumbnailInfo gives.
    int16_t ReadThumbnailJpeg(uint8_t* buffer, size_t bufferSize);
    // The maker note's embedded preview JPEG (first byte restored to 0xFF); empty when there is none.
    std::vector<uint8_t> GetMakerNotePreviewJpeg() const;
    // The Exif thumbnail (JPEG decoded, uncompressed RGB turned into bottom-up BGR rows) into the
    // bitmap, which is released first; 1 when one was made, 0 otherwise.
    int GetThumbnail(kv::CDibBitmap& bitmap);
    // The maker note's preview decoded into the bitmap; 1 on success.
    int GetMakerNotePreview(kv::CDibBitmap& bitmap) const;
    // The camera's compression loss from the maker note (the browser shows 100 minus it).
    int16_t GetCameraQualityLoss() const;

    const std::vector<uint8_t>& IccProfile() const { return m_iccProfile; }
    const std::vector<uint8_t>& App2Copy() const { return m_app2; }

    // Writer: entries in memory.
    int CountEntries(uint16_t ifdIndex, uint16_t kind) const;
    // Takes ownership; placed among its IFD's entries in ascending tag order.
    void InsertEntry(CExifEntry* entry);
    void RemoveEntry(CExifEntry* entry);
    CExifEntry* AddEntry(uint16_t ifdIndex, uint16_t kind, uint16_t tag, uint16_t type, uint32_t count);
    // First position p < n - length of the text where the text occurs; -1 otherwise.
    static int64_t FindText(const char* text, const uint8_t* buffer, int64_t n);

    // Writer: Exif blocks for exported images.
    // Drops what a failed parse left and counts as a parsed source without tags, so that
    // BuildExifBlock writes the default directories alone.
    void StartEmpty();
    void BuildDefaultIfds(int64_t thumbnailLength, int width, int height, int thumbWidth, int thumbHeight,
                          bool bare, int lightSource);
    int64_t WriteExifHeader();
    static int64_t GetDataAreaSize(const CExifEntry* first, int n);
    void WriteIfdEntries(CExifEntry* first, int n, int64_t dataStart, int64_t& dataUsed);
    // Prepares the parsed tags and writes a whole Exif block to out; its length, 0 when the parse
    // failed.
    int64_t BuildExifBlock(ByteStream& out, const uint8_t* thumbnail, int64_t thumbnailLength, int width,
                           int height, int thumbWidth, int thumbHeight, bool bare, int option);
    void WriteExifBlock(const uint8_t* thumbnail, int64_t thumbnailLength, bool bare);

    // Writer: one tag changed in an existing file opened for reading and writing. In a JPEG file
    // nothing of the structure moves: the value is written over the old one when it fits, else
    // appended with, for a new entry, a grown copy of the Exif IFD; -1 (file untouched) when the
    // segment would grow past what APP1 carries or the Exif pointer leads nowhere.
    void DetectByteOrder();
    int16_t UpdateTag(int32_t kind, uint16_t tag, uint16_t type, const uint8_t* value, uint32_t length);
    int16_t WriteUserComment(ByteStream* stream, int32_t kind, int code, const uint8_t* text,
                             uint32_t length);
    // The same edit made safely on a file: the new file is built in a temporary file beside it and
    // renamed over it only when complete. failWritesAfter is a test seam (-1 off).
    static int16_t WriteUserCommentToFile(const std::string& path, int32_t kind, int code,
                                          const uint8_t* text, uint32_t length, int64_t failWritesAfter = -1);

    // Largest TIFF structure an APP1 segment can carry.
    static constexpr int64_t kMaxApp1Structure = 65527;
    // How far past its declared size a maker note's entries are followed.
    static constexpr int64_t kMaxNoteReach = 65536;

private:
    friend class CExifEntry;
    struct ParseState;

    int16_t ReadAll(int32_t kind);
    int16_t ReadIfd(ParseState& st, uint32_t& next, uint16_t ifdIndex, uint16_t kind);
    int16_t ReadIfdAfter(ParseState& st, CExifEntry* after, uint32_t& next, uint16_t ifdIndex, uint16_t kind);
    void ReadSubIfd(ParseState& st, uint32_t offset, uint16_t kind);
    CExifEntry* ReadEntry(ParseState& st, uint16_t ifdIndex, uint16_t kind);
    void ExtractIccProfile(int32_t kind);
    int16_t ReadContainerHeader(int32_t kind);
    // The APP1 segment that starts "Exif\0\0" among the segments before the first frame header:
    // the position of its marker and the end of its bytes.
    bool FindJpegExifSegment(int64_t& segment, int64_t& segmentEnd);
    // The offset a sub-directory pointer gives; false when it leads nowhere (no value, offset 0,
    // not LONG or IFD, outside the structure).
    bool PointerTarget(const CExifEntry* pointer, uint32_t& offset) const;
    int16_t EditJpegExif(uint16_t tag, uint16_t type, const uint8_t* value, uint32_t length);
    int16_t AppendExifIfd(int64_t exifPointerField, uint32_t exifOffset, uint16_t tag, uint16_t type,
                          const uint8_t* value, uint32_t length);
    void WriteLe16(uint16_t v);
    void WriteLe32(uint32_t v);
    // How the source's maker note goes out when it is not laid out again, read while the source is
    // still bound: its layout and the bytes that move with it (past its declared size when its
    // entries reach there).
    void PrepareMakerNote();
    // The note moved to dataPosition: its bytes, with its offsets re-based when they count from
    // the TIFF header.
    std::vector<uint8_t> LayOutMovedMakerNote(int64_t dataPosition) const;
    // The bare block at blockStart holds the maker note in the form it was prepared in, as the
    // TIFF exporter will read it again.
    bool MakerNoteReadsAsPrepared(int64_t blockStart);

    ByteStream* m_stream = nullptr;
    int32_t m_kind = kExifKindOther;
    uint16_t m_littleEndian = 1;
    int64_t m_base = 0;
    int64_t m_segment = -1;      // the Exif APP1 marker's position in a JPEG file
    int64_t m_structureEnd = 0;  // where the TIFF structure's bytes end
    CExifEntry* m_head = nullptr;
    std::vector<uint8_t> m_iccProfile;
    std::vector<uint8_t> m_app2;
    bool m_parsed = false;  // the last parse succeeded
    struct MakerNoteMove {
        CExifEntry* note = nullptr;
        MakerNoteLayout layout;
        std::vector<uint8_t> bytes;  // the note's bytes up to the layout's extent
    };
    MakerNoteMove m_noteMove;
};

// The Model text (tag 272 of IFD0) of a parsed file; empty when absent.
std::string GetCameraModelText(const CExifTags& tags);
