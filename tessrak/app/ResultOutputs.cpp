/*
 * Starts the OSC sender and the live page when the options ask for them, and lists those that
 * started in sinks_, the list publish() walks.
 */
#include "tessrak/app/ResultOutputs.h"

#include <cstdio>
#include <string>

int ResultOutputs::start(const TralvikOptions& options, int width, int height) {
    std::string why;
    if (!options.oscTargets.empty()) {
        if (osc_.start(options.oscTargets, options.oscPrefix, &why)) {
            std::fprintf(stderr, "tralvik: OSC: %s\n", why.c_str());
            return 1;
        }
        sinks_.push_back(&osc_);
    }
    // Port 0 is a real request, so only a negative number means no page.
    if (options.httpPort >= 0) {
        const char* host = options.allowList ? "::" : "127.0.0.1";
        const char* allow = options.allowList ? options.allowList : "loopback";
        if (page_.start(host, options.httpPort, allow, width, height, &why)) {
            std::fprintf(stderr, "tralvik: live page: %s\n", why.c_str());
            return 1;
        }
        sinks_.push_back(&page_);
        std::fprintf(stderr, "tralvik: live page at http://%s:%d/\n",
                     options.allowList ? "localhost" : "127.0.0.1", page_.port());
    }
    return 0;
}

void ResultOutputs::stop() {
    // Emptied first, so that a later publish() finds no stopped page.
    sinks_.clear();
    page_.stop();
}
