// TIFF.EPL: writes uncompressed little-endian TIFF files with one image directory, carrying the
// source's Exif directory (appended after the rows and pointed at by tag 34665), its ICC profile
// and the descriptive tags the host hands over. The file is written beside the target and renamed
// over it only when complete, so a failed or cancelled export leaves an existing target untouched.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "base/atomic_target.h"
#include "imageio/plugin_api.h"
#include "metadata/exif_type.h"
#include "metadata/maker_note_layout.h"
#include "metadata/profile_block.h"
#include "plugins/common/plugin_io.h"

namespace {

constexpr int16_t kStatusFailed = -1;  // a row cannot be obtained or written, or cancelled
constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagMakerNote = 37500;
constexpr uint16_t kTypeLong = 4;

// Stands in when the host passes type 0: the channel count and bit depth pick the type number that
// Photometric and TiffWriteRows later switch on. Three channels of 8 bits give 11, for instance,
// whose rows are byte-swapped, while three of 16 bits give 18, whose rows go out as they are. A
// layout with no match gives 0, for which Photometric has no rule, so the export ends as
// unsupported.
int32_t TiffTypeFromLayout(int32_t channels, int32_t bits) {
    if (channels == 1 && (bits == 1 || bits == 4 || bits == 8)) {
        return bits;
    }
    if (channels == 1 && bits == 16) {
        return 10;
    }
    if (channels == 3 && bits == 5) {
        return 9;
    }
    if (channels == 3 && bits == 8) {
        return 11;
    }
    if (channels == 3 && bits == 16) {
        return 18;
    }
    if (channels == 4 && bits == 8) {
        return 12;
    }
    return 0;
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    // The bytes are widened to unsigned before the shift; a top byte of 128 or more shifted by 24
    // as a plain int would run into the sign bit.
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Turns the block-relative offsets of the directory at `at` into file offsets of the block
// appended at p. A maker note that is itself a directory (marker "VR"/"vr" at its offset 10) is
// relocated too, and any other note is read as the Exif writer read it when it laid the block out:
// one whose offsets count from the TIFF header has them re-based. Offsets that point outside the
// block are left as they are.
void TiffRelocateIfd(std::vector<uint8_t>& block, size_t at, uint32_t p, int depth) {
    if (at + 2 > block.size()) {
        return;
    }
    const uint16_t n = Le16(&block[at]);
    // Each directory entry takes 12 bytes after the two-byte count, so 3 entries need 38 bytes
    // from `at`. A directory that does not fit is left wholly unchanged rather than relocated in
    // part.
    if (n == 0 || at + 2 + 12 * size_t{n} > block.size()) {
        return;
    }
    // The sum is formed in 64 bits, so an offset near 4 GiB cannot wrap round and pass as inside
    // the block.
    const auto inBlock = [&block](uint32_t offset, int64_t size) {
        return int64_t{offset} + size <= static_cast<int64_t>(block.size());
    };
    for (uint16_t i = 0; i < n; ++i) {
        // This pointer stays valid through the recursion and the maker note changes below, because
        // the block is edited in place and not resized.
        uint8_t* e = &block[at + 2 + 12 * size_t{i}];
        const int64_t size = ExifTypeSize(Le16(e + 2)) * int64_t{Le32(e + 4)};
        const uint32_t offset = Le32(e + 8);
        // The depth test stops the recursion after one level: a maker note tag found inside a
        // maker note is moved like an ordinary value and not opened.
        if (Le16(e) == kTagMakerNote && depth == 0 && size > 4 && inBlock(offset, size)) {
            if (IsMarkedMakerNote(&block[offset], static_cast<size_t>(size))) {
                TiffRelocateIfd(block, offset, p, depth + 1);
            } else {
                // The note's own offsets are still block-relative here, as is `offset`, so both
                // can index the block. With the block placed at 5000, a note value at 200 is
                // rewritten to 5200.
                uint8_t* note = &block[offset];
                const MakerNoteLayout layout =
                    ReadMakerNoteLayout(note, static_cast<size_t>(size), block.size() - offset, offset,
                                        static_cast<int64_t>(block.size()), false);
                if (layout.form == MakerNoteForm::kTiffRelative) {
                    for (const MakerNoteValue& v : layout.values) {
                        if (inBlock(v.offset, v.size)) {
                            SetMakerNoteOffset(note, layout, v, v.offset + p);
                        }
                    }
                }
            }
        }
        // A value of 4 bytes or fewer sits in the entry itself, so adding p would corrupt it: two
        // 16-bit numbers stay inline, three take 6 bytes and are reached by offset. Since p is
        // added to whatever is stored, a block must be relocated once only.
        if (size > 4 && inBlock(offset, size)) {
            PutLe32(e + 8, offset + p);
        }
    }
}

// The photometric interpretation of a type; -1 for none (palette types without a palette), -2
// for a type without a rule.
int Photometric(int32_t type, const KvRgbQuad* palette) {
    switch (type) {
        case 1:
            // Only entry 0 decides for one-bit images: if it has any colour, a 0 bit is declared
            // white; if it is black, or there is no palette, a 0 bit is declared black.
            return palette && (palette[0].blue || palette[0].green || palette[0].red)
                       ? PHOTOMETRIC_MINISWHITE
                       : PHOTOMETRIC_MINISBLACK;
        case 10:
        case 14:
            return PHOTOMETRIC_MINISBLACK;
        case 4:
        case 8:
            // The -1 makes TiffSetTags leave the photometric tag and the colour map out, and the
            // export goes on; -2 ends it.
            return palette ? PHOTOMETRIC_PALETTE : -1;
        case 11:
        case 12:
        case 13:
        case 16:
        case 17:
        case 18:
            return PHOTOMETRIC_RGB;
        case 20:
            return PHOTOMETRIC_SEPARATED;
        default:
            return -2;
    }
}

int16_t TiffSetTags(TIFF* tif, int32_t type, const KvRgbQuad* palette, int32_t width, int32_t height,
                    float xdpi, float ydpi, int32_t stride, int32_t channels, int32_t bits) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The fraction is dropped, so 72.9 is stored as 72. A resolution record applied later by
    // TiffApplyTagRecords can still put a fractional value in its place.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(static_cast<int>(xdpi)));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(static_cast<int>(ydpi)));
    const int photometric = Photometric(type, palette);
    if (photometric == -2) {
        return KV_STATUS_UNSUPPORTED;
    }
    if (photometric >= 0) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(photometric));
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        // The palette must hold an entry for each possible pixel value: 16 at 4 bits, 256 at 8.
        // libtiff takes the length of the three maps from the bits per sample, so that tag has to
        // be set before the colour map.
        const size_t n = size_t{1} << bits;
        std::vector<uint16_t> red(n), green(n), blue(n);
        for (size_t i = 0; i < n; ++i) {
            // TIFF colour maps hold 16-bit components, so the 8-bit value moves to the high byte:
            // 255 becomes 65280.
            red[i] = static_cast<uint16_t>(palette[i].red * 256);
            green[i] = static_cast<uint16_t>(palette[i].green * 256);
            blue[i] = static_cast<uint16_t>(palette[i].blue * 256);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    // Strips are kept to about 8 KB: a stride of 3000 gives 2 rows per strip. From 8192 up the
    // count is fixed at 1, as the division would give 0 for longer rows. The stride must be above
    // zero, which WriteTiff checks first.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(stride >= 8192 ? 1 : 8192 / stride));
    return KV_STATUS_OK;
}

void TiffApplyTagRecords(TIFF* tif, const ExportTagRecord* tags, int32_t tagBytes) {
    if (!tags || tagBytes < static_cast<int32_t>(sizeof(ExportTagRecord))) {
        return;
    }
    // The length is in bytes, and the division drops an incomplete record at the end.
    const int32_t n = tagBytes / static_cast<int32_t>(sizeof(ExportTagRecord));
    for (int32_t i = 0; i < n; ++i) {
        const ExportTagRecord& r = tags[i];
        switch (r.tag) {
            case 270:
            case 271:
            case 272:
            case 305:
            case 306: {
                char text[sizeof r.value + 1] = {};
                std::memcpy(text, r.value, sizeof r.value);  // NUL-terminated whatever the record holds
                TIFFSetField(tif, r.tag, text);
                break;
            }
            case 274: {
                // The value is read as little-endian. Anything outside 1 to 8 is ignored, which
                // keeps the top-left orientation set by TiffSetTags.
                const uint16_t orientation = static_cast<uint16_t>(r.value[0] | (r.value[1] << 8));
                if (orientation >= 1 && orientation <= 8) {
                    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
                }
                break;
            }
            case 282:
            case 283: {
                // The value is a fraction of two 32-bit numbers: 3000000 over 10000 gives 300. A
                // zero denominator is skipped, so the resolution set before stays.
                const uint32_t numerator = Le32(r.value);
                const uint32_t denominator = Le32(r.value + 4);
                if (denominator != 0) {
                    TIFFSetField(tif, r.tag,
                                 static_cast<float>(static_cast<double>(numerator) / denominator));
                }
                break;
            }
            default:
                break;
        }
    }
}

// libtiff writes through these, so the plug-in itself keeps why a write failed: libtiff's error
// reporting runs between the failed call and the plug-in and may change errno.
struct TiffIo {
    int fd;
    int error = 0;  // errno of the first failed write
};

tmsize_t TiffIoRead(thandle_t handle, void* data, tmsize_t size) {
    return ::read(static_cast<TiffIo*>(handle)->fd, data, static_cast<size_t>(size));
}

// Loops until the whole buffer is out, since write may take only part of it or be interrupted by a
// signal. The caller sees either the full size or -1.
tmsize_t TiffIoWrite(thandle_t handle, void* data, tmsize_t size) {
    auto* io = static_cast<TiffIo*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(io->fd, bytes + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (io->error == 0) {
                // A write that returns 0 sets no errno, so EIO stands in for it. Later failures do
                // not replace the first one, which WriteTiff turns into the export's status.
                io->error = n < 0 ? errno : EIO;
            }
            return -1;
        }
        done += n;
    }
    return done;
}

