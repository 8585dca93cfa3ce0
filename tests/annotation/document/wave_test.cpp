/*
 * Checks reading and writing of WAV sounds against two sources: files made and measured by the sox
 * tools, and files put together byte by byte in memory. The small builders below write a chunk's
 * declared length separately from its real content, so that a test can make a file whose lengths
 * are false. Loaded sounds are judged by their format, sample count and sample bytes, and refused
 * ones by having no blocks.
 */
#include "annotation/document/wave.h"
#include "tests/annotation/document/shell_output.h"
#include "tests/support/file_bytes.h"
#include "tests/support/output_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace kv {
namespace {

namespace fs = std::filesystem;

fs::path OutputDir() {
    return kvtest::OutputDir("wave");
}

// Low byte first, as RIFF stores numbers: 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
// The declared length is written as given, even if the body differs, and an odd body gets no pad
// byte. The id needs four characters, hence the blank in \"fmt \".
void Chunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& body, uint32_t declared) {
    v.insert(v.end(), id, id + 4);
    Put32(v, declared);
    v.insert(v.end(), body.begin(), body.end());
}
// The first 16 bytes are the PCM fields. A larger size fills up with 0x5A, so in a chunk of 18
// bytes or more the extra size field reads 0x5A5A.
std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16) {
    std::vector<uint8_t> f;
    Put16(f, tag);
    Put16(f, channels);
    Put32(f, rate);
    // The product is unsigned, so absurd counts wrap instead of overflowing an int. For 22050 Hz,
    // 2 channels and 16 bits it is 88200 bytes per second.
    Put32(f, rate * uint32_t{channels} * bits / 8);
    Put16(f, static_cast<uint16_t>(uint32_t{channels} * bits / 8));
    Put16(f, bits);
    f.resize(size, 0x5A);
    return f;
}
// The RIFF length counts the form name WAVE and the chunks, but not the 8 bytes before it.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
    std::vector<uint8_t> v{'R', 'I', 'F', 'F'};
    Put32(v, static_cast<uint32_t>(4 + chunks.size()));
    v.insert(v.end(), {'W', 'A', 'V', 'E'});
    v.insert(v.end(), chunks.begin(), chunks.end());
    return v;
}

