#pragma once

// The annotation description a camera writes beside a photo: a small tagged text that names the
// photo and links sounds and further images to rectangles of it. One object holds one parse.
//
//   <Annotation mainImage="/DCIM/F1/P1.JPG">
//     <posLink position="100 50" areaSize="40 30">
//       <linkedSnd source="/DCIM/F1/ANN0001/S1.WAV"/>
//     </posLink>
//   </Annotation>
//
// The camera names files by their paths on the card. The folder of the photo on disk (the base
// folder) stands for the camera's folder of the photo; the camera root on disk is the base folder
// with as many trailing folders removed as the camera's path of the photo has. Linked files are
// mapped under that root and never leave it.

#include "annotation/document/content_area.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class CameraAnnotation {
public:
    // Reads the whole description file and parses it. False when the file cannot be read in
    // full. A position or size of fewer than two pieces throws std::invalid_argument.
    bool Parse(const std::string& descriptionPath);
    // Parses text already read (CP932 or ASCII, cut at the first zero byte).
    void ParseText(std::string_view text, const std::string& descriptionPath);

    const std::string& GetMainImagePath() const { return mainImagePath_; }
    const std::string& GetBaseFolder() const { return baseFolder_; }
    const std::string& GetDescriptionFolder() const { return descriptionFolder_; }
    // One entry per linked file that resolved inside the camera root, in the order of the text.
    const std::vector<int32_t>& Kinds() const { return kinds_; }
    const std::vector<AreaRect>& Rects() const { return rects_; }
    const std::vector<std::string>& Paths() const { return paths_; }

    // The disk path of a linked file, or empty when the source climbs with ".." or leaves the
    // camera root.
    static std::string ResolveLinkedPath(const std::string& baseFolder, std::string_view mainImageValue,
                                         std::string_view sourceValue);

private:
    bool SkipToAnnotation();
    std::string ReadToken(char delimiter);
    std::string ReadTagName();
    std::string ReadAttributeName();
    std::string ReadAttributeValue();

    std::string descriptionPath_;
    std::string mainImagePath_;
    std::string baseFolder_;
    std::string descriptionFolder_;
    std::vector<int32_t> kinds_;
    std::vector<AreaRect> rects_;
    std::vector<std::string> paths_;
    std::string_view rest_;  // the text still to be read, during a parse
};

}  // namespace kv
