#include "vlImage/vlFileSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "vlImage/vlY4mHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

std::string avError(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, text, sizeof text);
    return text;
}

}  // namespace

vlFileSource::vlFileSource(const std::string& path) : vlFrameSource(path) {}

vlFileSource::~vlFileSource() {
    sws_freeContext(sws_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

std::string vlFileSource::fail(const char* what, int err) const {
    return getName() + ": " + what + ": " + avError(err);
}

int vlFileSource::open(std::string& why) {
    const std::string& path = getName();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        why = path + ": " + std::strerror(errno);
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = path + " is neither a video file nor a camera";
        return 1;
    }
    y4m_ = vlY4mHeader::isY4m(path);
    if (y4m_ && vlY4mHeader::check(path, why)) return 1;
    // Our own messages say what went wrong; the library's chatter would only
    // get in their way.
    av_log_set_level(AV_LOG_FATAL);

    // The "file:" prefix and the protocol list keep a name such as
    // "http://..." or "pipe:0" from being anything but a local file.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int e = avformat_open_input(&format_, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (e < 0) {
        why = fail("cannot open", e);
        return 1;
    }
    if ((e = avformat_find_stream_info(format_, nullptr)) < 0) {
        why = fail("cannot read", e);
        return 1;
    }
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ == AVERROR_STREAM_NOT_FOUND) {
        why = path + " holds no video stream";
        return 1;
    }
    if (stream_ < 0 || !decoder) {
        why = path + ": no decoder for its video";
        return 1;
    }
    codec_ = avcodec_alloc_context3(decoder);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !frame_ || !packet_) {
        why = path + ": out of memory";
        return 1;
    }
    if ((e = avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar)) < 0 ||
        (e = avcodec_open2(codec_, decoder, nullptr)) < 0) {
        why = fail("cannot start the decoder", e);
        return 1;
    }
    // Only the video stream is read.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;

    switch (decode(why)) {
        case Filled:
            break;
        case Ended:
            why = path + " holds no video frames";
            if (!getEndNote().empty()) why += ": its first frame is incomplete";
            return 1;
        case Failed:
        default:
            return 1;
    }
    firstReady_ = true;
    setSourceSize(frame_->width, frame_->height);
    return 0;
}

vlFrameSource::Fill vlFileSource::decode(std::string& why) {
    for (;;) {
        int e = avcodec_receive_frame(codec_, frame_);
        if (e == 0) return Filled;
        if (e == AVERROR_EOF) return Ended;
        if (e != AVERROR(EAGAIN)) {
            if (flushing_) {
                if (!getEndNote().empty()) return Ended;
                why = fail("cannot decode", e);
                return Failed;
            }
            heldError_ = e;
        } else if (flushing_) {
            return Ended;
        }
        e = av_read_frame(format_, packet_);
        if (e == AVERROR_EOF) {
            // A packet that would not decode, or was cut, just before the
            // end is the last frame cut short: the frames before it stand.
            if (heldError_ || cutPacket_ || (y4m_ && avio_size(format_->pb) > packetEnd_))
                setEndNote(getName() + ": last frame incomplete");
            heldError_ = 0;
            // Hand the decoder's delayed pictures out too.
            flushing_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (heldError_) {
            if (e >= 0) av_packet_unref(packet_);
            why = fail("cannot decode", heldError_);
            return Failed;
        }
        if (e < 0) {
            why = fail("cannot read", e);
            return Failed;
        }
        if (packet_->stream_index == stream_) {
            cutPacket_ = (packet_->flags & AV_PKT_FLAG_CORRUPT) != 0;
            if (packet_->pos >= 0) packetEnd_ = packet_->pos + packet_->size;
            e = avcodec_send_packet(codec_, packet_);
            // A damaged packet costs its picture, not the whole file. Other
            // failures wait for the next read (see above).
            if (e < 0 && e != AVERROR(EAGAIN) && e != AVERROR_INVALIDDATA) heldError_ = e;
        }
        av_packet_unref(packet_);
    }
}

int vlFileSource::convert(unsigned char* uyvy, std::string& why) {
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame_->format);
    // Nearest-pixel scaling keeps every zoom-th pixel, like a camera's
    // decimation; pictures are cut to the first picture's size.
    sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height, fmt, getWidth(), getHeight(),
                                AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws_) {
        why = getName() + ": cannot convert " + std::to_string(frame_->width) + " x " +
              std::to_string(frame_->height) + " " +
              (av_get_pix_fmt_name(fmt) ? av_get_pix_fmt_name(fmt) : "?") + " pictures";
        return 1;
    }
    // The picture's own colour matrix and range in, BT.601 studio swing out,
    // as the tracker's colour model expects.
    int srcSpace = SWS_CS_ITU601;
    if (frame_->colorspace == AVCOL_SPC_BT709) srcSpace = SWS_CS_ITU709;
    const int srcFull = frame_->color_range == AVCOL_RANGE_JPEG || fmt == AV_PIX_FMT_YUVJ420P ||
                        fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P;
    sws_setColorspaceDetails(sws_, sws_getCoefficients(srcSpace), srcFull,
                             sws_getCoefficients(SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {uyvy, nullptr, nullptr, nullptr};
    int dstStride[4] = {getWidth() * 2, 0, 0, 0};
    sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst, dstStride);
    return 0;
}

vlFrameSource::Fill vlFileSource::fill(unsigned char* uyvy, std::string& why) {
    if (firstReady_) {
        firstReady_ = false;
    } else {
        Fill f = decode(why);
        if (f != Filled) return f;
    }
    stampFrame(presentationTime());
    return convert(uyvy, why) ? Failed : Filled;
}

// The decoded frame's presentation time from the stream's start, or its
// number over the stream's rate when the file stamps no time; NaN when the
// file tells neither.
double vlFileSource::presentationTime() const {
    const AVStream* s = format_->streams[stream_];
    const int64_t pts = frame_->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE && s->time_base.den > 0) {
        const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        return static_cast<double>(pts - start) * av_q2d(s->time_base);
    }
    const double rate = s->avg_frame_rate.den > 0 ? av_q2d(s->avg_frame_rate) : 0;
    return rate > 0 ? static_cast<double>(nextFrameNumber()) / rate : NAN;
}

vlFrameSource::Fill vlFileSource::redo(unsigned char* uyvy, std::string& why) {
    return convert(uyvy, why) ? Failed : Filled;
}

long vlFileSource::getFrameCount() const {
    if (!format_ || stream_ < 0) return -1;
    const AVStream* s = format_->streams[stream_];
    if (s->nb_frames > 0) return static_cast<long>(s->nb_frames);
    // Containers that keep no count: the duration at the average frame rate.
    double seconds = 0;
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        seconds = static_cast<double>(s->duration) * av_q2d(s->time_base);
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        seconds = static_cast<double>(format_->duration) / AV_TIME_BASE;
    const double rate = s->avg_frame_rate.den > 0 ? av_q2d(s->avg_frame_rate) : 0;
    return seconds > 0 && rate > 0 ? std::lround(seconds * rate) : -1;
}
