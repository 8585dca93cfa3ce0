// The source of the host's image rows that the exporter plug-ins share (pixel block, anonymous
// mapping or temporary file).
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

class CRowSource {
public:
    CRowSource(const void* pixels, intptr_t mapping, intptr_t file, int64_t mappingSize);
    ~CRowSource();
    CRowSource(const CRowSource&) = delete;
    CRowSource& operator=(const CRowSource&) = delete;
    // Pointer to length bytes at offset; good until the next call; null when unavailable.
    const uint8_t* Get(int64_t offset, int64_t length);

private:
    const uint8_t* m_pixels;
    int m_mapping;
    int m_file;
    int64_t m_size;
    uint8_t* m_view = nullptr;
    std::vector<uint8_t> m_buffer;
};

}  // namespace kv
