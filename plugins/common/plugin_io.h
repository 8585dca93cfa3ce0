// File helpers the exporter plug-ins share: a target written to a temporary file beside it and
// renamed over it only when complete, and the source of the host's image rows (pixel block,
// anonymous mapping or temporary file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class CAtomicTarget {
public:
    CAtomicTarget() = default;
    ~CAtomicTarget();
    CAtomicTarget(const CAtomicTarget&) = delete;
    CAtomicTarget& operator=(const CAtomicTarget&) = delete;

    // False when the target is read-only (owner-write bit clear) or no temporary file can be made.
    bool Open(const std::string& path);
    bool Write(const void* data, size_t length);
    int Fd() const { return m_fd; }
    const std::string& TempPath() const { return m_temp; }
    // Renames the finished file over the target (a link keeps pointing at the new file).
    bool Commit();
    // Removes the temporary file; the target stays untouched.
    void Abandon();

private:
    int m_fd = -1;
    std::string m_temp;
    std::string m_target;
};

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
