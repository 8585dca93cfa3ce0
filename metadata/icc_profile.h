#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ByteStream;
class CExifTags;
namespace kv {
class Archive;
}

// An owned ICC profile byte block: the embedded profile of an image file, of a colour-space spec
// or of a document. Copies are deep.
class CIccProfile {
public:
    // Largest profile the archive form accepts.
    static constexpr int32_t kMaxArchivedLength = 0x9FFFFF;

    void Clear() { m_data.clear(); }
    void SetData(const uint8_t* data, size_t length) { m_data.assign(data, data + length); }
    void Assign(const CIccProfile& other) { m_data = other.m_data; }
    bool IsValid() const { return !m_data.empty(); }
    const uint8_t* Data() const { return m_data.empty() ? nullptr : m_data.data(); }
    int32_t Length() const { return static_cast<int32_t>(m_data.size()); }
    const std::vector<uint8_t>& Bytes() const { return m_data; }

    // The profile a parse found (JPEG APP2 chunks or the TIFF profile tag); false, leaving this
    // profile as it was, when it found none.
    bool FromExif(const CExifTags& tags);
    // Parses the stream as kind 0 (JPEG) or 1 (TIFF) and takes its profile.
    bool FromStream(ByteStream& stream, int32_t kind);
    // The embedded profile of a JPEG or TIFF file; any other file (raw files included) is not
    // opened and gives false.
    bool FromImageFile(const std::string& path);

    // Writes the bytes; the length, 0 when empty.
    int64_t WriteTo(ByteStream& stream) const;
    // Archive form: int32 length and the bytes; an empty profile is the length 0 alone. A stored
    // length outside 1..0x9FFFFF leaves the profile empty and reads nothing more.
    void Load(kv::Archive& ar);
    void Store(kv::Archive& ar) const;

private:
    std::vector<uint8_t> m_data;
};
