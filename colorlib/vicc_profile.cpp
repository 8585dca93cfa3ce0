// ICC version 2 profile records: reading, tag queries, tag setters, serialisation and write-back.
//
// Profiles arrive embedded in users' photos, so every offset, size and count read from one is checked
// against the bytes that are really there before it is used.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "colorlib/vcm_engine.h"

namespace hc2 {

namespace {

// The array parameter of five accepts only a literal of four characters plus its terminator, so a
// signature of the wrong length, such as "XYZ" without its trailing space, fails to compile.
constexpr uint32_t sig(const char (&s)[5]) {
    return HC2_SIG(s[0], s[1], s[2], s[3]);
}

// One row of the profile's tag table. The offset counts from the start of the profile, and the
// size leaves out any padding after the data.
struct TagEntry {
    uint32_t signature;
    uint32_t offset;
    uint32_t size;
};

// State of one unit. A loaded profile fills bytes, header and tags and is read-only. A created one
// starts with only a header, collects tag data from the setters, and gets its bytes when it is
// serialised.
struct ProfileRecord {
    std::vector<uint8_t> bytes;  // the profile as read or last serialised; empty when none
    // Only VICCCreate sets this. The setters, VICCGetIccProfile and the write in VICCEnd all
    // depend on it.
    bool writable = false;
    bool hasHeader = false;
    // Kept apart from bytes because a profile being created has a header before it has any bytes.
    // Its size field stays 0 until serialise fills it in.
    uint8_t header[128] = {};
    bool hasPath = false;
    std::string path;
    // For a created profile, the order in which tags were first set becomes their order in the
    // output.
    std::vector<TagEntry> tags;
    std::map<uint32_t, std::vector<uint8_t>> data;  // big-endian tag data given to the setters
    std::map<uint32_t, std::vector<uint8_t>> view;  // host-order copies handed out by the getters
    std::map<uint32_t, std::vector<uint8_t>> raw8;  // the raw data of an 8-bit LUT tag
};

// One independent record per unit, so work on one unit leaves the profile of another alone.
ProfileRecord g_records[kUnitCount];

// Callers choose the unit by setting g_currentUnit beforehand. The index is not checked here, so
// it has to lie between 0 and kUnitCount - 1.
ProfileRecord& current() {
    return g_records[g_currentUnit];
}

// Assigning a fresh record frees the old buffers, so each pointer a getter or VICCGetIccProfile
// handed out from this record is dead afterwards. Code that still needs the path or a tag must
// read it before calling this.
void clear(ProfileRecord& r) {
    r = ProfileRecord();
}

// Lets a File close itself on each early return and when an allocation throws.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The tags that serialise agrees to write. A new setter needs its signature here, or serialise
// will clear the record and fail.
const uint32_t kKnownTags[] = {sig("cprt"), sig("desc"), sig("rTRC"), sig("gTRC"), sig("bTRC"), sig("iTRC"),
                               sig("A2B0"), sig("A2B1"), sig("A2B2"), sig("B2A0"), sig("B2A1"), sig("B2A2"),
                               sig("gamt"), sig("pseq"), sig("vcgt"), sig("rXYZ"), sig("gXYZ"), sig("bXYZ"),
                               sig("wtpt"), sig("bkpt"), sig("tech")};

bool isKnownTag(uint32_t s) {
    for (uint32_t k : kKnownTags)
        if (k == s)
            return true;
    return false;
}

// Reads the tag table of a complete profile; 0 or 19 when it does not fit the bytes.
VcmErrorCode readTagTable(const std::vector<uint8_t>& bytes, std::vector<TagEntry>& tags) {
    const uint64_t n = bytes.size();
    // 128 header bytes plus the 4-byte tag count are the least that can be read.
    if (n < 132)
        return VCM_ERR_READ;
    const uint32_t count = rd32(&bytes[128]);
    // Dividing the room left avoids an overflow in 12 * count. With 180 bytes, (180 - 132) / 12
    // allows at most 4 entries. The check also keeps the reserve below within the size of the
    // input.
    if (count > (n - 132) / 12)
        return VCM_ERR_READ;
    tags.clear();
    tags.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = &bytes[132 + 12 * size_t(i)];
        TagEntry t{rd32(p), rd32(p + 4), rd32(p + 8)};
        // Subtracting after the offset is known to be below n keeps the test free of wraparound,
        // which offset + size in 32 bits would not be. For n = 1000, offset 900 allows a size up
        // to 100.
        if (t.offset >= n || t.size > n - t.offset)
            return VCM_ERR_READ;
        tags.push_back(t);
    }
    return VCM_OK;
}

// Takes a complete profile into a cleared record.
VcmErrorCode adoptProfile(ProfileRecord& r, std::vector<uint8_t>&& bytes) {
    std::vector<TagEntry> tags;
    // The table is parsed into a local vector first, so a failure leaves the record as it was.
    if (const VcmErrorCode rc = readTagTable(bytes, tags))
        return rc;
    std::memcpy(r.header, bytes.data(), 128);
    r.hasHeader = true;
    r.bytes = std::move(bytes);
    r.tags = std::move(tags);
    return VCM_OK;
}

// The tag's bytes in the profile: 16 (record cleared) without a profile, 20 when absent.
VcmErrorCode findTag(ProfileRecord& r, uint32_t signature, const uint8_t** data, uint32_t* size) {
    // A record being created has no bytes until it is serialised, so asking it for a tag before
    // then also lands here and discards what was set.
    if (r.bytes.empty()) {
        clear(r);
        return VCM_ERR_PROFILE;
    }
    // If a signature is listed twice, the first entry wins.
    for (const TagEntry& t : r.tags) {
        if (t.signature == signature) {
            *data = r.bytes.data() + t.offset;
            *size = t.size;
            return VCM_OK;
        }
    }
    return VCM_ERR_NO_TAG;
}

// A tag whose type or length the reader cannot take: refused, record cleared.
VcmErrorCode refuse(ProfileRecord& r) {
    clear(r);
    return VCM_ERR_PROFILE;
}

// Copies the curve into r.view in host order and hands out a pointer to that copy. It stays valid
// until the same tag is read again or the record is cleared; the caller must not free it.
VcmErrorCode getCurve(uint32_t signature, uint32_t* count, uint16_t** values) {
    if (!count || !values)
        return VCM_ERR_ARG;
    ProfileRecord& r = current();
    const uint8_t* p;
    uint32_t size;
    if (const VcmErrorCode rc = findTag(r, signature, &p, &size))
        return rc;
    // Type, reserved word and count take 12 bytes, so the count is read only once they are known
    // to be there.
    if (size < 12 || rd32(p) != sig("curv"))
        return refuse(r);
    const uint32_t n = rd32(p + 8);
    // A tag of 20 bytes has room for (20 - 12) / 2 = 4 values. A larger count is refused rather
    // than cut down.
    if (n > (size - 12) / 2)
        return refuse(r);
    try {
        std::vector<uint8_t>& v = r.view[signature];
        // The two spare bytes keep the buffer non-empty, so a curve with a count of 0 still yields
        // a usable pointer.
        v.assign(size_t(n) * 2 + 2, 0);
        uint16_t* out = reinterpret_cast<uint16_t*>(v.data());
        for (uint32_t i = 0; i < n; ++i) out[i] = rd16(p + 12 + 2 * size_t(i));
        *count = n;
        *values = out;
    } catch (const std::bad_alloc&) {
        clear(r);
        return VCM_ERR_MEMORY;
    }
    return VCM_OK;
}

// Serves both text layouts: skip is the length of the fixed part before the characters, and has to
// be at least 4 for the type to be readable. A "desc" caller must pass 12, because the character
// count at byte 8 is read too.
VcmErrorCode getText(uint32_t signature, uint32_t type, size_t skip, char** text) {
    if (!text)
        return VCM_ERR_ARG;
    ProfileRecord& r = current();
    const uint8_t* p;
    uint32_t size;
    if (const VcmErrorCode rc = findTag(r, signature, &p, &size))
        return rc;
    if (size < skip || rd32(p) != type)
        return refuse(r);
    size_t len = size - skip;
    // A description carries further parts after its ASCII text, so its own count sets the length.
    // Plain text runs to the end of the tag.
    if (type == sig("desc")) {
        const uint32_t ascii = rd32(p + 8);
        if (ascii > len)
            return refuse(r);
        len = ascii;
    }
    try {
        std::vector<uint8_t>& v = r.view[signature];
        v.assign(p + skip, p + skip + len);
        v.push_back(0);  // the text handed out always ends
        *text = reinterpret_cast<char*>(v.data());
    } catch (const std::bad_alloc&) {
        clear(r);
        return VCM_ERR_MEMORY;
    }
    return VCM_OK;
}

// Writes straight into the caller's array, so unlike the curve and text getters nothing here
// depends on the record staying loaded.
VcmErrorCode getXYZ(uint32_t signature, double xyz[3]) {
    if (!xyz)
        return VCM_ERR_ARG;
    ProfileRecord& r = current();
    const uint8_t* p;
    uint32_t size;
    if (const VcmErrorCode rc = findTag(r, signature, &p, &size))
        return rc;
    // Type and reserved word take 8 bytes and three 32-bit numbers take 12. The match is exact, so
    // a tag holding more than one triple is refused.
    if (size != 20 || rd32(p) != sig("XYZ "))
        return refuse(r);
    for (int i = 0; i < 3; ++i) xyz[i] = VICCFixed32ToDouble(rd32(p + 8 + 4 * i), VICC_SF32);
    return VCM_OK;
}

// Size of a table of a * b 16-bit (or 8-bit) values, bounded so that it never overflows.
bool tableBytes(uint64_t a, uint64_t b, uint64_t unit, uint64_t limit, uint64_t* out) {
    // The division proves a * b cannot exceed limit before the product is formed, and a zero a
    // skips it to avoid dividing by zero. For 3 channels of 256 entries at 2 bytes each, the
    // product is 768 and the result 1536.
    if (a != 0 && b > limit / a)
        return false;
    const uint64_t v = a * b;
    if (v > limit / unit)
        return false;
    *out = v * unit;
    return true;
}

// Expands an 8-bit or 16-bit table into one host-order buffer in r.view and points the caller's
// record into it. The three table pointers share that buffer's lifetime: until the same tag is
// read again or the record is cleared.
VcmErrorCode getLut(uint32_t signature, bool lut16Only, VcmLutRecord* lut) {
    if (!lut)
        return VCM_ERR_ARG;
    ProfileRecord& r = current();
    const uint8_t* p;
    uint32_t size;
    if (const VcmErrorCode rc = findTag(r, signature, &p, &size))
        return rc;
    // Both layouts share the first 48 bytes: type, channel counts, grid size and the nine matrix
    // values.
    if (size < 48)
        return refuse(r);
    const uint32_t type = rd32(p);
    const bool is16 = type == sig("mft2");
    if (!is16 && (type != sig("mft1") || lut16Only))
        return refuse(r);
    const uint32_t in = p[8], out = p[9], grid = p[10];
    // The 16-bit layout stores its entry counts in bytes 48 to 51, while the 8-bit one is fixed at
    // 256. A 16-bit tag too short to hold the counts gets 0, which the range test below refuses.
    const uint32_t inEntries = is16 ? (size >= 52 ? rd16(p + 48) : 0) : 256;
    const uint32_t outEntries = is16 ? (size >= 52 ? rd16(p + 50) : 0) : 256;
    // Interpolation needs two grid points and two table entries; channel counts as the format allows.
    if (in < 1 || in > 15 || out < 1 || out > 15 || grid < 2 || inEntries < 2 || inEntries > 4096 ||
        outEntries < 2 || outEntries > 4096)
        return refuse(r);
    const uint64_t unit = is16 ? 2 : 1;
    const uint64_t head = is16 ? 52 : 48;
    uint64_t nodes = 1;
    for (uint32_t i = 0; i < in; ++i) {
        nodes *= grid;
        // Each node needs at least one byte, so more nodes than bytes cannot be genuine. Stopping
        // here also keeps the power from overflowing: 17 grid points with 3 inputs give 4913
        // nodes, but 255 with 15 inputs would exceed 64 bits.
        if (nodes > size)
            return refuse(r);
    }
    uint64_t inBytes, gridBytes, outBytes;
    // Each part is limited to size on its own, so the sum of the three and the head cannot wrap in
    // 64 bits.
    if (!tableBytes(in, inEntries, unit, size, &inBytes) || !tableBytes(nodes, out, unit, size, &gridBytes) ||
        !tableBytes(out, outEntries, unit, size, &outBytes) || head + inBytes + gridBytes + outBytes > size)
        return refuse(r);
    const size_t inValues = size_t(inBytes / unit), gridValues = size_t(gridBytes / unit),
                 outValues = size_t(outBytes / unit);
    try {
        std::vector<uint8_t>& v = r.view[signature];
        // Values are 16 bits wide in the copy even when the source is 8-bit, hence two bytes for
        // each.
        v.assign((inValues + gridValues + outValues) * 2, 0);
        uint16_t* values = reinterpret_cast<uint16_t*>(v.data());
        const uint8_t* src = p + head;
        // Multiplying by 257 stretches 0..255 exactly over 0..65535: 255 becomes 65535 and 128
        // becomes 32896.
        for (size_t i = 0; i < inValues + gridValues + outValues; ++i)
            values[i] = is16 ? rd16(src + 2 * i) : uint16_t(src[i] * 257);
        if (!is16)
            r.raw8[signature].assign(p, p + size);
        // The narrowing casts lose nothing: channel counts are at most 15, the grid size came from
        // one byte, and entry counts are at most 4096.
        lut->inputChannels = uint8_t(in);
        lut->outputChannels = uint8_t(out);
        lut->gridPoints = uint8_t(grid);
        lut->inputEntries = uint16_t(inEntries);
        lut->outputEntries = uint16_t(outEntries);
        // The matrix is passed on as raw fixed-point bits, not converted to double.
        for (int i = 0; i < 9; ++i) lut->matrix[i] = int32_t(rd32(p + 12 + 4 * i));
        lut->inputTables = values;
        // The buffer follows the tag's own order: input tables, then grid, then output tables.
        lut->grid = values + inValues;
        lut->outputTables = values + inValues + gridValues;
    } catch (const std::bad_alloc&) {
        clear(r);
        return VCM_ERR_MEMORY;
    }
    return VCM_OK;
}

// Setters: 16 (record cleared) on a record that is not writable.
VcmErrorCode setTag(uint32_t signature, std::vector<uint8_t>&& data) {
    ProfileRecord& r = current();
    if (!r.writable) {
        clear(r);
        return VCM_ERR_PROFILE;
    }
    try {
        bool found = false;
        // Setting a tag again replaces its data but keeps its place in the table, so a created
        // record never holds the same signature twice.
        for (TagEntry& t : r.tags) {
            if (t.signature == signature) {
                t.size = uint32_t(data.size());
                found = true;
            }
        }
        // The offset stays 0 until serialise lays out the whole profile.
        if (!found)
            r.tags.push_back({signature, 0, uint32_t(data.size())});
        r.data[signature] = std::move(data);
    } catch (const std::bad_alloc&) {
        clear(r);
        return VCM_ERR_MEMORY;
    }
    return VCM_OK;
}

// Starts a tag with its type signature and zeroes the rest, so reserved words, terminators and
// padding need no writes of their own. The size must be at least 4.
std::vector<uint8_t> typed(uint32_t type, size_t size) {
    std::vector<uint8_t> v(size, 0);
    wr32(v.data(), type);
    return v;
}

// Builds a complete "curv" tag from a copy of the values, so the caller's array need not outlive
// the call. A count of 0 is accepted, even with null values.
VcmErrorCode setCurve(uint32_t signature, uint32_t count, const uint16_t* values) {
    if (count > 0 && !values)
        return VCM_ERR_ARG;
    // Keeps 12 + 2 * count below 2^31, the same ceiling serialise puts on the whole profile.
    if (count > 0x7FFFFFF0u / 2)
        return VCM_ERR_ARG;
    try {
        std::vector<uint8_t> v = typed(sig("curv"), 12 + 2 * size_t(count));
        wr32(&v[8], count);
        for (uint32_t i = 0; i < count; ++i) wr16(&v[12 + 2 * size_t(i)], values[i]);
        return setTag(signature, std::move(v));
    } catch (const std::bad_alloc&) {
        clear(current());
        return VCM_ERR_MEMORY;
    }
}

VcmErrorCode setXYZ(uint32_t signature, double X, double Y, double Z) {
    std::vector<uint8_t> v = typed(sig("XYZ "), 20);
    wr32(&v[8], VICCDoubleToFixed32(X, VICC_SF32));
    wr32(&v[12], VICCDoubleToFixed32(Y, VICC_SF32));
    wr32(&v[16], VICCDoubleToFixed32(Z, VICC_SF32));
    return setTag(signature, std::move(v));
}

// Stores the tables as 16-bit "mft2" whatever layout they were first read from. All three tables
// are copied, and their lengths are taken from the counts in the record, so those must match the
// arrays.
VcmErrorCode setLut(uint32_t signature, const VcmLutRecord* lut) {
    if (!lut || !lut->inputTables || !lut->outputTables || !lut->grid || lut->inputChannels == 0 ||
        lut->outputChannels == 0 || lut->gridPoints == 0)
        return VCM_ERR_ARG;
    if (lut->inputChannels > 15)
        return VCM_ERR_ARG;
    const uint64_t in = lut->inputChannels, out = lut->outputChannels;
    uint64_t nodes = 1;
    // Stops as soon as the node count passes the ceiling. One more factor is at most 255, so nodes
    // and the products below stay well inside 64 bits.
    for (uint64_t i = 0; i < in && nodes <= 0x40000000; ++i) nodes *= lut->gridPoints;
    const uint64_t nIn = in * lut->inputEntries, nGrid = nodes * out, nOut = out * lut->outputEntries;
    // With 3 inputs, 3 outputs, 17 grid points and 256 entries per table: 768 + 14739 + 768 =
    // 16275 values, so 52 + 32550 = 32602 bytes.
    const uint64_t size = 52 + 2 * (nIn + nGrid + nOut);
    if (nodes > 0x40000000 || size > 0x7FFFFFFF)
        return VCM_ERR_ARG;
    try {
        std::vector<uint8_t> v = typed(sig("mft2"), size_t(size));
        v[8] = lut->inputChannels;
        v[9] = lut->outputChannels;
        v[10] = lut->gridPoints;
        for (int i = 0; i < 9; ++i) wr32(&v[12 + 4 * i], uint32_t(lut->matrix[i]));
        wr16(&v[48], lut->inputEntries);
        wr16(&v[50], lut->outputEntries);
        uint8_t* q = &v[52];
        for (uint64_t i = 0; i < nIn; ++i, q += 2) wr16(q, lut->inputTables[i]);
        for (uint64_t i = 0; i < nGrid; ++i, q += 2) wr16(q, lut->grid[i]);
        for (uint64_t i = 0; i < nOut; ++i, q += 2) wr16(q, lut->outputTables[i]);
        return setTag(signature, std::move(v));
    } catch (const std::bad_alloc&) {
        clear(current());
        return VCM_ERR_MEMORY;
    }
}

// Works in two passes: the first fixes every offset and the total size, the second copies the tags
// into a buffer of that size. The setter data is kept, so a record can be changed and serialised
// again.
VcmErrorCode serialise(ProfileRecord& r) {
    try {
        const size_t n = r.tags.size();
        // Tag data begins right after the table: with two tags, at 132 + 24 = 156.
        uint64_t offset = 132 + 12 * uint64_t(n);
        for (TagEntry& t : r.tags) {
            // The bytes are taken from r.data alone, so an entry without setter data cannot be
            // written.
            if (!isKnownTag(t.signature) || !r.data.count(t.signature)) {
                clear(r);
                return VCM_ERR_PROFILE;
            }
            t.offset = uint32_t(offset);
            // Rounds up to a multiple of 4 so the next tag starts aligned. A 14-byte tag at 156
            // puts the next one at 172, while the table still records 14.
            offset += (uint64_t(t.size) + 3) & ~uint64_t(3);
            if (offset > 0x7FFFFFFF) {
                clear(r);
                return VCM_ERR_PROFILE;
            }
        }
        // Zero-filled, so the gaps left by the rounding are zero bytes.
        std::vector<uint8_t> bytes(size_t(offset), 0);
        // The total size goes into the header before the header is copied out, which also makes
        // VICCProfileSize report it from now on.
        wr32(r.header, uint32_t(offset));
        std::memcpy(bytes.data(), r.header, 128);
        wr32(&bytes[128], uint32_t(n));
        for (size_t i = 0; i < n; ++i) {
            const TagEntry& t = r.tags[i];
            wr32(&bytes[132 + 12 * i], t.signature);
            wr32(&bytes[136 + 12 * i], t.offset);
            wr32(&bytes[140 + 12 * i], t.size);
            const std::vector<uint8_t>& d = r.data[t.signature];
            std::memcpy(&bytes[t.offset], d.data(), d.size());
        }
        r.bytes = std::move(bytes);
        r.hasHeader = true;
    } catch (const std::bad_alloc&) {
        clear(r);
        return VCM_ERR_MEMORY;
    }
    return VCM_OK;
}

// write may accept only part of the data, so this loops until all of it is taken. An interrupted
// call is retried; a return of 0 counts as failure, since looping on it might never end.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

VcmErrorCode writeFileReplacing(const std::string& path, const uint8_t* bytes, size_t size, bool keepBackup);

namespace {

// Expects a record that has just been serialised. Success and most failures end the record's life
// here.
VcmErrorCode writeBack(ProfileRecord& r) {
    const VcmErrorCode rc = writeFileReplacing(r.path, r.bytes.data(), r.bytes.size(), true);
    if (rc != VCM_ERR_OPEN)  // a file that could not be created leaves the record to try again
        clear(r);
    return rc;
}

}  // namespace

// Writes bytes over a user file. The new bytes go to a temporary file beside it first, so a failed write
// leaves the old file where it was; with keepBackup the old file is kept as path + ".bak".
VcmErrorCode writeFileReplacing(const std::string& path, const uint8_t* bytes, size_t size, bool keepBackup) {
    std::string target = path;
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        // Replace the file a symbolic link points at, not the link.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // Built from the resolved target, so the backup lies next to the real file and not next to a
    // link to it.
    const std::string backup = target + ".bak";
    if (backup.size() >= PATH_MAX)
        return VCM_ERR_OPEN;
    // The temporary name extends the target's own path, which puts both in one directory and so
    // lets rename swap them without copying.
    std::vector<char> tmpl(target.begin(), target.end());
    for (char c : std::string(".XXXXXX")) tmpl.push_back(c);
    tmpl.push_back('\0');
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return VCM_ERR_OPEN;
    const std::string temp = tmpl.data();
    mode_t mode;
    if (exists) {
        // mkstemp creates files readable by their owner only, so the old file's permissions are
        // carried over to its replacement.
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and put back at once. A mask
        // of 022 gives a new file mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    // The data is flushed to disk before the rename, so the target name is not given to a file
    // whose contents are still unwritten.
    const bool ok = writeAll(fd, bytes, size) && ::fsync(fd) == 0;
    // Runs even after a failed write so the descriptor is not leaked. Its result counts because
    // some file systems report write errors only at close.
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
        ::unlink(temp.c_str());
        return VCM_ERR_READ;
    }
    // Without a backup this step is skipped and the last rename replaces the old file in one step.
    if (exists && keepBackup) {
        ::unlink(backup.c_str());
        if (::rename(target.c_str(), backup.c_str()) != 0) {
            ::unlink(temp.c_str());
            return VCM_ERR_OPEN;
        }
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // The old file has already been moved to the backup name, so it is moved back before
        // reporting failure.
        if (exists && keepBackup)
            ::rename(backup.c_str(), target.c_str());
        ::unlink(temp.c_str());
        return VCM_ERR_OPEN;
    }
    return VCM_OK;
}

// Judges a profile by its header alone, before anything is allocated for it. The header must have
// at least 12 readable bytes; availableBytes is what the file or buffer really holds.
VcmErrorCode checkProfileHeader(const uint8_t* header, uint64_t availableBytes) {
    const uint32_t size = rd32(header);
    const uint32_t version = rd32(header + 8);
    // The whole version word is compared, so 0x02200000 passes and 0x06000001 does not.
    if (version < 0x02000000 || version > 0x06000000)
        return VCM_ERR_READ;
    // Versions above 4.0 are also limited to 4 MiB.
    if (version > 0x04000000 && size > 0x400000)
        return VCM_ERR_READ;
    // The profile must hold its header and tag count and fit the bytes that are there.
    if (size < 132 || size > availableBytes || size > 0x7FFFFFFF)
        return VCM_ERR_READ;
    return VCM_OK;
}

// Reaches any unit without changing the current one. A unit number out of range is ignored.
void clearProfileRecord(int unit) {
    if (unit >= 0 && unit < kUnitCount)
        clear(g_records[unit]);
}

// Reads nine fixed-point numbers into m. A malformed tag is reported but, unlike in the other
// getters, the profile stays loaded, so the caller can go on without the matrix.
VcmErrorCode ViccChromaticAdaptation(double m[9]) {
    ProfileRecord& r = current();
    const uint8_t* p;
    uint32_t size;
    if (const VcmErrorCode rc = findTag(r, sig("chad"), &p, &size))
        return rc;
    // 8 bytes of type and reserved word plus nine 4-byte numbers make 44.
    if (size < 44 || rd32(p) != sig("sf32"))
        return VCM_ERR_PROFILE;
    for (int i = 0; i < 9; ++i) m[i] = VICCFixed32ToDouble(rd32(p + 8 + 4 * i), VICC_SF32);
    return VCM_OK;
}

// Returns 0 when the record has no header.
uint32_t ViccProfilePcs() {
    const ProfileRecord& r = current();
    return r.hasHeader ? rd32(r.header + 20) : 0;
}

}  // namespace hc2

