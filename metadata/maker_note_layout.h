#pragma once

// How the values of a camera maker note are found, told from the note's bytes and where it sits in
// its TIFF structure: what decides whether the note can move whole, must have its offsets re-based
// as it moves, or cannot move at all. Shared by the Exif writer and the TIFF exporter, which
// re-bases the notes of the block it places.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class MakerNoteForm {
    kUnknown,        // no directory found, or values that fit no reading: only its place is safe
    kSelfContained,  // own TIFF header, offsets from the note's start, or no values outside the records
    kTiffRelative,   // a directory whose value offsets count from the enclosing TIFF header
};

struct MakerNoteValue {
    size_t field = 0;     // position of the 4-byte offset field inside the note
    uint32_t offset = 0;  // the field's offset
    uint32_t size = 0;    // bytes of the value
};

struct MakerNoteLayout {
    MakerNoteForm form = MakerNoteForm::kUnknown;
    bool bigEndian = false;              // byte order of the note's directory
    std::vector<MakerNoteValue> values;  // kTiffRelative: the values kept outside the records

    // The value lies inside the note's own bytes, for a note at noteAt of noteSize bytes.
    static bool Inside(const MakerNoteValue& v, int64_t noteAt, size_t noteSize) {
        return int64_t{v.offset} >= noteAt && int64_t{v.offset} + v.size <= noteAt + int64_t(noteSize);
    }
};

// The layout of a note of noteSize bytes at offset noteAt of a TIFF structure of structureSize
// bytes whose byte order is structureBig (tried first for the note's directory).
MakerNoteLayout ReadMakerNoteLayout(const uint8_t* note, size_t noteSize, int64_t noteAt,
                                    int64_t structureSize, bool structureBig);

// The program's own note: the marker "VR" or "vr" at its offset 10, before a directory whose
// offsets count from the TIFF header. `size` is how many of the note's bytes can be read.
bool IsMarkedMakerNote(const uint8_t* note, size_t size);

// Writes a value's offset field in the note's byte order.
void SetMakerNoteOffset(uint8_t* note, const MakerNoteLayout& layout, const MakerNoteValue& value,
                        uint32_t offset);
