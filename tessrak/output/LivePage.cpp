#include "tessrak/output/LivePage.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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

}  // namespace

struct LivePage::Impl {
    httplib::Server server;
    std::thread thread;
    PeerFilter filter;
    int width = 0;
    int height = 0;
    int port = 0;

    // The latest record; seq counts the records published.
    std::mutex mutex;
    std::condition_variable changed;
    tlPerson person{};
    tlConfidence confidence{};
    bool hasConfidence = false;
    long seq = 0;
    bool stopping = false;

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

    // The latest record as a JSON line into buf; its sequence number, 0 when
    // there is none yet, -1 once stopping. Waits up to `wait` for a record
    // newer than `after`.
    long latest(long after, std::chrono::milliseconds wait, char* buf, std::size_t n,
                std::size_t& length) {
        tlPerson p;
        tlConfidence c;
        bool withConfidence;
        long s;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, wait, [&] { return stopping || seq > after; });
            if (stopping) return -1;
            p = person;
            c = confidence;
            withConfidence = hasConfidence;
            s = seq;
        }
        length =
            s > 0 ? tlPersonJson::format(buf, n, p, nullptr, withConfidence ? &c : nullptr) : 0;
        return s;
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
                std::size_t n = 0;
                const long s = latest(*last, kKeepAlive, buf + 6, sizeof buf - 7, n);
                if (s < 0) return false;
                if (s == *last) return sink.write(":\n\n", 3);
                *last = s;
                // "data: " + the line (its newline ends the field) + the
                // blank line that ends the event.
                std::memcpy(buf, "data: ", 6);
                buf[6 + n] = '\n';
                return sink.write(buf, n + 7);
            },
            [this](bool) { streams.fetch_sub(1); });
    }

    void serveLatest(httplib::Response& res) {
        char buf[tlPersonJson::lineCapacity];
        std::size_t n = 0;
        if (latest(-1, std::chrono::milliseconds(0), buf, sizeof buf, n) <= 0) {
            res.status = 503;
            res.set_content("{\"error\":\"no frame yet\"}\n", "application/json");
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(buf, n, "application/json");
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
    if (port == 0) {
        d.port = d.server.bind_to_any_port(host);
    } else if (d.server.bind_to_port(host, port)) {
        d.port = port;
    } else {
        d.port = -1;
    }
    if (d.port <= 0) {
        char text[160];
        std::snprintf(text, sizeof text, "cannot listen on %s port %d (in use?)", host, port);
        *why = text;
        return 1;
    }
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
    // stop() can only end a server that is running.
    while (!d.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

int LivePage::port() const { return impl_->port; }

void LivePage::publish(const tlPerson& person, const tlConfidence* confidence) {
    Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.person = person;
        d.hasConfidence = confidence != nullptr;
        if (confidence) d.confidence = *confidence;
        ++d.seq;
    }
    d.changed.notify_all();
}

void LivePage::stop() {
    Impl& d = *impl_;
    if (!d.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.stopping = true;
    }
    d.changed.notify_all();
    d.server.stop();
    d.thread.join();
}