using namespace hc2;

extern "C" {

VcmErrorCode VICCInit(const char* path) {
    ProfileRecord& r = current();
    // Whatever the unit held is dropped without being written; a created profile has to go through
    // VICCEnd first.
    clear(r);
    // A null path is a plain reset of the unit.
    if (!path)
        return VCM_OK;
    try {
        r.path = path;
        r.hasPath = true;
        File f(std::fopen(path, "rb"));
        if (!f)
            return VCM_ERR_OPEN;
        uint8_t header[128];
        if (std::fread(header, 1, 128, f.get()) != 128) {
            clear(r);
            return VCM_ERR_READ;
        }
        struct stat st;
        // If the size cannot be found out, 0 is passed on and the header check refuses the file.
        const uint64_t available = ::fstat(fileno(f.get()), &st) == 0 ? uint64_t(st.st_size) : 0;
        if (const VcmErrorCode rc = checkProfileHeader(header, available)) {
            clear(r);
            return rc;
        }
        // The header's size field decides how much is read, and it has just been checked against
        // the file. Bytes after the profile's end are ignored.
        std::vector<uint8_t> bytes(rd32(header));
        // Goes back to the start because bytes has to hold the header as well.
        if (std::fseek(f.get(), 0, SEEK_SET) != 0) {
            clear(r);
            return VCM_ERR_PROFILE;
        }
        if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
            clear(r);
            return VCM_ERR_READ;
        }
        if (const VcmErrorCode rc = adoptProfile(r, std::move(bytes))) {
            clear(r);
            return rc;
        }
    } catch (const std::bad_alloc&) {
        clear(r);
        return VCM_ERR_MEMORY;
    }
    return VCM_OK;
}

