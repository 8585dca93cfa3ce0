#pragma once
// The browser's operations on image contents: resizing a selection into a folder, letterboxed on
// white to the new size.

#include <QSize>

#include <functional>
#include <string>
#include <vector>

class QWidget;
namespace kv {
class CRawImage;
}

// The image scaled to fit `size` (up or down, aspect ratio kept, centred) on a white canvas of
// exactly `size` at 96 dpi. False when the pixels cannot be had.
bool LetterboxImage(const kv::CRawImage& image, QSize size, int interpolation, kv::CRawImage& canvas);

// Before anything is written: asks 6091 once when a target exists (anything but OK ends the
// command) and ends it with 6274 at a read-only target. True when the work may go on.
bool CheckResizeTargets(const std::vector<std::string>& sources, const std::string& folder);

// Loads, letterboxes and saves each listed item into the folder under its own name, numbering the
// saves for the progress text. Stops at the first file that cannot be read (6129) or saved (the
// save's own message); the files written before stay. `rewritten` runs for every listed item whose
// file a save replaced. Returns the number of files written.
int ResizeItemsIntoFolder(QWidget* parent, const std::vector<int>& items, QSize size, int interpolation,
                          const std::string& folder, const std::function<void(int index)>& rewritten);
