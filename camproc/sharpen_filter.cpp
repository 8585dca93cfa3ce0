// Sharpening with cross-shaped kernels, worked in strips of rows to bound memory.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "camproc/dscproc2.h"

namespace dsc {
namespace {

constexpr int kMaxKernelSize = 19;
constexpr int kStripRows = 300;

// Weights along the centre row and the centre column (the same on both); the centre weight is
// the base scaled by the strength.
struct Kernel {
    int size;
    int centreBase;
    std::array<int, kMaxKernelSize> weights;
};

const Kernel kKernels[] = {
    {19, 265, {-5, -5, -10, -10, -10, -5, 5, 10, 20, 0, 20, 10, 5, -5, -10, -10, -10, -5, -5}},
    {15, 295, {-5, -10, -15, -15, -5, 10, 25, 0, 25, 10, -5, -15, -15, -10, -5}},
    {11, 260, {-5, -15, -20, -5, 25, 0, 25, -5, -20, -15, -5}},
    {9, 175, {-4, -8, -18, 8, 0, 8, -18, -8, -4}},
    {5, 65, {-10, 0, 0, 0, -10}},
    {7, 85, {5, -15, -5, 0, -5, -15, 5}},
    {7, 50, {1, -1, -10, 0, -10, -1, 1}},
    {5, 96, {6, -26, 0, -26, 6}},
};

// Centre multiplier per strength, in hundredths; index 0 is unused (strength 0 does nothing).
// Kept exact so trunc(base x multiplier) never lands one below a whole product.
constexpr int kMultiplierHundredths[] = {0,   989, 544, 388, 307, 258, 224, 200, 181, 167, 155,
                                         145, 137, 130, 124, 119, 114, 110, 106, 103, 100};

struct Layout {
    int sampleBytes;
    int samplesPerPixel;
    int offsets[3];  // red, green, blue, in samples
    int shift;       // 16-bit words with fewer significant bits keep them at the top
    int32_t maxValue;
};

Layout MakeLayout(const DscImageBuffer& image) {
    Layout l{};
    l.sampleBytes = image.sampleType == DSC_SAMPLE_8 ? 1 : 2;
    switch (image.sampleType) {
        case DSC_SAMPLE_8:
            l.shift = 0;
            l.maxValue = 255;
            break;
        case DSC_SAMPLE_10:
            l.shift = 6;
            l.maxValue = 1023;
            break;
        case DSC_SAMPLE_12:
            l.shift = 4;
            l.maxValue = 4095;
            break;
        case DSC_SAMPLE_14:
            l.shift = 2;
            l.maxValue = 16383;
            break;
        default:
            l.shift = 0;
            l.maxValue = 65535;
            break;
    }
    l.samplesPerPixel = image.pixelOrder == DSC_ORDER_XRGB ? 4 : 3;
    const int orders[3][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 3}};
    std::copy(std::begin(orders[image.pixelOrder]), std::end(orders[image.pixelOrder]), l.offsets);
    return l;
}

int32_t ReadSample(const uint8_t* row, size_t index, const Layout& l) {
    if (l.sampleBytes == 1) {
        return row[index];
    }
    const uint8_t* p = row + 2 * index;
    return static_cast<int32_t>(p[0] | (p[1] << 8)) >> l.shift;
}

void WriteSample(uint8_t* row, size_t index, int32_t value, const Layout& l) {
    if (l.sampleBytes == 1) {
        row[index] = static_cast<uint8_t>(value);
        return;
    }
    const uint32_t word = static_cast<uint32_t>(value) << l.shift;
    row[2 * index] = static_cast<uint8_t>(word & 0xFF);
    row[2 * index + 1] = static_cast<uint8_t>((word >> 8) & 0xFF);
}

class Sharpener {
public:
    Sharpener(const DscImageBuffer& image, const Kernel& kernel, int strength)
        : image_(image), layout_(MakeLayout(image)), size_(kernel.size), half_(kernel.size / 2) {
        std::copy(kernel.weights.begin(), kernel.weights.end(), weights_.begin());
        weights_[half_] = kernel.centreBase * kMultiplierHundredths[strength] / 100;
        sum_ = 0;
        for (int i = 0; i < size_; ++i) {
            sum_ += 2 * weights_[i];
        }
        sum_ -= weights_[half_];  // the centre belongs to both arms but is counted once
        width_ = image.width;
        rowBytes_ = static_cast<size_t>(width_) * layout_.samplesPerPixel * layout_.sampleBytes;
        strip_.resize(rowBytes_ * kStripRows);
        input_.resize(static_cast<size_t>(width_) * kStripRows);
        output_.resize(static_cast<size_t>(width_) * kStripRows);
        paddedRow_.resize(static_cast<size_t>(width_) + 2 * half_);
    }