// Loads a profile from memory by copying it, so the caller keeps its buffer. The buffer must not
// belong to this record, because the record is cleared before the copy is made.
VcmErrorCode VICCSetIccProfile(uint32_t size, const uint8_t* bytes) {
    ProfileRecord& r = current();
    // These checks come before the clear, so a buffer refused here leaves the earlier profile
    // loaded. A failure further down loses it.
    if (!bytes || size < 128 || rd32(bytes) != size)
        return VCM_ERR_PROFILE;
    clear(r);
    if (const VcmErrorCode rc = checkProfileHeader(bytes, size))
        return rc;
    try {
        if (const VcmErrorCode rc = adoptProfile(r, std::vector<uint8_t>(bytes, bytes + size))) {
            clear(r);
            return rc;
        }
    } catch (const std::bad_alloc&) {
        clear(r);
        return VCM_ERR_MEMORY;
    }
    return VCM_OK;
}

// Starts a new writable profile. Tags are then added with the setters, and the result is fetched
// with VICCGetIccProfile or written to path by VICCEnd. Without a path it exists only in memory.
VcmErrorCode VICCCreate(const char* path, const ViccCreateHeader* h) {
    ProfileRecord& r = current();
    clear(r);
    if (!h)
        return VCM_ERR_ARG;
    try {
        if (path) {
            r.path = path;
            r.hasPath = true;
        }
    } catch (const std::bad_alloc&) {
        clear(r);
        return VCM_ERR_MEMORY;
    }
    r.writable = true;
    r.hasHeader = true;
    // clear has zeroed the header, so fields not written below, such as flags and rendering
    // intent, stay 0.
    uint8_t* p = r.header;
    wr32(p + 4, h->platform == sig("MSFT") ? sig("Win ") : sig("appl"));
    wr32(p + 8, 0x02200000);
    wr32(p + 12, h->deviceClass);
    wr32(p + 16, h->colorSpace);
    wr32(p + 20, h->pcs);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0, so a tm_year of 100 and tm_mon of 0 are stored
    // as 2000 and 1.
    wr16(p + 24, uint16_t(tm.tm_year + 1900));
    wr16(p + 26, uint16_t(tm.tm_mon + 1));
    wr16(p + 28, uint16_t(tm.tm_mday));
    wr16(p + 30, uint16_t(tm.tm_hour));
    wr16(p + 32, uint16_t(tm.tm_min));
    wr16(p + 34, uint16_t(tm.tm_sec));
    wr32(p + 36, sig("acsp"));
    wr32(p + 40, h->platform);
    wr32(p + 48, h->manufacturer);
    wr32(p + 52, h->model);
    if (h->deviceClass == sig("scnr"))
        wr32(p + 60, 3);
    // The illuminant, close to D50, as three fixed-point numbers.
    wr32(p + 68, VICCDoubleToFixed32(0.964188, VICC_SF32));
    wr32(p + 72, VICCDoubleToFixed32(1.0, VICC_SF32));
    wr32(p + 76, VICCDoubleToFixed32(0.82489, VICC_SF32));
    wr32(p + 80, sig("VLMR"));
    return VCM_OK;
}

