// Stores for the pixel blocks of large deep images: an anonymous shared-memory mapping and a
// temporary file. Both hand out pointers to byte ranges of the block; whether the whole block
// is mapped or only a window of it is hidden behind GetPtr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

enum PixelStoreKind : int32_t {
    kStoreHeap = 0,
    kStorePageFile = 1,
    kStoreTempFile = 2,
};

// Swap-backed anonymous memory. The block is normally one private anonymous mapping, mapped
// whole and faulted in huge pages where the kernel offers them (a fresh 36 MB image costs 18
// faults instead of 9216); such a block has no handle, its pixels are reached through the view.
// When the address space has no room for it, or for tests via ForceWindowed, the block is a
// memfd mapped one window of 256 pages at a time, whose descriptor is the handle.
class CPageFileStore {
public:
    CPageFileStore();
    ~CPageFileStore();
    CPageFileStore(const CPageFileStore&) = delete;
    CPageFileStore& operator=(const CPageFileStore&) = delete;

    bool Create(uint64_t size);
    // Pointer to [offset, offset + length) of the block; valid until the next GetPtr unless the
    // block is mapped whole.
    uint8_t* GetPtr(uint64_t offset, uint64_t length);
    uint64_t GetSize() const { return m_size; }
    // The memfd of a windowed block; -1 for a block mapped whole (use its view).
    int GetHandle() const { return m_fd; }
    bool HasMapping() const { return m_fd >= 0 || m_wholeView != nullptr; }
    bool IsMappedWhole() const { return m_wholeView != nullptr; }
    uint8_t* GetWholeView() const { return m_wholeView; }
    void Close();
    // Takes over the other store's block, views included; this store's own block is freed
    // first and the other store is left empty.
    void MoveFrom(CPageFileStore& other);

    uint64_t WindowUnit() const { return m_windowUnit; }
    // Test switch: new stores never map the whole block.
    static void ForceWindowed(bool on);

private:
    void UnmapViews();

    int m_fd = -1;
    uint64_t m_size = 0;
    uint8_t* m_wholeView = nullptr;
    uint8_t* m_windowView = nullptr;
    int64_t m_windowOffset = -1;
    uint64_t m_windowLength = 0;
    uint64_t m_windowUnit = 0;
};

// Temporary file named "Raw…", created exclusively in the program's private temporary folder.
// A window buffer of 4096 bytes (grown to the largest request) holds the bytes last asked for.
class CTempFileStore {
public:
    CTempFileStore() = default;
    ~CTempFileStore();
    CTempFileStore(const CTempFileStore&) = delete;
    CTempFileStore& operator=(const CTempFileStore&) = delete;

    bool Create(uint64_t size);
    uint8_t* GetPtr(uint64_t offset, uint64_t length);
    uint64_t GetSize() const { return m_size; }
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& GetPath() const { return m_path; }
    // Writes the window back and returns the file descriptor (-1 when not open).
    int Flush();
    void Close(bool remove);
    // Takes over the other store's file; this store's own file is deleted first.
    bool MoveFrom(CTempFileStore& other);

    // The private per-user folder the files are made in (created 0700 on first use).
    static std::string Folder();

private:
    bool WriteBack();

    int m_fd = -1;
    std::vector<uint8_t> m_buffer;
    std::string m_path;
    uint64_t m_size = 0;
    uint64_t m_windowUnit = 4096;
    uint64_t m_windowLength = 0;
    int64_t m_windowOffset = -1;
};

}  // namespace kv
