/*
 * Opening a device settles its pixel format, row stride and frame byte count; starting it maps the
 * driver's buffers, queues them all and switches streaming on. Each fill then takes the newest
 * filled buffer through the vlV4l2Io calls, copies it into the caller's UYVY memory and queues the
 * buffer again, so callers never hold mapped memory. The format has to be settled before the
 * buffers are mapped, because their lengths are checked against imageBytes_. The low-level calls
 * return 0 or an errno value; the methods above them turn that into a message in `why`.
 */
#include "vlImage/vlV4l2Source.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int vlV4l2Source::grabTimeoutMs = 5000;

namespace {

// A signal can interrupt an ioctl, so EINTR is simply tried again. Other errors come back as the
// errno value itself, which callers can keep and pass to strerror even after later calls have
// changed errno.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

// The capabilities of the opened node itself (not of the whole device).
unsigned nodeCaps(const v4l2_capability& cap) {
    // device_caps is filled in only when V4L2_CAP_DEVICE_CAPS is set. In that case capabilities
    // covers all nodes of the device together, so a metadata node beside a camera would pass for a
    // capture node.
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

// 1 and the order when the device offers UYVY (preferred) or YUYV.
int packedFormat(int fd, vlPackedFrame::Order& order) {
    bool yuyv = false;
    for (unsigned i = 0;; ++i) {
        v4l2_fmtdesc d;
        std::memset(&d, 0, sizeof d);
        d.index = i;
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The driver refuses the first index past its last format, which ends the list; another
        // error ends it the same way, with the formats seen so far.
        if (xioctl(fd, VIDIOC_ENUM_FMT, &d) != 0) break;
        if (d.pixelformat == V4L2_PIX_FMT_UYVY) {
            order = vlPackedFrame::UYVY;
            return 1;
        }
        // Only remembered, because UYVY may still follow in the list.
        if (d.pixelformat == V4L2_PIX_FMT_YUYV) yuyv = true;
    }
    order = vlPackedFrame::YUYV;
    return yuyv ? 1 : 0;
}

}  // namespace

std::string vlV4l2Source::findCamera() {
    for (int n = 0; n < 64; ++n) {
        std::string path = "/dev/video" + std::to_string(n);
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Device numbers can have gaps, and a node may be busy or closed to this user, so the
        // search goes on to the next number.
        if (fd < 0) continue;
        v4l2_capability cap;
        std::memset(&cap, 0, sizeof cap);
        vlPackedFrame::Order order;
        bool usable = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
                      (nodeCaps(cap) & V4L2_CAP_VIDEO_CAPTURE) &&
                      (nodeCaps(cap) & V4L2_CAP_STREAMING) && packedFormat(fd, order);
        ::close(fd);
        if (usable) return path;
    }
    return std::string();
}

vlV4l2Source::vlV4l2Source(const std::string& path) : vlFrameSource(path) {}

vlV4l2Source::~vlV4l2Source() {
    // The stop comes before the close because its ioctls need the open descriptor. It also cleans
    // up after an onStart that failed half-way.
    stopStreaming();
    if (fd_ >= 0) ::close(fd_);
}

std::string vlV4l2Source::fail(const char* what, int err) const {
    return getName() + ": " + what + ": " + std::strerror(err);
}

int vlV4l2Source::open(std::string& why) {
    // O_NONBLOCK is what makes VIDIOC_DQBUF return EAGAIN on an empty queue; takeNewest relies on
    // that to know it has drained the queue.
    fd_ = ::open(getName().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        why = getName() + ": " + std::strerror(errno);
        return 1;
    }
    v4l2_capability cap;
    std::memset(&cap, 0, sizeof cap);
    if (int e = xioctl(fd_, VIDIOC_QUERYCAP, &cap)) {
        why = getName() + " is not a V4L2 device (" + std::strerror(e) + ")";
        return 1;
    }
    if (!(nodeCaps(cap) & V4L2_CAP_VIDEO_CAPTURE)) {
        why = getName() + " is not a video capture device";
        return 1;
    }
    if (!(nodeCaps(cap) & V4L2_CAP_STREAMING)) {
        why = getName() + " cannot stream frames";
        return 1;
    }
    return chooseFormat(why);
}

int vlV4l2Source::chooseFormat(std::string& why) {
    if (!packedFormat(fd_, order_)) {
        why = getName() + " offers neither UYVY nor YUYV frames";
        return 1;
    }
    const unsigned fourcc = order_ == vlPackedFrame::UYVY ? V4L2_PIX_FMT_UYVY : V4L2_PIX_FMT_YUYV;
    v4l2_format fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The size is a wish: the driver may change it to one it supports and writes the result back
    // into fmt, so the code below reads fmt and not these numbers.
    fmt.fmt.pix.width = 640;
    fmt.fmt.pix.height = 480;
    fmt.fmt.pix.pixelformat = fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (int e = xioctl(fd_, VIDIOC_S_FMT, &fmt)) {
        why = fail("VIDIOC_S_FMT", e);
        return 1;
    }
    // A driver may also put another pixel format in place of the requested one and still report
    // success.
    if (fmt.fmt.pix.pixelformat != fourcc || fmt.fmt.pix.width < 2 || fmt.fmt.pix.height < 1) {
        why =
            getName() + " refused " + (order_ == vlPackedFrame::UYVY ? "UYVY" : "YUYV") + " frames";
        return 1;
    }
    // Rows may be padded, so the driver's own row length is used when it gives one. Without
    // padding, 640 x 480 gives a stride of 1280 and an imageBytes_ of 614400.
    stride_ = fmt.fmt.pix.bytesperline ? static_cast<int>(fmt.fmt.pix.bytesperline)
                                       : static_cast<int>(fmt.fmt.pix.width) * 2;
    imageBytes_ = static_cast<unsigned>(stride_) * fmt.fmt.pix.height;
    setSourceSize(static_cast<int>(fmt.fmt.pix.width), static_cast<int>(fmt.fmt.pix.height));
    return 0;
}

int vlV4l2Source::setInput(int input, std::string& why) {
    if (input < 1) {
        why = getName() + ": no input " + std::to_string(input) + " (inputs count from 1)";
        return 1;
    }
    int index = input - 1;
    if (int e = xioctl(fd_, VIDIOC_S_INPUT, &index)) {
        why = getName() + ": input " + std::to_string(input) + ": " + std::strerror(e);
        return 1;
    }
    // Stored only after the driver has accepted the input, so a refused one leaves the old number
    // in place.
    setInputNumber(input);
    // The format may differ from input to input.
    if (!running()) return chooseFormat(why);
    return 0;
}

int vlV4l2Source::onStart(int nbuffers, std::string& why) {
    v4l2_requestbuffers req;
    std::memset(&req, 0, sizeof req);
    req.count = static_cast<unsigned>(nbuffers);
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (int e = xioctl(fd_, VIDIOC_REQBUFS, &req)) {
        why = fail("VIDIOC_REQBUFS", e);
        return 1;
    }
    // The driver writes back how many buffers it really granted, which may differ from nbuffers.
    // Two is the least that works: takeNewest can hold one while the device fills the other.
    if (req.count < 2) {
        why = getName() + ": the driver gave " + std::to_string(req.count) + " buffers, 2 needed";
        return 1;
    }
    // Every start is null until its buffer is mapped, so after a failure part-way stopStreaming
    // unmaps just the ones that were.
    buffers_.assign(req.count, Mapping());
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer b;
        std::memset(&b, 0, sizeof b);
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (int e = xioctl(fd_, VIDIOC_QUERYBUF, &b)) {
            why = fail("VIDIOC_QUERYBUF", e);
            return 1;
        }
        // toUyvy reads up to imageBytes_ bytes from a mapping, so a shorter buffer would be read
        // past its end.
        if (b.length < imageBytes_) {
            why = getName() + ": buffer of " + std::to_string(b.length) + " bytes for a " +
                  std::to_string(imageBytes_) + "-byte frame";
            return 1;
        }
        void* p = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
        if (p == MAP_FAILED) {
            why = fail("mmap", errno);
            return 1;
        }
        buffers_[i].start = p;
        buffers_[i].length = b.length;
        // Queued before streaming starts, so that the device has buffers to write its first frames
        // into.
        if (int e = enqueue(static_cast<int>(i))) {
            why = fail("VIDIOC_QBUF", e);
            return 1;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (int e = xioctl(fd_, VIDIOC_STREAMON, &type)) {
        why = fail("VIDIOC_STREAMON", e);
        return 1;
    }
    streaming_ = true;
    return 0;
}

// The order matters: streaming ends first so the device no longer writes to the buffers, then they
// are unmapped, then the driver frees them. Errors are ignored, as teardown goes on regardless. A
// second call finds nothing left to do.
void vlV4l2Source::stopStreaming() {
    if (fd_ < 0) return;
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(fd_, VIDIOC_STREAMOFF, &type);
        streaming_ = false;
    }
    for (auto& m : buffers_)
        if (m.start) ::munmap(m.start, m.length);
    if (!buffers_.empty()) {
        buffers_.clear();
        // The count stays 0 from the memset, which asks the driver to free its buffers; it may
        // refuse while they are still mapped.
        v4l2_requestbuffers req;
        std::memset(&req, 0, sizeof req);
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        xioctl(fd_, VIDIOC_REQBUFS, &req);
    }
}

int vlV4l2Source::dequeue(int& index, bool& damaged) {
    v4l2_buffer b;
    std::memset(&b, 0, sizeof b);
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (int e = xioctl(fd_, VIDIOC_DQBUF, &b)) return e;
    index = static_cast<int>(b.index);
    // A short frame counts as damaged even without the driver's flag: 600000 bytes used of 614400
    // would leave old rows at the bottom. An index outside buffers_ counts too, so that fill never
    // looks one up.
    damaged =
        (b.flags & V4L2_BUF_FLAG_ERROR) || b.bytesused < imageBytes_ || b.index >= buffers_.size();
    return 0;
}

int vlV4l2Source::enqueue(int index) {
    v4l2_buffer b;
    std::memset(&b, 0, sizeof b);
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = static_cast<unsigned>(index);
    return xioctl(fd_, VIDIOC_QBUF, &b);
}

int vlV4l2Source::wait(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        // A readable frame wins over error flags raised with it; flags without one mean the device
        // can deliver nothing more.
        if (r > 0)
            return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN) ? ENODEV
                                                                                         : 0;
        if (r == 0) return ETIMEDOUT;
        // After a signal the poll starts again with the full timeout.
        if (errno != EINTR) return errno;
    }
}

vlFrameSource::Fill vlV4l2Source::fill(unsigned char* uyvy, std::string& why) {
    int index = -1;
    if (int e = takeNewest(*this, grabTimeoutMs, index)) {
        why = e == ETIMEDOUT
                  ? getName() + ": no frame within " + std::to_string(grabTimeoutMs) + " ms"
                  : fail("VIDIOC_DQBUF", e);
        return Failed;
    }
    // The copy must be finished before the buffer is queued again, since from then on the device
    // may overwrite it.
    vlPackedFrame::toUyvy(static_cast<const unsigned char*>(buffers_[index].start), stride_, order_,
                          getZoom(), uyvy, getWidth(), getHeight());
    if (int e = enqueue(index)) {
        why = fail("VIDIOC_QBUF", e);
        return Failed;
    }
    return Filled;
}

vlFrameSource::Fill vlV4l2Source::redo(unsigned char* uyvy, std::string& why) {
    // A camera has no frame to make again; take a fresh one.
    return fill(uyvy, why);
}