// Serialises anew on each call. The caller gets a pointer into the record, valid until the next
// serialisation or clear, and must not free it.
VcmErrorCode VICCGetIccProfile(uint32_t* size, uint8_t** bytes) {
    ProfileRecord& r = current();
    // A record that is not writable returns here with size and bytes untouched, so callers should
    // set them beforehand.
    if (!r.writable)
        return VCM_OK;
    if (!size || !bytes)
        return VCM_ERR_ARG;
    if (const VcmErrorCode rc = serialise(r))
        return rc;
    *size = uint32_t(r.bytes.size());
    *bytes = r.bytes.data();
    return VCM_OK;
}

VcmErrorCode VICCEnd(void) {
    ProfileRecord& r = current();
    // Only a created profile with a path is written. A loaded one, or one created in memory, is
    // simply dropped, along with any bytes fetched from it.
    if (r.writable && r.hasPath) {
        // serialise has already cleared the record when it fails, so there is nothing left to
        // tidy.
        if (const VcmErrorCode rc = serialise(r))
            return rc;
        return writeBack(r);
    }
    clear(r);
    return VCM_OK;
}

uint32_t VICCVersion(void) {
    const ProfileRecord& r = current();
    return r.hasHeader ? rd32(r.header + 8) : 0;
}

// Reads 0 for a created profile that has not been serialised yet.
uint32_t VICCProfileSize(void) {
    const ProfileRecord& r = current();
    return r.hasHeader ? rd32(r.header) : 0;
}

