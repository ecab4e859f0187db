#include "tessrak/output/LivePage.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "tessrak/output/LivePageHtml.h"
#include "tessrak/service/PeerFilter.h"
#include "tessrak/service/tlPersonJson.h"

namespace {

// A stream with nothing new sends a comment this often, which is how a closed
// page is noticed and its thread freed.
const auto kKeepAlive = std::chrono::seconds(1);
// Threads beside the streams for the page and the record.
const int kSpareThreads = 8;

// The caller's address as the text the server reports ("127.0.0.1", "::1").
bool toSockaddr(const std::string& text, sockaddr_storage& out, socklen_t& length) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof *v6;
        return true;
    }
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof *v4;
        return true;
    }
    return false;
}

// One frame's record and how many records came before it and it.
struct Record {
    tlPerson person{};
    tlConfidence confidence{};
    bool hasConfidence = false;
    long seq = 0;
};

// The latest record behind its own lock, for readers that wait for a newer
// one.
struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    Record record;
    bool stopping = false;

    void put(const Record& r) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            record = r;
        }
        changed.notify_all();
    }
    // Waits up to `wait` for a record newer than `after`, then copies the
    // latest into out (which may be no newer). False once stopping.
    bool get(long after, std::chrono::milliseconds wait, Record& out) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, wait, [&] { return stopping || record.seq > after; });
        if (stopping) return false;
        out = record;
        return true;
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
    }
};

}  // namespace

// The frame loop wakes one thread, the fan-out, whatever the number of
// pages; the fan-out wakes the streams. So twenty pages cost the loop what
// one does.
struct LivePage::Impl {
    httplib::Server server;
    std::thread thread;
    std::thread fanOut;
    PeerFilter filter;
    int width = 0;
    int height = 0;
    int port = 0;

    long published = 0;
    Slot fromLoop;
    Slot toStreams;

    std::atomic<int> streams{0};
    std::atomic<long> refused{0};

    bool admits(const std::string& address) {
        sockaddr_storage peer{};
        socklen_t length = 0;
        if (toSockaddr(address, peer, length) &&
            filter.allows(reinterpret_cast<const sockaddr*>(&peer), length))
            return true;
        if (refused.fetch_add(1) == 0)
            std::fprintf(stderr, "tralvik: live page refused to %s (not in the allow list)\n",
                         address.c_str());
        return false;
    }

    void passOn() {
        Record r;
        long after = 0;
        while (fromLoop.get(after, std::chrono::hours(1), r)) {
            if (r.seq == after) continue;
            after = r.seq;
            toStreams.put(r);
        }
    }

    static std::size_t format(const Record& r, char* buf, std::size_t n) {
        return tlPersonJson::format(buf, n, r.person, nullptr,
                                    r.hasConfidence ? &r.confidence : nullptr);
    }

    void serveEvents(httplib::Response& res) {
        if (streams.fetch_add(1) >= maxStreams) {
            streams.fetch_sub(1);
            res.status = 503;
            res.set_content("too many pages open\n", "text/plain");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        // -1 until the size has gone out, then the last record's number.
        auto last = std::make_shared<long>(-1);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, last](std::size_t, httplib::DataSink& sink) {
                char buf[tlPersonJson::lineCapacity + 16];
                if (*last < 0) {
                    *last = 0;
                    const int n = std::snprintf(
                        buf, sizeof buf, "event: size\ndata: {\"width\":%d,\"height\":%d}\n\n",
                        width, height);
                    return sink.write(buf, static_cast<std::size_t>(n));
                }
                Record r;
                if (!toStreams.get(*last, kKeepAlive, r)) return false;
                if (r.seq == *last) return sink.write(":\n\n", 3);
                *last = r.seq;
                // "data: " + the line (its newline ends the field) + the
                // blank line that ends the event.
                std::memcpy(buf, "data: ", 6);
                const std::size_t n = format(r, buf + 6, sizeof buf - 7);
                buf[6 + n] = '\n';
                return sink.write(buf, n + 7);
            },
            [this](bool) { streams.fetch_sub(1); });
    }

    void serveLatest(httplib::Response& res) {
        Record r;
        if (!fromLoop.get(-1, std::chrono::milliseconds(0), r) || r.seq == 0) {
            res.status = 503;
            res.set_content("{\"error\":\"no frame yet\"}\n", "application/json");
            return;
        }
        char buf[tlPersonJson::lineCapacity];
        res.set_header("Cache-Control", "no-store");
        res.set_content(buf, format(r, buf, sizeof buf), "application/json");
    }
};

LivePage::LivePage() : impl_(new Impl) {}

LivePage::~LivePage() { stop(); }

int LivePage::start(const char* host, int port, const char* allow, int width, int height,
                    std::string* why) {
    Impl& d = *impl_;
    std::string reason;
    if (d.filter.parse(allow, &reason)) {
        *why = "allow list: " + reason;
        return 1;
    }
    d.width = width;
    d.height = height;
    d.server.new_task_queue = [] { return new httplib::ThreadPool(maxStreams + kSpareThreads); };
    // SO_REUSEADDR for a quick restart, but not the library's SO_REUSEPORT:
    // a second server on the same port must fail, not share it. "::" takes
    // IPv4 callers too.
    d.server.set_socket_options([](int sock) {
        int yes = 1, no = 0;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    });
    // Short, so that stopping does not wait long on a page's idle connection.
    d.server.set_keep_alive_timeout(1);
    d.server.set_pre_routing_handler([&d](const httplib::Request& req, httplib::Response& res) {
        if (d.admits(req.remote_addr)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        res.set_content("not allowed from this address\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    d.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(livePageHtml, "text/html; charset=utf-8");
    });
    d.server.Get("/events",
                 [&d](const httplib::Request&, httplib::Response& res) { d.serveEvents(res); });
    d.server.Get("/latest.json",
                 [&d](const httplib::Request&, httplib::Response& res) { d.serveLatest(res); });
    auto bind = [&d, port](const char* on) {
        if (port == 0) return d.server.bind_to_any_port(on);
        return d.server.bind_to_port(on, port) ? port : -1;
    };
    d.port = bind(host);
    // Every address on a machine without IPv6.
    if (d.port <= 0 && std::strcmp(host, "::") == 0) d.port = bind("0.0.0.0");
    if (d.port <= 0) {
        char text[160];
        std::snprintf(text, sizeof text, "cannot listen on %s port %d (in use?)", host, port);
        *why = text;
        return 1;
    }
    d.fanOut = std::thread([&d] { d.passOn(); });
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
    // stop() can only end a server that is running.
    while (!d.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

int LivePage::port() const { return impl_->port; }

void LivePage::publish(const tlPerson& person, const tlConfidence* confidence) {
    Impl& d = *impl_;
    Record r;
    r.person = person;
    r.hasConfidence = confidence != nullptr;
    if (confidence) r.confidence = *confidence;
    r.seq = ++d.published;
    d.fromLoop.put(r);
}

void LivePage::stop() {
    Impl& d = *impl_;
    if (!d.thread.joinable()) return;
    d.fromLoop.stop();
    d.toStreams.stop();
    d.fanOut.join();
    d.server.stop();
    d.thread.join();
}
