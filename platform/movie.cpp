/*
 * Opens a movie through a private descriptor, decodes until one picture comes out and returns it
 * as packed RGB. GrabFirstPicture runs the whole path: demuxer, decoder, then Convert for colour
 * and pixel shape, then Turn for the rotation. FFmpeg reads through ReadMovie and SeekMovie, and
 * small deleters give the FFmpeg objects their owners. Those owners are destroyed in reverse order
 * of declaration, so the descriptor must be declared before the I/O context, and that context
 * before the demuxer that uses it.
 */
#include "platform/movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kv::movie {
namespace {

constexpr int64_t kMaxSide = 65535;
// The side limit alone would allow 65535 * 65535 * 3, nearly 12.9 billion bytes, so the total is
// capped as well.
constexpr int64_t kMaxBytes = int64_t{1} << 31;
// A movie whose first picture needs more packets than this is treated as having none; real
// movies deliver it within a handful, even with reordered frames.
constexpr int kMaxPackets = 2048;
constexpr int kIoBufferBytes = 64 * 1024;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// FFmpeg reads the movie through our own read-only descriptor, so no protocol ever sees the path.
int ReadMovie(void* opaque, uint8_t* buffer, int size) {
    const int fd = *static_cast<const int*>(opaque);
    for (;;) {
        const ssize_t n = read(fd, buffer, static_cast<size_t>(size));
        if (n > 0) {
            return static_cast<int>(n);
        }
        // FFmpeg wants the end of the data as AVERROR_EOF, not as a count of 0.
        if (n == 0) {
            return AVERROR_EOF;
        }
        if (errno != EINTR) {
            return AVERROR(errno);
        }
    }
}

int64_t SeekMovie(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<const int*>(opaque);
    // A request for the size must not move the read position, so it is answered by fstat.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return fstat(fd, &st) == 0 ? int64_t{st.st_size} : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag and is taken off, since lseek knows only the plain whence
    // values.
    const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t{at};
}

struct IoFree {
    void operator()(AVIOContext* io) const {
        // FFmpeg may have replaced the buffer given at creation, so the context's current one is
        // freed; avio_context_free leaves it alone.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FormatFree {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The full-range "J" formats are the plain ones with the range set apart, as the scaler wants them.
AVPixelFormat WithoutFullRange(AVPixelFormat format, bool& full) {
    // Assumed full until the default case says otherwise; a J format needs the flag because its
    // plain twin no longer tells the range.
    full = true;
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        default:
            full = false;
            return format;
    }
}

// Clockwise quarter turns the viewer applies (the display matrix holds the counter-clockwise angle).
int QuarterTurns(const AVStream& stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix == nullptr || size < 9 * sizeof(int32_t)) {
        return 0;
    }
    const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    // A matrix that cannot be inverted gives NaN, which lround could not turn into a number.
    if (!std::isfinite(angle)) {
        return 0;
    }
    // Brings the angle into 0..359: -90 becomes 270, which gives 3 turns. An angle that is no
    // multiple of 90, such as 45, gives 0 and the picture stays as decoded.
    const long degrees = ((std::lround(angle) % 360) + 360) % 360;
    return degrees % 90 == 0 ? static_cast<int>(degrees / 90) : 0;
}

// Fills the new picture pixel by pixel, working out for each target place where its pixel comes
// from. With a 3 x 2 picture and one quarter turn the result is 2 x 3, and its top left pixel
// comes from sx = 0, sy = 1, the old bottom left; with three quarters it comes from sx = 2, sy =
// 0, the old top right.
void Turn(Picture& picture, int quarters) {
    if (quarters == 0) {
        return;
    }
    const int w = picture.width, h = picture.height;
    const int tw = quarters == 2 ? w : h, th = quarters == 2 ? h : w;
    std::vector<uint8_t> turned(picture.rgb.size());
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            int sx = 0, sy = 0;
            if (quarters == 1) {
                sx = y, sy = h - 1 - x;
            } else if (quarters == 2) {
                sx = w - 1 - x, sy = h - 1 - y;
            } else {
                sx = w - 1 - y, sy = x;
            }
            // The cast to size_t comes first so that the index is not computed in int, which a
            // picture near 2^31 bytes could overflow.
            const uint8_t* from = &picture.rgb[(size_t(sy) * w + sx) * 3];
            uint8_t* to = &turned[(size_t(y) * tw + x) * 3];
            to[0] = from[0], to[1] = from[1], to[2] = from[2];
        }
    }
    picture.rgb.swap(turned);
    picture.width = tw;
    picture.height = th;
}