// Works for loaded and created profiles alike, since both fill r.header. A failure leaves the
// record as it is.
VcmErrorCode VICCGetHeader(ViccHeaderFields* f) {
    const ProfileRecord& r = current();
    if (!r.hasHeader)
        return VCM_ERR_PROFILE;
    if (!f)
        return VCM_ERR_ARG;
    const uint8_t* p = r.header;
    f->size = rd32(p);
    f->cmm = rd32(p + 4);
    f->version = rd32(p + 8);
    f->deviceClass = rd32(p + 12);
    f->colorSpace = rd32(p + 16);
    f->pcs = rd32(p + 20);
    for (int i = 0; i < 6; ++i) f->dateTime[i] = rd16(p + 24 + 2 * i);
    f->magic = rd32(p + 36);
    f->platform = rd32(p + 40);
    f->flags = rd32(p + 44);
    f->manufacturer = rd32(p + 48);
    f->model = rd32(p + 52);
    f->attributes[0] = rd32(p + 56);
    f->attributes[1] = rd32(p + 60);
    f->renderingIntent = rd32(p + 64);
    for (int i = 0; i < 3; ++i) f->illuminant[i] = int32_t(rd32(p + 68 + 4 * i));
    f->creator = rd32(p + 80);
    return VCM_OK;
}

