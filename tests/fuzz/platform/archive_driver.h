#pragma once

// Reads a stream with the archive the way format readers do: a script taken from the stream
// itself picks the next primitive, and lengths from the stream decide how much is read. Every
// failure must be an ArchiveError; anything else (a crash, a sanitizer report, a stray
// exception) is a fault.

#include "platform/archive.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kv::fuzz {

inline void ExerciseArchive(const uint8_t* data, size_t size) {
    Archive ar(std::span<const uint8_t>(data, size));
    try {
        while (ar.remaining() > 0) {
            switch (ar.readUInt8() % 8) {
                case 0:
                    (void)ar.readInt32();
                    break;
                case 1:
                    (void)ar.readUInt16();
                    break;
                case 2:
                    (void)ar.readFloat();
                    break;
                case 3:
                    (void)ar.readString();
                    break;
                case 4: {
                    uint32_t n = ar.readCount();
                    // Point lists: count x 8 bytes, never allocated beyond what is there.
                    if (n > ar.remaining() / 8) {
                        return;
                    }
                    ar.skip(size_t{n} * 8);
                    break;
                }
                case 5: {
                    int32_t n = ar.readInt32();
                    if (n > 0) {
                        (void)ar.readBytes(static_cast<size_t>(n));
                    }
                    break;
                }
                case 6: {
                    uint8_t buf[16];
                    ar.readBytes(buf, sizeof buf);
                    break;
                }
                default:
                    (void)ar.readString();
                    (void)ar.readCount();
                    break;
            }
        }
    } catch (const ArchiveError&) {
    }
}

}  // namespace kv::fuzz
