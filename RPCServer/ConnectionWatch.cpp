/*
 * Keeps one entry per descriptor, indexed by its number, and moves it from None to Open when
 * reconcile() first sees it, to Closing when trim() shuts it down, and back to None once it is
 * gone. The service loop calls takeListeners() once, then touch(), reconcile() and trim() in each
 * round. open_ counts the Open entries only, so each change into or out of that state must adjust
 * it.
 */
#include "RPCServer/ConnectionWatch.h"

#include <sys/socket.h>

#include <algorithm>

// Grows the table at least twofold when fd lies beyond it. Growth moves the entries, so a returned
// reference holds only until the next call; fd must not be negative.
ConnectionWatch::Entry& ConnectionWatch::at(int fd) {
    if (static_cast<std::size_t>(fd) >= entries_.size())
        entries_.resize(
            std::max<std::size_t>(static_cast<std::size_t>(fd) + 1, entries_.size() * 2));
    return entries_[static_cast<std::size_t>(fd)];
}

void ConnectionWatch::takeListeners(const pollfd* fds, int n) {
    for (int i = 0; i < n; ++i)
        if (fds[i].fd >= 0) {
            Entry& e = at(fds[i].fd);
            if (e.state == Open) --open_;
            e.state = Listener;
        }
}

void ConnectionWatch::touch(int fd, Clock::time_point now) {
    // Unknown descriptors are ignored rather than added; reconcile() adds them.
    if (fd < 0 || static_cast<std::size_t>(fd) >= entries_.size()) return;
    Entry& e = entries_[static_cast<std::size_t>(fd)];
    if (e.state == Open) e.last = now;
    // A connection being closed that polled ready has been read to its end
    // and freed by the library; the descriptor may already be a new one.
    if (e.state == Closing) e.state = None;
}

void ConnectionWatch::reconcile(const pollfd* fds, int n, Clock::time_point now) {
    // Entries seen in this round get the new number, so any that still carry an older one have
    // left the set.
    ++round_;
    for (int i = 0; i < n; ++i) {
        if (fds[i].fd < 0) continue;
        Entry& e = at(fds[i].fd);
        if (e.state == None) {
            e.state = Open;
            e.last = now;
            ++open_;
        }
        e.round = round_;
    }
    for (Entry& e : entries_) {
        if ((e.state == Open || e.state == Closing) && e.round != round_) {
            if (e.state == Open) --open_;
            e.state = None;
            ++gone_;
        }
    }
}

void ConnectionWatch::close(int fd, Entry& e) {
    // Ends the traffic but keeps the descriptor open, so its number cannot be reused while the
    // library still holds it.
    shutdown(fd, SHUT_RDWR);
    e.state = Closing;
    --open_;
}

int ConnectionWatch::trim(Clock::time_point now, Clock::duration idle, int limit) {
    int closed = 0;
    byAge_.clear();
    for (std::size_t fd = 0; fd < entries_.size(); ++fd) {
        Entry& e = entries_[fd];
        if (e.state != Open) continue;
        if (now - e.last > idle) {
            close(static_cast<int>(fd), e);
            ++closed;
        } else if (open_ > limit) {
            // open_ only falls during this loop, so if it is still above the limit afterwards, it
            // was so throughout and byAge_ holds every connection left open.
            byAge_.push_back(static_cast<int>(fd));
        }
    }
    if (open_ > limit) {
        // For example, with 10 open, a limit of 7 and one closed as idle, 9 remain and the excess
        // is 2.
        const std::size_t excess = std::min(byAge_.size(), static_cast<std::size_t>(open_ - limit));
        auto older = [this](int a, int b) {
            return entries_[static_cast<std::size_t>(a)].last <
                   entries_[static_cast<std::size_t>(b)].last;
        };
        // Only the excess entries with the oldest times need to be in order; the rest stay
        // unsorted.
        std::partial_sort(byAge_.begin(), byAge_.begin() + static_cast<std::ptrdiff_t>(excess),
                          byAge_.end(), older);
        for (std::size_t k = 0; k < excess; ++k) {
            close(byAge_[k], entries_[static_cast<std::size_t>(byAge_[k])]);
            ++closed;
        }
    }
    return closed;
}