// Accepts only the seven classes listed. For another value the record stays loaded and *out is not
// written.
VcmErrorCode VICCDeviceClass(uint32_t* out) {
    const ProfileRecord& r = current();
    if (!r.hasHeader || !out)
        return VCM_ERR_PROFILE;
    const uint32_t c = rd32(r.header + 12);
    for (uint32_t k :
         {sig("abst"), sig("link"), sig("mntr"), sig("nmcl"), sig("prtr"), sig("scnr"), sig("spac")}) {
        if (c == k) {
            *out = c;
            return VCM_OK;
        }
    }
    return VCM_ERR_PROFILE;
}

VcmErrorCode VICCRedTRC(uint32_t* c, uint16_t** v) {
    return getCurve(sig("rTRC"), c, v);
}
VcmErrorCode VICCGreenTRC(uint32_t* c, uint16_t** v) {
    return getCurve(sig("gTRC"), c, v);
}
VcmErrorCode VICCBlueTRC(uint32_t* c, uint16_t** v) {
    return getCurve(sig("bTRC"), c, v);
}
VcmErrorCode VICCIdealTRC(uint32_t* c, uint16_t** v) {
    return getCurve(sig("iTRC"), c, v);
}
// The characters of a "text" tag follow its 8 bytes of type and reserved word.
VcmErrorCode VICCCopyright(char** text) {
    return getText(sig("cprt"), sig("text"), 8, text);
}
// The 12 skipped bytes are the type, the reserved word and the ASCII count. Tag and type share the
// name "desc".
VcmErrorCode VICCProfileDescription(char** text) {
    return getText(sig("desc"), sig("desc"), 12, text);
}

