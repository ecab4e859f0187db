#pragma once
// The live page: a small HTTP server on its own threads with
//   /             a page drawing head and hands on a canvas as they move,
//                 with the frame number, the rate and each part's confidence
//   /events       the records as Server-Sent Events: first an event "size"
//                 with the frame's width and height, then each frame's
//                 record (the results log's JSON line) as a message
//   /latest.json  the latest record
// publish() only copies the record under a short lock and wakes one thread,
// which wakes the streams; the formatting and the sending happen on the
// server's threads, so the frame loop's cost is the same with any number of
// pages open. Callers are checked
// against an address list (PeerFilter's form) before anything is served.
#include <memory>
#include <string>

#include "tessrak/output/ResultSink.h"

class LivePage : public ResultSink {
  public:
    // Pages that may stream at once; more are answered 503.
    static constexpr int maxStreams = 32;

    LivePage();
    ~LivePage() override;
    LivePage(const LivePage&) = delete;
    LivePage& operator=(const LivePage&) = delete;

    // Serves on port (0: any free port) of host ("127.0.0.1", or "::" for
    // every address) to the callers allow admits, for frames of width x
    // height pixels. 0 on success; 1 with the reason in *why.
    int start(const char* host, int port, const char* allow, int width, int height,
              std::string* why);
    // The port served, once started.
    int port() const;
    void publish(const tlPerson& person, const tlConfidence* confidence) override;
    // Ends the streams and the server; also done on destruction.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
