#pragma once

// How the annotation window opens an image file: through the importer plug-ins of the
// installation, with the image-load progress dialog or, when asked, directly.

#include <string>

class QWidget;

namespace kv {

class CRawImage;

// False when the file does not exist or could not be loaded; the dialog's failure message has
// then been shown. `progressOption` goes to the importer host as its option flag.
bool LoadAnoImageFile(QWidget* owner, const std::string& path, CRawImage& image, int progressOption,
                      bool loadDirectly);

}  // namespace kv
