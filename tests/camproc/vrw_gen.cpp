/*
 * Turns an Options value into the bytes of a raw file: magic, length of the block area, tagged
 * blocks, then the sensor samples, with header numbers stored high byte first. Build and RifOffset
 * both get the block area from Blocks, so an offset computed from some options fits the file built
 * from the same options.
 */
#include "vrw_gen.h"

#include <fstream>
#include <stdexcept>

namespace vrwgen {
namespace {

void Be16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void Be32(std::vector<uint8_t>& out, uint32_t v) {
    Be16(out, v >> 16);
    Be16(out, v & 0xFFFF);
}
// A block is a zero byte, three tag letters, the payload length and the payload. The length leaves
// out these 8 header bytes; the tag must have at least three characters.
void Block(std::vector<uint8_t>& out, const std::string& tag, const std::vector<uint8_t>& payload) {
    out.push_back(0);
    out.insert(out.end(), tag.begin(), tag.begin() + 3);
    Be32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> Blocks(const Options& o) {
    std::vector<uint8_t> prd;
    prd.insert(prd.end(), o.modelCode.begin(), o.modelCode.begin() + 4);
    prd.insert(prd.end(), {'0', '1', '0', '0'});
    Be16(prd, o.sensorHeight);
    Be16(prd, o.sensorWidth);
    Be16(prd, o.imageHeight);
    Be16(prd, o.imageWidth);
    prd.push_back(0);
    prd.push_back(o.pixelBits);
    prd.push_back(static_cast<uint8_t>(o.storage));
    prd.push_back(0);
    Be32(prd, o.bayerPattern);

    std::vector<uint8_t> out;
    // The payload stays the same under the wrong tag, so a reader can object to nothing but the
    // tag.
    Block(out, o.firstBlockPrd ? "PRD" : "XYZ", prd);
    if (o.ttw) {
        std::vector<uint8_t> ttw = {'M', 'M', 0, 42, 0, 0, 0, 8};
        Be16(ttw, o.ttwEntries);
        Block(out, "TTW", ttw);
    }
    if (o.wbg) {
        std::vector<uint8_t> wbg(o.wbgScale.begin(), o.wbgScale.end());
        for (uint16_t g : o.wbgGain) {
            Be16(wbg, g);
        }
        Block(out, "WBG", wbg);
    }
    for (const auto& [tag, payload] : o.extraBlocks) {
        Block(out, tag, payload);
    }
    // This block has to stay last, because RifOffset counts back from the end of the block area.
    if (o.rif) {
        Block(out, "RIF", std::vector<uint8_t>(o.rifBytes.begin(), o.rifBytes.end()));
    }
    return out;
}

}  // namespace

std::array<uint8_t, 57> Options::DefaultRif() {
    std::array<uint8_t, 57> rif{};
    rif[4] = 0x80;  // camera white balance mode 0, fine 0
    rif[6] = '0';   // ISO 100
    for (int i = 0; i < 12; ++i) {
        SetRif16(rif, 8 + 2 * i, 1000 + 16 * i);
    }
    // A YCC matrix that keeps grey grey: Y = (76, 75 + 75, 29), Cb = (-43, -42 - 43, 128),
    // Cr = (128, -53 - 54, -21).
    const int ycc[12] = {76, 75, 29, 75, -43, -42, 128, -43, 128, -53, -21, -54};
    // In the order red, green, blue, second green, the rows add up to 255, 0 and 0, so equal
    // inputs give no colour difference.
    for (int i = 0; i < 12; ++i) {
        SetRif16(rif, 32 + 2 * i, ycc[i]);
    }
    return rif;
}

void SetRif16(std::array<uint8_t, 57>& rif, int offset, int value) {
    // Negative values are stored in two's complement: -43 becomes FF D5.
    rif[offset] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    rif[offset + 1] = static_cast<uint8_t>(value);
}

size_t RifOffset(const Options& o) {
    // The 8 bytes are the magic and the length field. Default options give 135 bytes of blocks, so
    // the payload starts at 8 + 135 - 57 = 86.
    return 8 + Blocks(o).size() - 57;
}

std::vector<uint8_t> Build(const Options& o) {
    const std::vector<uint8_t> blocks = Blocks(o);
    std::vector<uint8_t> out(o.magic.begin(), o.magic.end());
    Be32(out, static_cast<uint32_t>(blocks.size()));
    out.insert(out.end(), blocks.begin(), blocks.end());

    const size_t count = size_t{o.sensorWidth} * o.sensorHeight;
    // A mosaic that is not empty but shorter than the sensor makes at() throw.
    auto sample = [&](size_t i) -> uint16_t { return o.mosaic.empty() ? 1000 : o.mosaic.at(i); };
    if (o.storage == 'Y') {
        for (size_t pair = 0; pair < count / 2; ++pair) {
            // Two 12-bit samples share three bytes: 0xABC and 0xDEF become AB CD EF.
            const uint16_t a = sample(2 * pair), b = sample(2 * pair + 1);
            out.push_back(static_cast<uint8_t>(a >> 4));
            out.push_back(static_cast<uint8_t>((a & 15) << 4 | b >> 8));
            out.push_back(static_cast<uint8_t>(b));
        }
        return out;
    }
    int shift = 0;
    if (o.storage == 'L') {
        // Layout 'L' moves samples to the top of the word: 1000 at 12 bits is stored as 16000.
        shift = o.pixelBits == 10 ? 6 : o.pixelBits == 12 ? 4 : o.pixelBits == 14 ? 2 : 0;
    }
    for (size_t i = 0; i < count; ++i) {
        Be16(out, static_cast<uint16_t>(sample(i) << shift));
    }
    return out;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace vrwgen
