// A user file written to a temporary file beside it and renamed over it only when complete, so a
// failed or cancelled write leaves the old file as it was. No Qt: the exporter plug-ins link it too.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

class CAtomicTarget {
public:
    CAtomicTarget() = default;
    ~CAtomicTarget();
    CAtomicTarget(const CAtomicTarget&) = delete;
    CAtomicTarget& operator=(const CAtomicTarget&) = delete;

    // False when the target is read-only (owner-write bit clear) or no temporary file can be made;
    // errno says why (EACCES for a read-only target). Commit's failures leave errno as well.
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

}  // namespace kv