VcmErrorCode VICCTechnology(uint32_t* signature) {
    if (!signature)
        return VCM_ERR_ARG;
    ProfileRecord& r = current();
    const uint8_t* p;
    uint32_t size;
    if (const VcmErrorCode rc = findTag(r, sig("tech"), &p, &size))
        return rc;
    // Type, reserved word and one signature make exactly 12 bytes.
    if (size != 12 || rd32(p) != sig("sig "))
        return refuse(r);
    *signature = rd32(p + 8);
    return VCM_OK;
}

VcmErrorCode VICCRedColorant(double xyz[3]) {
    return getXYZ(sig("rXYZ"), xyz);
}
VcmErrorCode VICCGreenColorant(double xyz[3]) {
    return getXYZ(sig("gXYZ"), xyz);
}
VcmErrorCode VICCBlueColorant(double xyz[3]) {
    return getXYZ(sig("bXYZ"), xyz);
}
VcmErrorCode VICCMediaWhitePoint(double xyz[3]) {
    return getXYZ(sig("wtpt"), xyz);
}
VcmErrorCode VICCMediaBlackPoint(double xyz[3]) {
    return getXYZ(sig("bkpt"), xyz);
}
VcmErrorCode VICCAToB0(VcmLutRecord* l) {
    return getLut(sig("A2B0"), false, l);
}
VcmErrorCode VICCAToB1(VcmLutRecord* l) {
    return getLut(sig("A2B1"), false, l);
}
VcmErrorCode VICCAToB2(VcmLutRecord* l) {
    return getLut(sig("A2B2"), false, l);
}
VcmErrorCode VICCBToA0(VcmLutRecord* l) {
    return getLut(sig("B2A0"), false, l);
}
VcmErrorCode VICCBToA1(VcmLutRecord* l) {
    return getLut(sig("B2A1"), false, l);
}
VcmErrorCode VICCBToA2(VcmLutRecord* l) {
    return getLut(sig("B2A2"), false, l);
}
// The only table getter that insists on the 16-bit layout; an 8-bit gamut tag is refused and
// clears the record.
VcmErrorCode VICCGamut(VcmLutRecord* l) {
    return getLut(sig("gamt"), true, l);
}

VcmErrorCode VICCSetRedTRC(uint32_t c, const uint16_t* v) {
    return setCurve(sig("rTRC"), c, v);
}
VcmErrorCode VICCSetGreenTRC(uint32_t c, const uint16_t* v) {
    return setCurve(sig("gTRC"), c, v);
}
VcmErrorCode VICCSetBlueTRC(uint32_t c, const uint16_t* v) {
    return setCurve(sig("bTRC"), c, v);
}
VcmErrorCode VICCSetIdealTRC(uint32_t c, const uint16_t* v) {
    return setCurve(sig("iTRC"), c, v);
}

// The text is copied with its terminator, which comes from the zero fill in typed: "abc" makes a
// tag of 8 + 3 + 1 = 12 bytes.
VcmErrorCode VICCSetCopyright(const char* text) {
    if (!text)
        return VCM_ERR_ARG;
    const size_t len = std::strlen(text);
    if (len > 0x7FFF0000u)
        return VCM_ERR_ARG;
    try {
        std::vector<uint8_t> v = typed(sig("text"), 8 + len + 1);
        std::memcpy(&v[8], text, len);
        return setTag(sig("cprt"), std::move(v));
    } catch (const std::bad_alloc&) {
        clear(current());
        return VCM_ERR_MEMORY;
    }
}