toff_t TiffIoSeek(thandle_t handle, toff_t offset, int whence) {
    const off_t at = ::lseek(static_cast<TiffIo*>(handle)->fd, static_cast<off_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int TiffIoClose(thandle_t) {
    return 0;  // the descriptor stays the target's
}

toff_t TiffIoSize(thandle_t handle) {
    struct stat st {};
    return ::fstat(static_cast<TiffIo*>(handle)->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

// Returning 0 tells libtiff that the file cannot be mapped, so it uses the read and seek callbacks
// instead, and the unmap callback has nothing to undo.
int TiffIoMap(thandle_t, void**, toff_t*) {
    return 0;
}

void TiffIoUnmap(thandle_t, void*, toff_t) {}

int16_t TiffWriteRows(TIFF* tif, kv::CRowSource& source, int32_t type, int32_t bottomUp, int32_t width,
                      int32_t height, int32_t stride, ProgressProc progress) {
    std::vector<uint8_t> row;
    try {
        row.resize(static_cast<size_t>(stride));
    } catch (const std::bad_alloc&) {
        return kStatusFailed;
    }
    // WriteTiff does not test the height, so an empty or negative one is refused here.
    if (height <= 0) {
        return kStatusFailed;
    }
    for (int32_t i = 0; i < height; ++i) {
        // TIFF rows go out from the top, so a bottom-up source is read backwards: with 100 rows,
        // output row 0 is stored row 99. The 64-bit type also keeps the byte offset below from
        // overflowing in images over 2 GB.
        const int64_t sourceRow = bottomUp ? height - 1 - i : i;
        const uint8_t* src = source.Get(sourceRow * stride, stride);
        if (!src) {
            return kStatusFailed;
        }
        // The reordering below works on this copy, so the source pixels are not modified.
        std::memcpy(row.data(), src, static_cast<size_t>(stride));
        // Types 11 and 13 have their first and third samples exchanged to give the red, green,
        // blue order of TIFF: bytes 10 20 30 become 30 20 10. For type 13 both bytes of a 16-bit
        // sample move together, which keeps the byte order within it. Other types are written as
        // stored.
        if (type == 11) {
            for (int32_t x = 0; x < width; ++x) {
                std::swap(row[3 * size_t(x)], row[3 * size_t(x) + 2]);
            }
        } else if (type == 13) {
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* px = &row[6 * size_t(x)];
                std::swap(px[0], px[4]);
                std::swap(px[1], px[5]);
            }
        }
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(i), 0) < 0) {
            return kStatusFailed;
        }
        // A nonzero answer cancels the export. No write has failed then, so TiffIo's error stays
        // 0.
        if (progress && progress(i, height, nullptr) != 0) {
            return kStatusFailed;
        }
    }
    return KV_STATUS_OK;
}

// libtiff writes the Exif pointer with the type IFD (13); readers of this format expect LONG.
bool PatchExifPointerType(int fd) {
    uint8_t header[8];
    if (::pread(fd, header, 8, 0) != 8) {
        return false;
    }
    // Bytes 4 to 7 of a classic TIFF header give the position of the first directory, the only one
    // this exporter writes.
    const uint32_t ifd = Le32(header + 4);
    uint8_t count[2];
    if (::pread(fd, count, 2, ifd) != 2) {
        return false;
    }
    const uint16_t n = Le16(count);
    std::vector<uint8_t> entries(12 * size_t{n});
    if (::pread(fd, entries.data(), entries.size(), ifd + 2) != static_cast<ssize_t>(entries.size())) {
        return false;
    }
    for (uint16_t i = 0; i < n; ++i) {
        if (Le16(&entries[12 * size_t{i}]) == kTagExifIfd) {
            const uint8_t type[2] = {kTypeLong, 0};
            // The type follows the two-byte tag within the entry: for entry 2 of a directory at
            // 1000 it is at 1000 + 2 + 24 + 2 = 1028. Both types are 4 bytes wide, so the count
            // and value stay valid.
            return ::pwrite(fd, type, 2, ifd + 2 + 12 * off_t{i} + 2) == 2;
        }
    }
    return true;
}

// The order of steps is fixed: tags, profile, rows, Exif block, directory, pointer patch, commit.
// Each return before the commit leaves the finished file unpublished.
int16_t WriteTiff(const char* path, int32_t type, const void* pixels, intptr_t mapping, intptr_t file,
                  int64_t mappingSize, int32_t bottomUp, const KvRgbQuad* palette, int32_t width,
                  int32_t height, float xdpi, float ydpi, int32_t stride, int32_t channels, int32_t bits,
                  const void* exif, int32_t exifLength, const void* profile, int32_t profileLength,
                  const ExportTagRecord* tags, int32_t tagBytes, ProgressProc progress) {
    if (type == 0) {
        type = TiffTypeFromLayout(channels, bits);
    }
    if (progress) {
        progress(0, height, nullptr);
    }
    // The stride must cover a full row, rounded up to whole bytes: 10 one-bit pixels need 2 bytes,
    // 101 pixels of 24 bits need 303. The product is formed in 64 bits so that a huge width cannot
    // overflow it.
    if (!path || width <= 0 || channels <= 0 || bits <= 0 || stride <= 0 ||
        int64_t{stride} < (int64_t{channels} * bits * width + 7) / 8) {
        return KV_STATUS_UNSUPPORTED;
    }
    kv::CAtomicTarget target;
    if (!target.Open(path)) {
        return KvWriteFailureStatus(errno, KV_STATUS_OPEN_FAILED);
    }
    TiffIo io{target.Fd()};
    // Captures `io` by reference, so it reports the write error known at the time of the call, not
    // the one at its definition.
    const auto failed = [&io] { return KvWriteFailureStatus(io.error, kStatusFailed); };
    // The "l" forces little-endian output on any machine, which PatchExifPointerType and the
    // relocation rely on. All access goes through the callbacks to the target's descriptor; `path`
    // serves libtiff only as a name.
    TIFF* tif = TIFFClientOpen(path, "wl", &io, TiffIoRead, TiffIoWrite, TiffIoSeek, TiffIoClose, TiffIoSize,
                               TiffIoMap, TiffIoUnmap);
    if (!tif) {
        return KV_STATUS_OPEN_FAILED;
    }
    // Declared after `target` and `io`, so it is destroyed before them: TIFFClose may still write,
    // and needs both alive. It holds a reference to `tif`, so clearing that pointer disarms it.
    struct Closer {
        TIFF*& tif;
        ~Closer() {
            if (tif) {
                TIFFClose(tif);
            }
        }
    } closer{tif};

    int16_t status = TiffSetTags(tif, type, palette, width, height, xdpi, ydpi, stride, channels, bits);
    if (status != KV_STATUS_OK) {
        return status;
    }
    // Applied after TiffSetTags so that the host's orientation and resolution replace the
    // defaults.
    TiffApplyTagRecords(tif, tags, tagBytes);
    // The profile is set before the rows: libtiff refuses it once writing has begun. Of the block
    // only the profile goes out: application data before it (a multi-picture segment, say) is no
    // profile.
    if (profile && profileLength > 0) {
        const auto* block = static_cast<const uint8_t*>(profile);
        if (const int64_t at = FindProfileInBlock(block, profileLength); at >= 0) {
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profileLength - at), block + at);
        }
    }
    kv::CRowSource source(pixels, mapping, file, mappingSize);
    status = TiffWriteRows(tif, source, type, bottomUp, width, height, stride, progress);
    if (status != KV_STATUS_OK) {
        return status == kStatusFailed ? failed() : status;
    }
    if (exif && exifLength > 0) {
        // The block goes after the rows, on a word boundary; libtiff puts its directory after it.
        if (!TIFFFlushData(tif)) {
            return failed();
        }
        off_t p = ::lseek(target.Fd(), 0, SEEK_END);
        // Classic TIFF offsets are 32 bits wide, so the whole block, with a possible pad byte,
        // must end within that range. This also makes the narrowing of p below lossless.
        if (p < 0 || p + int64_t{exifLength} + 1 > int64_t{UINT32_MAX}) {
            return kStatusFailed;
        }
        std::vector<uint8_t> block(static_cast<const uint8_t*>(exif),
                                   static_cast<const uint8_t*>(exif) + exifLength);
        // If the file ends at 1001, a zero byte goes there and the Exif directory starts at 1002.
        // From here p means the directory's start, not the start of the write, hence the
        // subtraction of the pad in pwrite.
        if (p & 1) {
            block.insert(block.begin(), 0);
            ++p;
        }
        const size_t pad = block.size() - static_cast<size_t>(exifLength);
        // Relocation runs on a copy without the pad byte, because the block's offsets count from
        // its own first byte and would all be off by one otherwise.
        std::vector<uint8_t> relocated(block.begin() + static_cast<std::ptrdiff_t>(pad), block.end());
        TiffRelocateIfd(relocated, 0, static_cast<uint32_t>(p), 0);
        std::copy(relocated.begin(), relocated.end(), block.begin() + static_cast<std::ptrdiff_t>(pad));
        if (::pwrite(target.Fd(), block.data(), block.size(), p - static_cast<off_t>(pad)) !=
            static_cast<ssize_t>(block.size())) {
            io.error = errno;
            return failed();
        }
        // The argument is variadic, and libtiff reads this tag's value as 64 bits, so the cast
        // must stay.
        TIFFSetField(tif, TIFFTAG_EXIFIFD, static_cast<uint64_t>(p));
    }
    // The directory is written here; a failure to write it fails the export.
    if (!TIFFFlush(tif)) {
        return failed();
    }
    // TIFFClose reports no result, which is why the flush above is the step that is checked. The
    // handle must be closed before the patch, so that libtiff cannot write the directory again
    // over it.
    TIFFClose(tif);
    tif = nullptr;
    if (exif && exifLength > 0 && !PatchExifPointerType(target.Fd())) {
        io.error = errno;
        return failed();
    }
    if (!target.Commit()) {
        io.error = errno;
        return failed();
    }
    return KV_STATUS_OK;
}

