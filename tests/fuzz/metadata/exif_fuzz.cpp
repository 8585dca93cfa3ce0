// Feeds arbitrary bytes to the Exif reader as each container kind, reads everything it offers,
// builds the Exif blocks of an export from it, and runs a user-comment rewrite on a memory copy;
// the bytes also go to the maker-note layout reader as a note.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "metadata/exif_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int32_t kind : {kExifKindJpeg, kExifKindTiff, kExifKindVrw}) {
        MemByteStream stream(data, size);
        CExifTags tags;
        tags.Open(&stream, kind);
        int64_t thumbSize = 0;
        int thumbKind = 0;
        if (tags.GetThumbnailInfo(thumbSize, thumbKind) == 0) {
            std::vector<uint8_t> buf(static_cast<size_t>(thumbSize) + 16);
            tags.ReadThumbnailJpeg(buf.data(), buf.size());
            tags.ReadThumbnailStrip(buf.data(), buf.size(), 24);
        }
        tags.GetMakerNotePreviewJpeg();
        tags.GetCameraQualityLoss();
        for (CExifEntry* e = tags.GetFirstEntry(); e; e = e->next) {
            int code;
            e->GetUserComment(code);
            int16_t a, b, c, d, f, g;
            e->GetDateTime(a, b, c, d, f, g);
        }
        for (const bool bare : {false, true}) {
            MemByteStream source(data, size);
            CExifTags exported;
            if (exported.Open(&source, kind) == 0) {
                MemByteStream block;
                const uint8_t thumbnail[] = {0xFF, 0xD8, 0xFF, 0xD9};
                exported.BuildExifBlock(block, bare ? nullptr : thumbnail, bare ? 0 : 4, 64, 48, 160, 120,
                                        bare, -1);
            }
        }
        MemByteStream copy(data, size);
        CExifTags editor;
        const uint8_t text[] = {'f', 'u', 'z', 'z', 'e', 'd', ' ', 't', 'e', 'x', 't'};
        editor.WriteUserComment(&copy, kind, 0, text, sizeof text);
    }
    const int64_t noteAt = static_cast<int64_t>(size) / 2;
    for (const bool big : {false, true}) {
        // The declared size leaves a quarter of the bytes for entries that reach past it.
        const MakerNoteLayout layout =
            ReadMakerNoteLayout(data, size - size / 4, size, noteAt, 2 * static_cast<int64_t>(size), big);
        std::vector<uint8_t> note(data, data + size);
        if (layout.extent > size) {
            __builtin_trap();
        }
        for (const MakerNoteValue& v : layout.values) {
            SetMakerNoteOffset(note.data(), layout, v, v.offset + 1);
        }
    }
    return 0;
}