VcmErrorCode VICCSetProfileDescription(const char* text) {
    if (!text)
        return VCM_ERR_ARG;
    const size_t len = std::strlen(text);
    if (len > 0x7FFF0000u)
        return VCM_ERR_ARG;
    try {
        // ASCII part, then an empty Unicode part and an empty ScriptCode part.
        std::vector<uint8_t> v = typed(sig("desc"), len + 1 + 90);
        // The stored count includes the terminator: "sRGB" gives 5, in a tag of 4 + 1 + 90 = 95
        // bytes.
        wr32(&v[8], uint32_t(len + 1));
        std::memcpy(&v[12], text, len);
        return setTag(sig("desc"), std::move(v));
    } catch (const std::bad_alloc&) {
        clear(current());
        return VCM_ERR_MEMORY;
    }
}

// Measures all entries first, then fills them in a second pass. Both passes must advance by the
// same amounts, or the writes would run past the buffer.
VcmErrorCode VICCSetProfileSequenceDesc(uint32_t count, const ViccPseqEntry* entries) {
    ProfileRecord& r = current();
    // The two refusals differ: more than four entries clears the record, while a missing array
    // leaves it intact.
    if (count > 4 || (count > 0 && !entries)) {
        if (count > 4)
            clear(r);
        return count > 4 ? VCM_ERR_PROFILE : VCM_ERR_ARG;
    }
    try {
        size_t size = 12;
        for (uint32_t i = 0; i < count; ++i) {
            const char* m = entries[i].manufacturerText ? entries[i].manufacturerText : "";
            const char* d = entries[i].modelText ? entries[i].modelText : "";
            // Each entry takes 20 fixed bytes, then each text followed by 83 zero bytes. Texts of
            // 4 and 3 characters give 20 + 87 + 86 = 193, so a single such entry makes a 205-byte
            // tag.
            size += 20 + std::strlen(m) + 83 + std::strlen(d) + 83;
        }
        std::vector<uint8_t> v = typed(sig("pseq"), size);
        wr32(&v[8], count);
        size_t at = 12;
        for (uint32_t i = 0; i < count; ++i) {
            const ViccPseqEntry& e = entries[i];
            wr32(&v[at], e.manufacturer);
            wr32(&v[at + 4], e.model);
            wr32(&v[at + 8], e.attributes[0]);
            wr32(&v[at + 12], e.attributes[1]);
            wr32(&v[at + 16], e.technology);
            at += 20;
            for (const char* t : {e.manufacturerText, e.modelText}) {
                // A null text counts as length 0, matching the empty string used for it in the
                // first pass.
                const size_t len = t ? std::strlen(t) : 0;
                if (len)
                    std::memcpy(&v[at], t, len);
                at += len + 83;
            }
        }
        return setTag(sig("pseq"), std::move(v));
    } catch (const std::bad_alloc&) {
        clear(r);
        return VCM_ERR_MEMORY;
    }
}

VcmErrorCode VICCSetTechnology(uint32_t signature) {
    std::vector<uint8_t> v = typed(sig("sig "), 12);
    wr32(&v[8], signature);
    return setTag(sig("tech"), std::move(v));
}

VcmErrorCode VICCSetRedColorant(double X, double Y, double Z) {
    return setXYZ(sig("rXYZ"), X, Y, Z);
}
VcmErrorCode VICCSetGreenColorant(double X, double Y, double Z) {
    return setXYZ(sig("gXYZ"), X, Y, Z);
}
VcmErrorCode VICCSetBlueColorant(double X, double Y, double Z) {
    return setXYZ(sig("bXYZ"), X, Y, Z);
}
VcmErrorCode VICCSetMediaWhitePoint(double X, double Y, double Z) {
    return setXYZ(sig("wtpt"), X, Y, Z);
}
VcmErrorCode VICCSetMediaBlackPoint(double X, double Y, double Z) {
    return setXYZ(sig("bkpt"), X, Y, Z);
}
VcmErrorCode VICCSetAToB0(const VcmLutRecord* l) {
    return setLut(sig("A2B0"), l);
}
VcmErrorCode VICCSetAToB1(const VcmLutRecord* l) {
    return setLut(sig("A2B1"), l);
}
VcmErrorCode VICCSetAToB2(const VcmLutRecord* l) {
    return setLut(sig("A2B2"), l);
}
VcmErrorCode VICCSetBToA0(const VcmLutRecord* l) {
    return setLut(sig("B2A0"), l);
}
VcmErrorCode VICCSetBToA1(const VcmLutRecord* l) {
    return setLut(sig("B2A1"), l);
}
VcmErrorCode VICCSetBToA2(const VcmLutRecord* l) {
    return setLut(sig("B2A2"), l);
}
VcmErrorCode VICCSetGamut(const VcmLutRecord* l) {
    return setLut(sig("gamt"), l);
}

VcmErrorCode VICCSetColorSyncVCG(uint32_t n, const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
    // The entry count is stored in 16 bits, hence the upper limit. With n = 0 the three arrays may
    // be null.
    if (n > 0xFFFF || (n > 0 && (!red || !green || !blue)))
        return VCM_ERR_ARG;
    try {
        // An 18-byte head, then all red, all green and all blue entries, one byte each. For n =
        // 256 that is 786 bytes, with green starting at 274 and blue at 530.
        std::vector<uint8_t> v = typed(sig("vcgt"), 18 + 3 * size_t(n));
        wr32(&v[8], 0);
        wr16(&v[12], 3);
        wr16(&v[14], uint16_t(n));
        wr16(&v[16], 1);
        if (n) {
            std::memcpy(&v[18], red, n);
            std::memcpy(&v[18 + n], green, n);
            std::memcpy(&v[18 + 2 * size_t(n)], blue, n);
        }
        return setTag(sig("vcgt"), std::move(v));
    } catch (const std::bad_alloc&) {
        clear(current());
        return VCM_ERR_MEMORY;
    }
}

}  // extern "C"
