/*
 * Moves RGB pictures to and from PNG files, with FFmpeg coding in memory and C stdio doing the
 * disk work. Writing copies pixels into an FFmpeg frame, encodes it into one packet and then
 * stores that packet. Reading loads the whole file, decodes it as one packet and copies the frame
 * into the image. Both directions hold FFmpeg objects and files in owning pointers, so an early
 * return releases them, and both report failure as 1 with the path and reason in `why`.
 */
#include "vlImage/vliPngFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "vlImage/vliRGBImage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// The FFmpeg free functions take the address of a pointer and null it, so these deleters pass the
// address of their own parameter.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

std::string avError(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, text, sizeof text);
    return text;
}

}  // namespace

int vliPngFile::write(const char* path, const vliRGBImageRef& image, std::string& why) {
    const std::string name = path ? path : "";
    // Only whole rows count: 10 pixels at width 4 give h = 2, and the last 2 pixels are not
    // written.
    const int w = image.width, h = w > 0 ? image.pixelCount / w : 0;
    if (w <= 0 || h <= 0 || !image.data) {
        why = name + ": no picture to write";
        return 1;
    }
    const AVCodec* coder = avcodec_find_encoder(AV_CODEC_ID_PNG);
    Codec ctx(coder ? avcodec_alloc_context3(coder) : nullptr);
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    // Without a coder ctx stays null, so this test covers that case along with failed allocations.
    if (!ctx || !frame || !packet) {
        why = name + ": this FFmpeg has no PNG encoder";
        return 1;
    }
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
    // The encoder needs a time base to open; a single still picture gives its value no other role.
    ctx->time_base = AVRational{1, 1};
    frame->width = w;
    frame->height = h;
    frame->format = AV_PIX_FMT_RGB24;
    int err = avcodec_open2(ctx.get(), coder, nullptr);
    if (err >= 0) err = av_frame_get_buffer(frame.get(), 0);
    if (err < 0) {
        why = name + ": " + avError(err);
        return 1;
    }
    for (int v = 0; v < h; ++v) {
        // Rows are linesize bytes apart, which alignment can make larger than 3 * w.
        unsigned char* row = frame->data[0] + v * frame->linesize[0];
        for (int u = 0; u < w; ++u) {
            const vliRGBPixel p = image.getPixel(u, v);
            row[3 * u] = p.getRed();
            row[3 * u + 1] = p.getGreen();
            row[3 * u + 2] = p.getBlue();
        }
    }
    err = avcodec_send_frame(ctx.get(), frame.get());
    // A null frame marks the end of input, so the encoder hands out the packet even if it holds
    // frames back.
    if (err >= 0) err = avcodec_send_frame(ctx.get(), nullptr);
    if (err >= 0) err = avcodec_receive_packet(ctx.get(), packet.get());
    if (err < 0) {
        why = name + ": " + avError(err);
        return 1;
    }
    // Encoded before the file is opened: a failed encoding leaves no file.
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(name.c_str(), "wb"));
    if (!file) {
        why = name + ": " + std::strerror(errno);
        return 1;
    }
    const bool ok = std::fwrite(packet->data, 1, packet->size, file.get()) == size_t(packet->size);
    // Closing flushes buffered bytes and can fail, so its result is checked; release() keeps the
    // deleter from closing again.
    const int closed = std::fclose(file.release());
    if (!ok || closed != 0) {
        why = name + ": " + std::strerror(errno);
        std::remove(name.c_str());
        return 1;
    }
    return 0;
}

int vliPngFile::read(const char* path, vliRGBImage& image, std::string& why) {
    const std::string name = path ? path : "";
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(name.c_str(), "rb"));
    if (!file) {
        why = name + ": " + std::strerror(errno);
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // FFmpeg decoders may read past the end of their input, so zeroed padding follows the data and
    // is left out of the packet size.
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const AVCodec* coder = avcodec_find_decoder(AV_CODEC_ID_PNG);
    Codec ctx(coder ? avcodec_alloc_context3(coder) : nullptr);
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!ctx || !frame || !packet) {
        why = name + ": this FFmpeg has no PNG decoder";
        return 1;
    }
    // The packet only borrows this memory: bytes keeps ownership and must not be resized while the
    // packet is in use.
    packet->data = bytes.data();
    packet->size = int(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    int err = avcodec_open2(ctx.get(), coder, nullptr);
    if (err >= 0) err = avcodec_send_packet(ctx.get(), packet.get());
    if (err >= 0) err = avcodec_receive_frame(ctx.get(), frame.get());
    if (err < 0) {
        why = name + ": not a PNG picture (" + avError(err) + ")";
        return 1;
    }
    // Bytes per pixel, 0 for a refused format. With RGBA, pixel u = 2 reads bytes 8, 9 and 10, and
    // alpha in byte 11 is dropped.
    const int step = frame->format == AV_PIX_FMT_RGB24  ? 3
                     : frame->format == AV_PIX_FMT_RGBA ? 4
                                                        : 0;
    if (!step) {
        why = name + ": not an 8-bit RGB or RGBA PNG";
        return 1;
    }
    // Resized only after the last check, so a failed read leaves the caller's picture alone.
    image.set(frame->width, frame->height);
    for (int v = 0; v < frame->height; ++v) {
        const unsigned char* row = frame->data[0] + v * frame->linesize[0];
        for (int u = 0; u < frame->width; ++u)
            image.setPixel(u, v, vliRGBPixel(row[step * u], row[step * u + 1], row[step * u + 2]));
    }
    return 0;
}