GrabError Convert(const AVFrame& frame, AVRational sar, Picture& out) {
    const int64_t w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        return GrabError::kTooLarge;
    }
    // Non-square pixels are stretched to the display width, as players show them.
    int64_t shownWidth = w;
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
        // For example, 720 pixels at 16:15 are shown as 768.
        shownWidth = av_rescale(w, sar.num, sar.den);
    }
    if (shownWidth <= 0 || shownWidth > kMaxSide || shownWidth * h * 3 > kMaxBytes) {
        return GrabError::kTooLarge;
    }
    bool fullRangeFormat = false;
    const AVPixelFormat format = WithoutFullRange(static_cast<AVPixelFormat>(frame.format), fullRangeFormat);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr) {
        return GrabError::kConvert;
    }
    std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(int(w), int(h), format, int(shownWidth),
                                                                  int(h), AV_PIX_FMT_RGB24, SWS_BICUBIC,
                                                                  nullptr, nullptr, nullptr));
    if (!scaler) {
        return GrabError::kConvert;
    }
    if (!(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
        // The stream's own matrix and range; sws_getCoefficients gives BT.601 for unspecified ones.
        const int* matrix = sws_getCoefficients(frame.colorspace);
        const bool full = frame.color_range == AVCOL_RANGE_JPEG || fullRangeFormat;
        // The target is full-range RGB; 0, 1 << 16 and 1 << 16 leave brightness, contrast and
        // saturation unchanged.
        sws_setColorspaceDetails(scaler.get(), matrix, full ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
    }
    // The scaler's vector code writes whole blocks of pixels: it gets rows with room to spare,
    // aligned, and the picture is packed afterwards.
    const int64_t row = shownWidth * 3;
    // At least 96 spare bytes, then up to a multiple of 64: a width of 100 gives row 300 and
    // padded 448.
    const int64_t padded = (row + 32 * 3 + 63) / 64 * 64;
    std::vector<uint8_t> scaled(size_t(padded * h + 64));
    // Moves up to the next multiple of 64, by 0 to 63 bytes, which the extra 64 in the buffer
    // covers; an address 16 past a multiple moves by 48.
    uint8_t* aligned = scaled.data() + (64 - reinterpret_cast<uintptr_t>(scaled.data()) % 64) % 64;
    uint8_t* planes[4] = {aligned, nullptr, nullptr, nullptr};
    const int strides[4] = {int(padded), 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, int(h), planes, strides) != int(h)) {
        return GrabError::kConvert;
    }
    out.rgb.resize(size_t(row * h));
    for (int64_t y = 0; y < h; ++y) {
        std::copy_n(aligned + y * padded, row, out.rgb.data() + y * row);
    }
    out.width = int(shownWidth);
    out.height = int(h);
    return GrabError::kNone;
}

}  // namespace

GrabError GrabFirstPicture(const std::string& path, Picture& out) {
    out = Picture{};
    Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return GrabError::kOpen;
    }
    // The I/O context keeps the address of this variable, so it must live as long as io.
    int fd = file.get();
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) {
        return GrabError::kConvert;
    }
    std::unique_ptr<AVIOContext, IoFree> io(
        avio_alloc_context(buffer, kIoBufferBytes, 0, &fd, &ReadMovie, nullptr, &SeekMovie));
    if (!io) {
        av_free(buffer);
        return GrabError::kConvert;
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (opened == nullptr) {
        return GrabError::kConvert;
    }
    opened->pb = io.get();
    // The flag makes avformat_close_input leave pb alone; io frees it.
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the QuickTime/MP4 demuxer, whatever the file's name or contents claim, and no protocol
    // but plain files for anything it might want to open besides.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int openResult = avformat_open_input(&opened, "", av_find_input_format("mov"), &options);
    av_dict_free(&options);
    if (openResult < 0) {
        return GrabError::kFormat;  // avformat_open_input freed the context
    }
    std::unique_ptr<AVFormatContext, FormatFree> format(opened);

    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
        return GrabError::kFormat;
    }
    AVStream* stream = format->streams[index];
    // Packets of the other streams are dropped by the demuxer, so they do not use up the packet
    // budget.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        format->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return GrabError::kFormat;
    }
    // One picture is wanted: no decoder threads, which would only delay it.
    decoder->thread_count = 1;
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return GrabError::kFormat;
    }

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame) {
        return GrabError::kConvert;
    }
    bool got = false;
    int packets = 0;
    // Only a movie that ran out is drained; one that used up the budget gives kNoPicture.
    bool ended = false;
    while (!got && packets < kMaxPackets) {
        // A read error counts as the end too, so pictures the decoder still holds can come out.
        if (av_read_frame(format.get(), packet.get()) < 0) {
            ended = true;
            break;
        }
        ++packets;
        if (packet->stream_index == index) {
            // A damaged packet is skipped; the decoder reports it and takes the next one.
            avcodec_send_packet(decoder.get(), packet.get());
            got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
        }
        av_packet_unref(packet.get());
    }
    // Pictures held back for reordering come out when the decoder is drained.
    if (!got && ended && avcodec_send_packet(decoder.get(), nullptr) >= 0) {
        got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
    }
    if (!got) {
        return GrabError::kNoPicture;
    }
    const GrabError converted =
        Convert(*frame, av_guess_sample_aspect_ratio(format.get(), stream, frame.get()), out);
    if (converted != GrabError::kNone) {
        out = Picture{};
        return converted;
    }
    // Turned last, because the pixel shape belongs to the unturned picture: 720 x 576 at 16:15
    // becomes 768 x 576, and then 576 x 768 after a quarter turn.
    Turn(out, QuarterTurns(*stream));
    return GrabError::kNone;
}

}  // namespace kv::movie
