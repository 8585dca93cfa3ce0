#pragma once

// How the values of a camera maker note are found, told from the note's bytes and where it sits in
// its TIFF structure: what decides whether the note moves whole or must have its offsets re-based
// as it moves, and how many bytes move with it. One reading for the Exif writer and the TIFF
// exporter, which re-bases the notes of the block it places.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class MakerNoteForm {
    kUnknown,        // no consistent directory: holds no offsets known to depend on its place
    kSelfContained,  // own TIFF header, offsets from the note's start, or no values outside the records
    kTiffRelative,   // a directory whose value offsets count from the enclosing TIFF header
};

struct MakerNoteValue {
    size_t field = 0;     // position of the 4-byte offset field inside the note
    uint32_t offset = 0;  // the field's offset
    uint32_t size = 0;    // bytes of the value (0 for the footer's offset of the note itself)
};

struct MakerNoteLayout {
    MakerNoteForm form = MakerNoteForm::kUnknown;
    bool bigEndian = false;  // byte order of the note's directory
    // kTiffRelative: every offset field to re-base: the values outside the records, the links to
    // sub-directories and their values, and the offset of a footer naming the note's own place.
    std::vector<MakerNoteValue> values;
    // The bytes that move with the note: its declared size, or more when entries or
    // sub-directories reach past it.
    size_t extent = 0;
};

// The layout of a note of noteSize declared bytes at offset noteAt of a TIFF structure of
// structureSize bytes whose byte order is structureBig. `available` (at least noteSize) bytes can
// be read from the note's start: entries may point past the declared size, within those.
MakerNoteLayout ReadMakerNoteLayout(const uint8_t* note, size_t noteSize, size_t available, int64_t noteAt,
                                    int64_t structureSize, bool structureBig);

// The program's own note: the marker "VR" or "vr" at its offset 10, before a directory whose
// offsets count from the TIFF header. `size` is how many of the note's bytes can be read.
bool IsMarkedMakerNote(const uint8_t* note, size_t size);

// Writes a value's offset field in the note's byte order.
void SetMakerNoteOffset(uint8_t* note, const MakerNoteLayout& layout, const MakerNoteValue& value,
                        uint32_t offset);
