/*
 * Sends each frame's record to every receiver as OSC messages over UDP. start() builds each
 * message once in a buffer that the receivers share, notes where its arguments begin, and gives
 * each receiver a socket and headers pointing at those buffers. publish() then overwrites the
 * argument bytes in place and passes the ready headers to sendmmsg; with no receivers it returns
 * at once. The headers hold pointers into this object and into the elements of receivers_, so that
 * vector must not be resized once start() has filled them.
 */
#include "tessrak/output/OscSender.h"

#include <arpa/inet.h>
#include <lo/lo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

const char* const OscSender::defaultPrefix = "/tralvik";

namespace {

const std::size_t kMaxPrefix = 128;
// Seconds from the OSC time tag's epoch (1900) to the Unix epoch (1970).
const uint32_t kNtpUnixOffset = 2208988800u;

struct Layout {
    const char* name;
    const char* types;
};
// Indexed by the message enum in the header, so both must keep the same order. The type letters
// also fix the order and size of what publish() and putPart() write.
const Layout kLayouts[] = {
    {"/frame", "it"},        {"/person", "i"},         {"/head", "fffffi"},
    {"/lefthand", "fffffi"}, {"/righthand", "fffffi"}, {"/confidence", "fff"},
};

void put32(unsigned char* at, uint32_t value) {
    value = htonl(value);
    std::memcpy(at, &value, 4);
}

void putInt(unsigned char*& at, int32_t value) {
    put32(at, static_cast<uint32_t>(value));
    at += 4;
}

void putFloat(unsigned char*& at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put32(at, bits);
    at += 4;
}

}  // namespace

OscSender::~OscSender() { close(); }

void OscSender::close() {
    for (Receiver& r : receivers_)
        if (r.fd >= 0) ::close(r.fd);
    receivers_.clear();
}

int OscSender::checkPrefix(const char* prefix, std::string* why) {
    const std::size_t n = prefix ? std::strlen(prefix) : 0;
    bool ok = n >= 2 && n <= kMaxPrefix && prefix[0] == '/' && prefix[n - 1] != '/';
    for (std::size_t i = 0; ok && i < n; ++i) {
        const char c = prefix[i];
        // A byte above 126 is refused whether char is signed or not: as a negative value it fails
        // the first test, as a positive one the second.
        ok = c > ' ' && c < 127 && !std::strchr("#*,?[]{}", c) &&
             !(c == '/' && i + 1 < n && prefix[i + 1] == '/');
    }
    if (ok) return 0;
    *why =
        "an OSC address such as /tralvik/cam2 (up to 128 characters, no space or # * , ? [ ] "
        "{ })";
    return 1;
}

int OscSender::layOut(int which, const char* prefix, std::string* why) {
    const Layout& layout = kLayouts[which];
    char path[kMaxPrefix + 16];
    std::snprintf(path, sizeof path, "%s%s", prefix, layout.name);
    lo_message m = lo_message_new();
    if (!m) {
        *why = "cannot make an OSC message";
        return 1;
    }
    std::size_t argBytes = 0;
    lo_timetag zero = {0, 0};
    for (const char* t = layout.types; *t; ++t) {
        if (*t == 'i') lo_message_add_int32(m, 0);
        if (*t == 'f') lo_message_add_float(m, 0);
        if (*t == 't') lo_message_add_timetag(m, zero);
        argBytes += *t == 't' ? 8 : 4;
    }
    Message& out = messages_[which];
    std::size_t size = lo_message_length(m, path);
    int rc = 1;
    if (size <= messageCapacity && lo_message_serialise(m, path, out.bytes, &size)) {
        out.length = size;
        // The arguments are the tail of an OSC message, so they start at the length less their own
        // size. /tralvik/frame takes 16 bytes with its padding and ",it" takes 4; with 12 bytes of
        // arguments the length is 32 and argAt is 20.
        out.argAt = size - argBytes;
        rc = 0;
    } else {
        *why = "OSC message too long for its buffer";
    }
    lo_message_free(m);
    return rc;
}