    void Run(int channelSet) {
        const int height = image_.height;
        int stripStart = 0;
        int stripRows = std::min(kStripRows, height);
        CopyRowsIn(0, 0, stripRows);
        for (;;) {
            // The first K rows of a later strip are context only: the previous strip wrote them.
            const int writeFrom = stripStart == 0 ? 0 : half_;
            for (int c = 0; c < 3; ++c) {
                if (channelSet == 3 || channelSet == c) {
                    FilterChannel(layout_.offsets[c], stripStart, stripRows, writeFrom);
                }
            }
            if (stripStart + stripRows >= height) {
                break;
            }
            // The next strip carries the last 2K unfiltered rows of this one as context, so the
            // result is the same as filtering the whole image at once.
            const int carried = 2 * half_;
            std::memmove(strip_.data(), strip_.data() + (stripRows - carried) * rowBytes_,
                         carried * rowBytes_);
            stripStart += stripRows - carried;
            stripRows = std::min(kStripRows, height - stripStart);
            CopyRowsIn(carried, stripStart + carried, stripRows - carried);
        }
    }

private:
    uint8_t* ImageRow(int y) const {
        return static_cast<uint8_t*>(image_.pixels) + static_cast<size_t>(y) * image_.stride;
    }

    void CopyRowsIn(int stripRow, int imageRow, int count) {
        for (int i = 0; i < count; ++i) {
            std::memcpy(strip_.data() + (stripRow + i) * rowBytes_, ImageRow(imageRow + i), rowBytes_);
        }
    }

    void FilterChannel(int offset, int stripStart, int rows, int writeFrom) {
        const int spp = layout_.samplesPerPixel;
        for (int y = 0; y < rows; ++y) {
            const uint8_t* row = strip_.data() + y * rowBytes_;
            int32_t* plane = input_.data() + static_cast<size_t>(y) * width_;
            for (int x = 0; x < width_; ++x) {
                plane[x] = ReadSample(row, static_cast<size_t>(x) * spp + offset, layout_);
            }
        }
        for (int y = writeFrom; y < rows; ++y) {
            FilterRow(y, rows);
            uint8_t* row = ImageRow(stripStart + y);
            const int32_t* result = output_.data() + static_cast<size_t>(y) * width_;
            for (int x = 0; x < width_; ++x) {
                WriteSample(row, static_cast<size_t>(x) * spp + offset, result[x], layout_);
            }
        }
    }

    // One output row: the vertical arm (with the centre) plus the horizontal arm (without it);
    // rows and columns beyond the edges repeat the edge.
    void FilterRow(int y, int rows) {
        const int32_t* columnRows[kMaxKernelSize];
        for (int l = 0; l < size_; ++l) {
            const int source = std::clamp(y + l - half_, 0, rows - 1);
            columnRows[l] = input_.data() + static_cast<size_t>(source) * width_;
        }
        const int32_t* own = input_.data() + static_cast<size_t>(y) * width_;
        int32_t* padded = paddedRow_.data();
        for (int i = 0; i < width_ + 2 * half_; ++i) {
            padded[i] = own[std::clamp(i - half_, 0, width_ - 1)];
        }
        int32_t* result = output_.data() + static_cast<size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
            int64_t total = 0;
            for (int l = 0; l < size_; ++l) {
                total += static_cast<int64_t>(weights_[l]) * columnRows[l][x];
            }
            for (int m = 0; m < size_; ++m) {
                if (m != half_) {
                    total += static_cast<int64_t>(weights_[m]) * padded[x + m];
                }
            }
            result[x] = static_cast<int32_t>(std::clamp<int64_t>(total / sum_, 0, layout_.maxValue));
        }
    }

    const DscImageBuffer& image_;
    const Layout layout_;
    const int size_;
    const int half_;
    std::array<int, kMaxKernelSize> weights_{};
    int64_t sum_;
    int width_;
    size_t rowBytes_;
    std::vector<uint8_t> strip_;
    std::vector<int32_t> input_;
    std::vector<int32_t> output_;
    std::vector<int32_t> paddedRow_;
};

}  // namespace
}  // namespace dsc

using namespace dsc;

extern "C" DscErrorCode DSCFilterExec(int32_t type, int32_t strength, int32_t channelSet,
                                      DscImageBuffer* image) {
    if (image == nullptr) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    const uint16_t kernelType = static_cast<uint16_t>(type);
    const uint16_t step = static_cast<uint16_t>(strength);
    const uint16_t channels = static_cast<uint16_t>(channelSet);
    if (step == 0 || step > 20 || kernelType > 7 || channels > 3 || image->height == 0 || image->width == 0 ||
        image->pixelOrder < 0 || image->pixelOrder > 2) {
        return DSC_OK;
    }
    const Layout layout = MakeLayout(*image);
    const size_t rowBytes = static_cast<size_t>(image->width) * layout.samplesPerPixel * layout.sampleBytes;
    // Rows that overlap would make the filter read and write beyond the caller's buffer.
    if (image->pixels == nullptr || image->stride < rowBytes) {
        return DSC_ERR_BAD_ARGUMENT;
    }
    try {
        Sharpener sharpener(*image, kKernels[kernelType], step);
        sharpener.Run(channels);
    } catch (const std::bad_alloc&) {
        return DSC_ERR_NO_MEMORY;
    }
    return DSC_OK;
}