TEST(Wave, FilesMadeBySoxLoadWithTheirFormatAndLength) {
    struct Case {
        int rate, bits, channels;
    };
    const Case cases[] = {{8000, 8, 1},   {11025, 8, 1},  {22050, 8, 1},  {44100, 8, 1},  {8000, 16, 1},
                          {11025, 16, 1}, {22050, 16, 1}, {44100, 16, 1}, {22050, 16, 2}, {48000, 16, 1}};
    for (const Case& c : cases) {
        const fs::path path = OutputDir() / ("sox_" + std::to_string(c.rate) + "_" + std::to_string(c.bits) +
                                             "_" + std::to_string(c.channels) + ".wav");
        const std::string make = "sox -q -n -r " + std::to_string(c.rate) + " -b " + std::to_string(c.bits) +
                                 " -c " + std::to_string(c.channels) + " -e " +
                                 (c.bits == 8 ? "unsigned" : "signed") + " '" + path.string() +
                                 "' synth 0.25 sine 440";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        CWave wave;
        ASSERT_TRUE(wave.LoadFile(path.string())) << path;
        EXPECT_EQ(wave.Format().samplesPerSec, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(wave.Format().bitsPerSample, c.bits);
        EXPECT_EQ(wave.Format().channels, c.channels);
        ASSERT_EQ(wave.Blocks().size(), 1u);
        // Samples count every channel's sample.
        const long frames = std::stol(Shell("soxi -s '" + path.string() + "'"));
        // soxi counts a stereo pair as one sample and GetSampleCount as two. At 8000 Hz, 0.25 s of
        // 16-bit mono gives 2000 samples and 4000 bytes.
        EXPECT_EQ(wave.GetSampleCount(), frames * c.channels) << path;
        EXPECT_EQ(wave.Blocks()[0]->ByteLength(), frames * c.channels * c.bits / 8);
    }
}

TEST(Wave, OurFilesReadBackInSoxAndInOurselves) {
    const fs::path source = OutputDir() / "source.wav";
    ASSERT_EQ(
        std::system(("sox -q -n -r 11025 -b 16 -c 1 '" + source.string() + "' synth 0.2 sine 300").c_str()),
        0);
    CWave wave;
    ASSERT_TRUE(wave.LoadFile(source.string()));

    const fs::path ours = OutputDir() / "ours.wav";
    ASSERT_TRUE(wave.SaveFile(ours.string()));
    EXPECT_EQ(Shell("soxi -r '" + ours.string() + "'"), "11025");
    EXPECT_EQ(Shell("soxi -b '" + ours.string() + "'"), "16");
    EXPECT_EQ(Shell("soxi -c '" + ours.string() + "'"), "1");
    EXPECT_EQ(Shell("soxi -s '" + ours.string() + "'"), Shell("soxi -s '" + source.string() + "'"));

    CWave back;
    ASSERT_TRUE(back.LoadFile(ours.string()));
    EXPECT_EQ(back.Format(), wave.Format());
    EXPECT_EQ(back.Blocks()[0]->Bytes(), wave.Blocks()[0]->Bytes());

    // A memory image reads like the file, and the sound keeps its own copy of the samples.
    std::vector<uint8_t> bytes = kvtest::ReadFile(ours);
    CWave fromMemory;
    ASSERT_TRUE(fromMemory.LoadFromMemory(bytes));
    // Wiping the input would show up in the samples if the sound still pointed into the caller's
    // buffer.
    std::fill(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(fromMemory.Blocks()[0]->Bytes(), wave.Blocks()[0]->Bytes());

    CWave copy;
    copy.CopyFrom(wave);
    EXPECT_EQ(copy.Format(), wave.Format());
    EXPECT_EQ(copy.Blocks()[0]->Bytes(), wave.Blocks()[0]->Bytes());
}

TEST(Wave, OddDataLengthIsPaddedAndStillReadsBack) {
    const std::vector<uint8_t> samples{1, 2, 3};
    CWave wave;
    ASSERT_TRUE(wave.LoadFromMemory(Riff([&] {
        std::vector<uint8_t> c;
        Chunk(c, "fmt ", Fmt(1, 1, 8000, 8), 16);
        Chunk(c, "data", samples, 3);
        return c;
    }())));
    const std::vector<uint8_t> bytes = wave.ToWavBytes();
    // Three sample bytes need one pad byte, but the declared length stays 3, so the pad must not
    // come back as a sample.
    EXPECT_EQ(bytes.size() % 2, 0u);
    CWave back;
    ASSERT_TRUE(back.LoadFromMemory(bytes));
    EXPECT_EQ(back.Blocks()[0]->Bytes(), samples);

    // Any PCM format loads; writing one with absurd channel and bit counts must not overflow.
    CWave odd;
    ASSERT_TRUE(odd.LoadFromMemory(Riff([&] {
        std::vector<uint8_t> c;
        // 54273 x 40456 is 2195668488, above the largest 32-bit int, 2147483647. Two 16-bit values
        // are promoted to int before multiplying, so the writer needs unsigned or wider arithmetic
        // here.
        Chunk(c, "fmt ", Fmt(1, 54273, 8000, 40456), 16);
        Chunk(c, "data", samples, 3);
        return c;
    }())));
    // 44 bytes are the RIFF header of 12, the format chunk of 24 and the data chunk's header of 8;
    // the other 4 are three samples and the pad.
    EXPECT_EQ(odd.ToWavBytes().size(), 44u + 4u);
}

TEST(Wave, FormatChunksOfEverySizeAndMalformedFiles) {
    const std::vector<uint8_t> samples(100, 0x80);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
        uint16_t extraSize = 0;
    };
    const auto make = [&](const std::vector<uint8_t>& fmt, uint32_t fmtDeclared, bool dataFirst,
                          uint32_t dataDeclared) {
        std::vector<uint8_t> c;
        if (dataFirst) {
            Chunk(c, "data", samples, dataDeclared);
        }
        Chunk(c, "fmt ", fmt, fmtDeclared);
        if (!dataFirst) {
            Chunk(c, "data", samples, dataDeclared);
        }
        return Riff(c);
    };
    // The refused lengths test the bounds check from both ends: 101 is one byte more than there
    // is, while 0xFFFFFFF0 plus an offset of 44 would wrap to 28 in 32 bits and look small. Data
    // before the format is refused too. The extra size 0x5A5A is far more than those chunks hold,
    // yet they load and report it as it stands.
    const Case cases[] = {
        {"16-byte fmt", make(Fmt(1, 1, 8000, 8, 16), 16, false, 100), true},
        {"18-byte fmt", make(Fmt(1, 1, 8000, 8, 18), 18, false, 100), true, 0x5A5A},
        {"40-byte fmt", make(Fmt(1, 1, 8000, 8, 40), 40, false, 100), true, 0x5A5A},
        {"float samples", make(Fmt(3, 1, 8000, 32), 16, false, 100), false},
        {"4-bit samples", make(Fmt(1, 1, 8000, 4), 16, false, 100), false},
        {"data before fmt", make(Fmt(1, 1, 8000, 8), 16, true, 100), false},
        {"short data", make(Fmt(1, 1, 8000, 8), 16, false, 101), false},
        {"data of 4 GiB", make(Fmt(1, 1, 8000, 8), 16, false, 0xFFFFFFF0u), false},
        {"fmt beyond the file", make(Fmt(1, 1, 8000, 8), 0x7FFFFFF0u, false, 100), false},
        {"no WAVE form", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        CWave wave;
        EXPECT_EQ(wave.LoadFromMemory(c.bytes), c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(wave.Format().extraSize, c.extraSize) << c.name;
            EXPECT_EQ(wave.GetSampleCount(), 100) << c.name;
        } else {
            // A refused file must leave no half-loaded samples behind.
            EXPECT_TRUE(wave.Blocks().empty()) << c.name;
        }
    }
}

TEST(Wave, SetFormatTakesOnlyTheProgramsOwnFormats) {
    CWave wave;
    ASSERT_TRUE(wave.SetFormat(22050, 16));
    // The derived fields follow from 16-bit mono: 2 bytes per block and 22050 x 2 = 44100 bytes
    // per second.
    EXPECT_EQ(wave.Format(), (WaveFormat{1, 1, 22050, 44100, 2, 16, 0}));
    // 48000 Hz is refused here although a file at that rate loads: the limit applies to formats
    // the program sets itself. A refusal keeps the format set before.
    EXPECT_FALSE(wave.SetFormat(48000, 8));
    EXPECT_FALSE(wave.SetFormat(11025, 12));
    EXPECT_EQ(wave.Format().samplesPerSec, 22050u);
    EXPECT_FALSE(wave.LoadFile((OutputDir() / "missing.wav").string()));
}

}  // namespace
}  // namespace kv
