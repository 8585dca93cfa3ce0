/*
 * Turns the bytes of a VRW file into a header record and then into a mosaic of 16-bit samples.
 * ParseVrwHeader has to succeed first: it checks the block structure and fills the data offset,
 * sensor size, storage method and sample type that UnpackVrwSamples relies on without checking
 * them again. The unpacked mosaic can then be thinned by ReduceMosaic, which keeps the Bayer
 * pattern, so RedCell and BlueCell give the same answer for both sizes. Nothing is kept between
 * calls; the caller owns the header, the settings and the vectors.
 */
#include "camproc/vrw_raw_file.h"

#include <algorithm>
#include <cstring>

#include "camproc/camera_model.h"
#include "camproc/vrw_format.h"

namespace dsc {
namespace {

// Reads two bytes without a bounds check, so callers must have compared the offset with the block
// length first.
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool IsTag(const uint8_t* p, const char* name) {
    return p[0] == 0 && std::memcmp(p + 1, name, 3) == 0;
}

// Minimum payloads for the fields read from each block.
constexpr uint32_t kPrdBytes = 24;
constexpr uint32_t kTtwBytes = 10;
constexpr uint32_t kRifBytes = 57;

// Finds the first block with the tag among the blocks from `first` up to the data offset. Returns
// 0 and the payload offset and length, or 0 with found false, or 1 for a block running past the
// header.
DscErrorCode FindBlock(const uint8_t* data, uint64_t first, uint64_t end, const char* tag, bool& found,
                       uint64_t& payload, uint32_t& length) {
    found = false;
    for (uint64_t off = first; off < end;) {
        // A header takes 8 bytes, so 1 to 7 bytes left over at the end count as a malformed file,
        // not as padding.
        if (end - off < 8) {
            return DSC_ERR_BAD_ARGUMENT;
        }
        const uint32_t n = Be32(data + off + 4);
        // Comparing with the space left, instead of adding n to off, cannot wrap; the check above
        // keeps the subtraction from going below zero.
        if (n > end - off - 8) {
            return DSC_ERR_BAD_ARGUMENT;
        }
        if (IsTag(data + off, tag)) {
            found = true;
            payload = off + 8;
            length = n;
            return DSC_OK;
        }
        // Moves on by at least 8 bytes even for an empty payload, so the loop ends.
        off += uint64_t{n} + 8;
    }
    // A missing block is not an error here: payload and length keep their old values, and callers
    // must look at found.
    return DSC_OK;
}

int8_t Clamp(int8_t v, int32_t limit) {
    return static_cast<int8_t>(std::clamp<int32_t>(v, -limit, limit));
}

}  // namespace

DscErrorCode ParseVrwHeader(const uint8_t* data, size_t size, VrwHeader& h, VrwDevelopSettings* settings) {
    if (size < 4 || !IsTag(data, "VRM")) {
        return DSC_ERR_NOT_VRW;
    }
    if (size < 8) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    // Widened before the addition, so a stored length near the 32-bit maximum does not wrap to a
    // small offset.
    h.dataOffset = uint64_t{Be32(data + 4)} + 8;
    // 16 bytes cover the file header and the PRD block header; with fewer, the tag and length
    // reads at 8 and 12 could leave the header.
    if (h.dataOffset > size || h.dataOffset < 16 || !IsTag(data + 8, "PRD")) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    const uint32_t prdLength = Be32(data + 12);
    if (prdLength < kPrdBytes || prdLength > h.dataOffset - 16) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    VrwPrdInfo prd;
    VrwParsePrd(data + 16, prdLength, prd);
    h.model = VrwCameraModelIndex(prd.modelCode);
    h.limit = h.model == 9 ? 5 : 3;
    h.sensorHeight = prd.sensorHeight;
    h.sensorWidth = prd.sensorWidth;
    h.imageHeight = prd.imageHeight;
    h.imageWidth = prd.imageWidth;
    // A code of -1 means unknown, so the value the caller set beforehand stays.
    if (prd.sampleType >= 0) {
        h.sampleType = prd.sampleType;
    }
    if (prd.storageMethod >= 0) {
        h.storage = prd.storageMethod;
    }
    if (prd.bayerPattern >= 0) {
        h.bayerPattern = prd.bayerPattern;
    }

    // The PRD payload starts at 16, so with a length of 24 the search for the other blocks starts
    // at 40.
    const uint64_t afterPrd = 16 + uint64_t{prdLength};
    bool found = false;
    uint64_t payload = 0;
    uint32_t length = 0;

    h.calibrated = false;
    h.saturationOffset = false;
    if (DscErrorCode rc = FindBlock(data, afterPrd, h.dataOffset, "TTW", found, payload, length)) {
        return rc;
    }
    if (found) {
        if (length < kTtwBytes) {
            return DSC_ERR_BAD_ARGUMENT;
        }
        // A TIFF header is 8 bytes long; with the first directory right behind it, its entry count
        // is the 16-bit value at 8.
        h.calibrated = Be16(data + payload + 8) == 9;
    }
    if (DscErrorCode rc = FindBlock(data, afterPrd, h.dataOffset, "WBG", found, payload, length)) {
        return rc;
    }
    if (found) {
        VrwWhiteBalance wb;
        if (!VrwParseWbg(data + payload, length, wb)) {
            return DSC_ERR_BAD_ARGUMENT;
        }
        // All four cells are checked before the next loop stores any, so a refused block leaves
        // the scales and gains unchanged.
        for (int i = 0; i < 4; ++i) {
            // Only four denominators exist; a larger code would leave a cell without one.
            if (wb.denominator[i] == 0) {
                return DSC_ERR_BAD_ARGUMENT;
            }
        }
        for (int i = 0; i < 4; ++i) {
            h.wbgScale[i] = static_cast<uint8_t>(wb.denominator[i] == 64    ? 0
                                                 : wb.denominator[i] == 128 ? 1
                                                 : wb.denominator[i] == 256 ? 2
                                                                            : 3);
            h.wbgGain[i] = wb.gain[i];
        }
        h.hasWbg = true;
    }
    if (DscErrorCode rc = FindBlock(data, afterPrd, h.dataOffset, "RIF", found, payload, length)) {
        return rc;
    }
    h.hasRif = found;
    if (!found) {
        return DSC_OK;
    }
    if (length < kRifBytes) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    h.rifOffset = payload;
    const uint8_t* r = data + payload;
    h.iso = ::VrwIsoFromCode(r[6]);
    h.subjectProgram = r[5];
    uint8_t colorMode = r[7] & 0x0F;
    // Modes 2 and 3 are folded into 0 and 1; that the file said 2 survives only in
    // saturationOffset.
    if (colorMode == 2) {
        colorMode = 0;
        h.saturationOffset = true;
    } else if (colorMode == 3) {
        colorMode = 1;
    }
    // The header fields taken from RIF are complete at this point, so a caller without settings
    // still gets ISO, subject program and saturationOffset.
    if (settings == nullptr) {
        return DSC_OK;
    }
    VrwDevelopSettings& s = *settings;
    s.rifByte0 = r[0];
    s.saturation = Clamp(static_cast<int8_t>(r[1]), h.limit);
    s.contrast = Clamp(static_cast<int8_t>(r[2]), h.limit);
    s.sharpness = static_cast<int8_t>(r[3]);
    s.whiteBalance = 0;
    s.subjectProgram = r[5];
    s.colorMode = colorMode;
    // The two tables fill bytes 8 to 31 and 32 to 55, and the colour filter follows at 56, hence
    // the minimum of 57 bytes.
    for (int i = 0; i < 12; ++i) {
        s.calibration1[i] = Be16(r + 8 + 2 * i);
        s.calibration2[i] = Be16(r + 32 + 2 * i);
    }
    s.colorFilter = static_cast<int8_t>(r[56]);
    if (h.model == 0 || h.model == 2 || colorMode == 1) {
        s.colorFilter = 0;
    }
    s.cameraWbMode = r[4] & 0x0F;
    // The high nibble is stored with a bias of 8: 0 gives -8, 8 gives 0 and 15 gives 7.
    s.cameraWbFine = static_cast<int8_t>((r[4] >> 4) - 8);
    return DSC_OK;
}

void FillVrwInfo(const VrwHeader& h, VrwInfo& info) {
    if (h.model == 0 || h.model == 2 || h.model == 6 || h.model == 7) {
        info.width = static_cast<uint16_t>(h.sensorWidth - 8);
        info.height = static_cast<uint16_t>(h.sensorHeight - 8);
    } else {
        info.width = h.imageWidth;
        info.height = h.imageHeight;
    }
    info.sampleType = DSC_SAMPLE_16;
}

DscErrorCode UnpackVrwSamples(const uint8_t* data, size_t size, const VrwHeader& h,
                              std::vector<uint16_t>& mosaic) {
    const uint64_t count = uint64_t{h.sensorWidth} * h.sensorHeight;
    const uint64_t available = size - h.dataOffset;  // dataOffset <= size after parsing
    // Packed storage puts two samples in three bytes, so 10 samples need 15 bytes instead of 20.
    const uint64_t needed = h.storage == kStoragePacked12 ? count / 2 * 3 : count * 2;
    if (needed > available) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    mosaic.assign(count, 0);
    const uint8_t* p = data + h.dataOffset;
    if (h.storage == kStoragePacked12) {
        for (uint64_t i = 0; i < count / 2; ++i, p += 3) {
            // Bytes AB CD EF give the samples 0xABC and 0xDEF.
            mosaic[2 * i] = static_cast<uint16_t>(p[0] << 4 | p[1] >> 4);
            mosaic[2 * i + 1] = static_cast<uint16_t>((p[1] & 0x0F) << 8 | p[2]);
        }
        return DSC_OK;
    }
    int shift = 0;
    if (h.storage == kStorageLeft) {
        const int shifts[] = {0, 6, 4, 2, 0};
        // Left-aligned samples move down to bit 0: a 10-bit sample 0xFFC0 shifted by 6 gives
        // 0x3FF. The clamp keeps the index inside the table for a sample type set by the caller.
        shift = shifts[std::clamp(h.sampleType, 0, 4)];
    }
    for (uint64_t i = 0; i < count; ++i, p += 2) {
        mosaic[i] = static_cast<uint16_t>(Be16(p) >> shift);
    }
    return DSC_OK;
}

std::vector<uint16_t> ReduceMosaic(const std::vector<uint16_t>& mosaic, int width, int height, int factor,
                                   int& outWidth, int& outHeight) {
    outWidth = width / factor;
    outHeight = height / factor;
    std::vector<uint16_t> out(static_cast<size_t>(outWidth) * outHeight, 0);
    for (int i = 0; i < outHeight / 2; ++i) {
        for (int j = 0; j < outWidth / 2; ++j) {
            // Steps by whole 2x2 cells so that colours stay in place: with factor 4, cell row 1
            // copies mosaic rows 8 and 9 to rows 2 and 3. An odd output width or height leaves its
            // last column or row at 0.
            const size_t from = static_cast<size_t>(2 * factor * i) * width + 2 * factor * j;
            const size_t to = static_cast<size_t>(2 * i) * outWidth + 2 * j;
            out[to] = mosaic[from];
            out[to + 1] = mosaic[from + 1];
            out[to + outWidth] = mosaic[from + width];
            out[to + outWidth + 1] = mosaic[from + width + 1];
        }
    }
    return out;
}

int RedCell(int bayerPattern) {
    const int cells[] = {0, 1, 3, 2};
    return cells[bayerPattern & 3];
}

int BlueCell(int bayerPattern) {
    const int cells[] = {3, 2, 0, 1};
    return cells[bayerPattern & 3];
}

}  // namespace dsc
