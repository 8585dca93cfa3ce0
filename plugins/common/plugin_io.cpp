/*
 * Hands out rows from one of three places, tried in order: a pixel block in memory, a shared
 * mapping, or a file. The constructor maps the second only when there is no pixel block, and a
 * failed mapping leaves the file as fallback. Get returns direct pointers for the first two and
 * fills a reused buffer for the file, so a later call can overwrite an earlier row.
 */
#include "plugins/common/plugin_io.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace kv {

CRowSource::CRowSource(const void* pixels, intptr_t mapping, intptr_t file, int64_t mappingSize)
    : m_pixels(static_cast<const uint8_t*>(pixels)),
      m_mapping(int(mapping)),
      m_file(int(file)),
      m_size(mappingSize) {
    if (!m_pixels && m_mapping >= 0 && m_size > 0) {
        void* v = mmap(nullptr, size_t(m_size), PROT_READ, MAP_SHARED, m_mapping, 0);
        if (v != MAP_FAILED)
            m_view = static_cast<uint8_t*>(v);
    }
}

// Only the view is released; the mapping and file descriptors are not closed here.
CRowSource::~CRowSource() {
    if (m_view)
        munmap(m_view, size_t(m_size));
}

const uint8_t* CRowSource::Get(int64_t offset, int64_t length) {
    if (offset < 0 || length < 0)
        return nullptr;
    if (m_pixels)
        return m_pixels + offset;
    if (m_view)
        return offset + length <= m_size ? m_view + offset : nullptr;
    if (m_file >= 0) {
        if (int64_t(m_buffer.size()) < length)
            m_buffer.resize(size_t(length));
        int64_t done = 0;
        while (done < length) {
            const ssize_t n =
                pread(m_file, m_buffer.data() + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            // End of file counts as failure too, so a partly filled row is never returned.
            if (n <= 0)
                return nullptr;
            done += n;
        }
        return m_buffer.data();
    }
    return nullptr;
}

}  // namespace kv