int OscSender::start(const std::vector<const char*>& receivers, const char* prefix,
                     std::string* why) {
    // Closing first means that a start() that fails leaves no receivers, and publish() then does
    // nothing.
    close();
    if (!prefix) prefix = defaultPrefix;
    if (checkPrefix(prefix, why)) return 1;
    for (int i = 0; i < MessageCount; ++i) {
        if (layOut(i, prefix, why)) return 1;
        iov_[i].iov_base = messages_[i].bytes;
        iov_[i].iov_len = messages_[i].length;
    }
    // Sized once, before the loop: the headers store the address of r.target.address, which a
    // growing vector would move.
    receivers_.resize(receivers.size());
    for (std::size_t k = 0; k < receivers.size(); ++k) {
        Receiver& r = receivers_[k];
        std::string reason;
        if (r.target.resolve(receivers[k], &reason)) {
            *why = std::string(receivers[k]) + ": " + reason;
            close();
            return 1;
        }
        r.fd = socket(r.target.address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (r.fd < 0) {
            *why = std::string(receivers[k]) + ": " + std::strerror(errno);
            close();
            return 1;
        }
        for (int i = 0; i < MessageCount; ++i) {
            msghdr& h = r.headers[i].msg_hdr;
            h = msghdr{};
            h.msg_name = &r.target.address;
            h.msg_namelen = r.target.length;
            h.msg_iov = &iov_[i];
            h.msg_iovlen = 1;
        }
    }
    return 0;
}

void OscSender::putPart(int which, const tlImagePoint& part) {
    unsigned char* at = messages_[which].bytes + messages_[which].argAt;
    putFloat(at, part.u);
    putFloat(at, part.v);
    putFloat(at, part.suu);
    putFloat(at, part.svv);
    putFloat(at, part.suv);
    putInt(at, part.valid);
}

void OscSender::publish(const tlPerson& person, const tlConfidence* confidence) {
    if (receivers_.empty()) return;
    unsigned char* at = messages_[Frame].bytes + messages_[Frame].argAt;
    putInt(at, person.frameNumber);
    // t: seconds since 1900 and the fraction in 2^-32 s.
    putInt(at, static_cast<int32_t>(static_cast<uint32_t>(person.timestampSec) + kNtpUnixOffset));
    // The shift needs 64 bits. 500000 microseconds give 2^31, half a second; the result fits 32
    // bits as long as timestampUsec is below 1000000.
    putInt(at, static_cast<int32_t>((static_cast<uint64_t>(person.timestampUsec) << 32) / 1000000));
    at = messages_[Person].bytes + messages_[Person].argAt;
    putInt(at, person.personExists);
    putPart(Head, person.head);
    putPart(LeftHand, person.leftHand);
    putPart(RightHand, person.rightHand);
    // Confidence is the last message, so this count sends the five before it and leaves it out.
    int count = Confidence;
    if (confidence) {
        at = messages_[Confidence].bytes + messages_[Confidence].argAt;
        putFloat(at, confidence->head);
        putFloat(at, confidence->leftHand);
        putFloat(at, confidence->rightHand);
        count = MessageCount;
    }
    for (Receiver& r : receivers_) {
        int sent = 0;
        while (sent < count) {
            // The kernel may take only part of the batch, so the next call resumes at the first
            // unsent header.
            const int n = sendmmsg(r.fd, r.headers + sent, count - sent, MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A full buffer or an unreachable receiver: this frame's
            // remaining messages to it are dropped, the next frame tries
            // again.
            if (!r.reported) {
                std::fprintf(stderr, "tralvik: OSC to %s: %s (further losses are counted only)\n",
                             r.target.text.c_str(), std::strerror(errno));
                r.reported = 1;
            }
            dropped_ += count - sent;
            break;
        }
    }
}
