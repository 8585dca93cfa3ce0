/*
 * Fetches an ICC profile from image metadata and passes it to streams and archives. File and
 * stream loading both end in FromExif, which replaces the held bytes only when the parse found
 * some. Store writes the length before the bytes because Load decides from it how much to read.
 */
#include "metadata/icc_profile.h"

#include "base/path_helpers.h"
#include "camproc/byte_stream.h"
#include "metadata/exif_tags.h"
#include "platform/archive.h"

bool CIccProfile::FromExif(const CExifTags& tags) {
    if (tags.IccProfile().empty()) {
        return false;
    }
    m_data = tags.IccProfile();
    return true;
}

bool CIccProfile::FromStream(ByteStream& stream, int32_t kind) {
    CExifTags tags;
    tags.Open(&stream, kind);
    return FromExif(tags);
}

bool CIccProfile::FromImageFile(const std::string& path) {
    int32_t kind;
    if (kv::IsTiffFile(path)) {
        kind = kExifKindTiff;
    } else if (kv::IsJpegFile(path)) {
        kind = kExifKindJpeg;
    } else {
        return false;
    }
    FileByteStream file;
    if (!file.Open(path, FileByteStream::kRead)) {
        return false;
    }
    return FromStream(file, kind);
}

int64_t CIccProfile::WriteTo(ByteStream& stream) const {
    if (m_data.empty()) {
        return 0;
    }
    stream.Write(m_data.data(), m_data.size());
    return static_cast<int64_t>(m_data.size());
}

void CIccProfile::Load(kv::Archive& ar) {
    // Cleared first, so a stored length of 0 or out of range cannot leave the earlier profile in
    // place.
    Clear();
    const int32_t length = ar.readInt32();
    if (length >= 1 && length <= kMaxArchivedLength) {
        m_data = ar.readBytes(static_cast<size_t>(length));
    }
}

void CIccProfile::Store(kv::Archive& ar) const {
    ar.writeInt32(Length());
    if (!m_data.empty()) {
        ar.writeBytes(m_data.data(), m_data.size());
    }
}