constexpr char kExportName[] = "TIFF";
constexpr const char* kExportExts[] = {"TIF", "TIFF"};

}  // namespace

extern "C" {

KV_PLUGIN_EXPORT extern const char STRING_2000[];
// A const array has internal linkage in C++ by default; the extern declaration before it is what
// makes the symbol visible to the host.
const char STRING_2000[] = "TIFF";

KV_PLUGIN_EXPORT int32_t ExportInfoProc(int32_t type) {
    return (type >= 1 && type <= 18) || type == 20;
}

// `orientation` is used as the bottom-up flag of the row order: any nonzero value reverses the
// rows. It does not set the TIFF orientation tag, which comes from the tag records.
KV_PLUGIN_EXPORT int16_t ImageExportMapProc(const char* path, int32_t type, const void* pixels,
                                            intptr_t mapping, intptr_t file, int64_t mappingSize,
                                            int32_t orientation, const KvRgbQuad* palette, int32_t width,
                                            int32_t height, float xdpi, float ydpi, int32_t stride,
                                            int32_t channels, int32_t bits, int32_t, const void* exif,
                                            int32_t exifLength, const void* profile, int32_t profileLength,
                                            const ExportTagRecord* tags, int32_t tagBytes, int32_t,
                                            ProgressProc progress, void*) {
    try {
        return WriteTiff(path, type, pixels, mapping, file, mappingSize, orientation, palette, width, height,
                         xdpi, ydpi, stride, channels, bits, exif, exifLength, profile, profileLength, tags,
                         tagBytes, progress);
    } catch (...) {
        // Allocations in WriteTiff can throw, and an exception must not cross the C interface.
        // Unwinding has already closed the TIFF handle by this point.
        return kStatusFailed;
    }
}

#include "plugins/common/export_entries.h"

}  // extern "C"
