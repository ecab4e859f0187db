// tlclient: calls the tracking service of a running tralvik server from the
// command line, once or repeatedly, and prints the replies as text or as JSON
// Lines.
#include "tessrak/service/tlClient.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tessrak/service/tlPersonJson.h"

namespace {

const char* const kUsage =
    "usage: tlclient [options] COMMAND [ARGS]\n"
    "Calls the tracking service of a tralvik server.\n"
    "\n"
    "Commands:\n"
    "  quit               tlquit_1: the server replies 1 and keeps serving\n"
    "  init MODE LIGHT    tlinit_1: send a configuration (two integers)\n"
    "  frame              tlframe_1: ask for the next frame's result\n"
    "  result             tlget_frame_result_1: fetch the requested frame's result\n"
    "  next               frame, then result: the result of the next frame\n"
    "  current            tlget_current_1: continuous results on, fetch the latest\n"
    "  forceinit          tlforceinit_1: ask the tracker to re-initialise\n"
    "  quickpoints        tlgetquickpoints_1: fetch the six quick points\n"
    "\n"
    "Options:\n"
    "  -H, --host HOST[:K]     server host (default localhost), and instance K\n"
    "  -I, --instance K        instance K of the service (default 0): the server\n"
    "                          started with -instance K\n"
    "  -t, --transport PROTO   udp or tcp (default udp)\n"
    "  -j, --json              print one JSON object per line\n"
    "  -C, --confidence        use version 2 of the service: each part's\n"
    "                          confidence (0 .. 1) beside its validity\n"
    "  -w, --watch             repeat the command (next, current or quickpoints);\n"
    "                          current prints each new frame once; a lost server\n"
    "                          is looked up again until it is back\n"
    "  -n, --count N           with --watch: stop after N replies (default: never)\n"
    "  -i, --interval MS       with --watch: pause between calls (default 0;\n"
    "                          10 for current)\n"
    "  -T, --timeout SEC       give up on a call after SEC seconds (default 5)\n"
    "  -h, --help              show this help\n"
    "\n"
    "Exit status: 0 success, 1 bad command line, 2 no service reachable,\n"
    "3 a call failed.\n";

enum class Command { Quit, Init, Frame, Result, Next, Current, ForceInit, QuickPoints };

struct CommandName {
    const char* name;
    Command command;
};

const CommandName kCommands[] = {
    {"quit", Command::Quit},           {"init", Command::Init},
    {"frame", Command::Frame},         {"result", Command::Result},
    {"next", Command::Next},           {"current", Command::Current},
    {"forceinit", Command::ForceInit}, {"quickpoints", Command::QuickPoints},
};

struct Options {
    std::string host = "localhost";
    int instance = 0;
    std::string transport = "udp";
    bool json = false;
    bool confidence = false;
    bool watch = false;
    long count = 0;
    long intervalMs = -1;
    long timeoutSec = 5;
    Command command = Command::Current;
    const char* commandName = "";
    tlConfig config = {};
};

[[noreturn]] void usageError(const char* fmt, const char* what) {
    std::fprintf(stderr, "tlclient: ");
    std::fprintf(stderr, fmt, what);
    std::fprintf(stderr, "\nTry 'tlclient --help'.\n");
    std::exit(1);
}

bool parseLong(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

long numberArg(const char* text, long lo, long hi, const char* what) {
    long v;
    if (!parseLong(text, lo, hi, &v)) usageError(what, text);
    return v;
}

Options parseCommandLine(int argc, char** argv) {
    static const option longOptions[] = {
        {"host", required_argument, nullptr, 'H'},
        {"instance", required_argument, nullptr, 'I'},
        {"transport", required_argument, nullptr, 't'},
        {"json", no_argument, nullptr, 'j'},
        {"confidence", no_argument, nullptr, 'C'},
        {"watch", no_argument, nullptr, 'w'},
        {"count", required_argument, nullptr, 'n'},
        {"interval", required_argument, nullptr, 'i'},
        {"timeout", required_argument, nullptr, 'T'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    int c;
    opterr = 0;
    while ((c = getopt_long(argc, argv, "+H:I:t:jCwn:i:T:h", longOptions, nullptr)) != -1) {
        switch (c) {
            case 'H': {
                std::string why;
                if (tlParseAddress(optarg, o.host, o.instance, why)) usageError("%s", why.c_str());
                break;
            }
            case 'I':
                o.instance = static_cast<int>(numberArg(optarg, 0, TRALVIK_MAX_INSTANCE,
                                                        "instance must be 0..255, not '%s'"));
                break;
            case 't':
                o.transport = optarg;
                if (o.transport != "udp" && o.transport != "tcp")
                    usageError("transport must be udp or tcp, not '%s'", optarg);
                break;
            case 'j':
                o.json = true;
                break;
            case 'C':
                o.confidence = true;
                break;
            case 'w':
                o.watch = true;
                break;
            case 'n':
                o.count =
                    numberArg(optarg, 0, LONG_MAX, "count must be a whole number >= 0, not '%s'");
                break;
            case 'i':
                o.intervalMs =
                    numberArg(optarg, 0, 3600000, "interval must be 0..3600000 ms, not '%s'");
                break;
            case 'T':
                o.timeoutSec = numberArg(optarg, 1, 3600, "timeout must be 1..3600 s, not '%s'");
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                std::exit(0);
            default:
                usageError("unknown or incomplete option '%s'", argv[optind - 1]);
        }
    }
    if (optind >= argc) usageError("%s", "no command given");
    o.commandName = argv[optind++];
    bool known = false;
    for (const CommandName& k : kCommands)
        if (std::strcmp(k.name, o.commandName) == 0) {
            o.command = k.command;
            known = true;
        }
    if (!known) usageError("unknown command '%s'", o.commandName);

    int wanted = o.command == Command::Init ? 2 : 0;
    if (argc - optind != wanted)
        usageError(wanted ? "'%s' takes two integers: MODE LIGHT" : "'%s' takes no arguments",
                   o.commandName);
    if (o.command == Command::Init) {
        const char* what = "MODE and LIGHT must be 32-bit integers, not '%s'";
        o.config.mode = static_cast<int32_t>(numberArg(argv[optind], INT32_MIN, INT32_MAX, what));
        o.config.lightThresh =
            static_cast<int32_t>(numberArg(argv[optind + 1], INT32_MIN, INT32_MAX, what));
    }
    if (o.watch && o.command != Command::Next && o.command != Command::Current &&
        o.command != Command::QuickPoints)
        usageError("--watch repeats next, current or quickpoints, not '%s'", o.commandName);
    if (o.intervalMs < 0) o.intervalMs = o.watch && o.command == Command::Current ? 10 : 0;
    return o;
}

// Numbers as JSON allows them: non-finite values become null.
void printJsonFloat(float f) {
    if (std::isfinite(f))
        std::printf("%.9g", static_cast<double>(f));
    else
        std::printf("null");
}

void printPoint(const char* name, const tlImagePoint& p, const float* confidence) {
    std::printf(" | %s %d", name, p.valid);
    if (confidence) std::printf(" confidence %g", static_cast<double>(*confidence));
    std::printf(" u %g v %g suu %g svv %g suv %g", static_cast<double>(p.u),
                static_cast<double>(p.v), static_cast<double>(p.suu), static_cast<double>(p.svv),
                static_cast<double>(p.suv));
}

// A person reply; `c` is its confidence when version 2 sent one.
void printPerson(const char* call, const tlPerson& p, bool json, const tlConfidence* c = nullptr) {
    if (json) {
        char line[tlPersonJson::lineCapacity];
        std::fwrite(line, 1, tlPersonJson::format(line, sizeof line, p, call, c), stdout);
        return;
    }
    std::printf("frame %d time %d.%06d person %d", p.frameNumber, p.timestampSec, p.timestampUsec,
                p.personExists);
    printPoint("leftHand", p.leftHand, c ? &c->leftHand : nullptr);
    printPoint("rightHand", p.rightHand, c ? &c->rightHand : nullptr);
    printPoint("head", p.head, c ? &c->head : nullptr);
    std::printf("\n");
}

void printQuickPoints(const tlQuickPoints& q, bool json) {
    if (json) {
        std::printf("{\"call\":\"quickpoints\",\"pts\":[");
        for (int i = 0; i < 12; ++i) {
            if (i) std::printf(",");
            printJsonFloat(q.pts[i]);
        }
        std::printf("]}\n");
    } else {
        std::printf("quickpoints");
        for (int i = 0; i < 6; ++i)
            std::printf(" (%g, %g)", static_cast<double>(q.pts[2 * i]),
                        static_cast<double>(q.pts[2 * i + 1]));
        std::printf("\n");
    }
}

void printInt(const char* call, int value, bool json) {
    if (json)
        std::printf("{\"call\":\"%s\",\"result\":%d}\n", call, value);
    else
        std::printf("%s %d\n", call, value);
}

// A call that failed while watching: the watch loop reconnects.
struct CallFailed {
    std::string reason;
};

class Session {
  public:
    explicit Session(const Options& o) : o(o) {
        clnt = connect();
        if (!clnt) {
            std::fprintf(stderr, "tlclient: no tracking service reachable on %s over %s (%s)\n",
                         where().c_str(), o.transport.c_str(), clnt_sperrno(rpc_createerr.cf_stat));
            std::exit(2);
        }
    }
    ~Session() {
        if (clnt) clnt_destroy(clnt);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reports a failed call (null reply) and ends the program; while
    // watching, throws CallFailed instead.
    template <typename T>
    T* check(T* reply, const char* procedure) {
        if (!reply) {
            rpc_err err;
            clnt_geterr(clnt, &err);
            if (o.watch)
                throw CallFailed{std::string(procedure) + ": " + clnt_sperrno(err.re_status)};
            std::fprintf(stderr, "tlclient: %s on %s over %s failed (%s)\n", procedure,
                         o.host.c_str(), o.transport.c_str(), clnt_sperrno(err.re_status));
            std::exit(3);
        }
        return reply;
    }

    // After a failed call: asks rpcbind for the service again, pausing
    // between tries (0.1 s, doubling to 1 s) until it answers.
    void reconnect(const std::string& reason) {
        std::fprintf(stderr, "tlclient: lost the service on %s over %s (%s); reconnecting\n",
                     where().c_str(), o.transport.c_str(), reason.c_str());
        clnt_destroy(clnt);
        clnt = nullptr;
        int pauseMs = 100;
        while (!(clnt = connect())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            pauseMs = std::min(pauseMs * 2, 1000);
        }
        std::fprintf(stderr, "tlclient: reconnected to %s over %s\n", where().c_str(),
                     o.transport.c_str());
    }

    CLIENT* clnt;

  private:
    CLIENT* connect() const {
        // The stubs' own time-out is 25 s; a person at a terminal wants less.
        timeval timeout = {o.timeoutSec, 0};
        return tlCreateClient(o.host, o.instance, o.transport.c_str(), timeout,
                              o.confidence ? TRALVIKVERS2 : TRALVIKVERS);
    }
    std::string where() const {
        return o.instance ? o.host + ":" + std::to_string(o.instance) : o.host;
    }

    const Options& o;
};

// Runs the command once and prints its reply; returns the frame number of a
// person reply (or -1) so that watching `current` can skip repeats.
long runOnce(const Options& o, Session& s, long lastFrame) {
    CLIENT* c = s.clnt;
    switch (o.command) {
        case Command::Quit:
            printInt("quit", *s.check(tlquit_1(nullptr, c), "tlquit_1"), o.json);
            break;
        case Command::Init: {
            tlConfig config = o.config;
            printInt("init", *s.check(tlinit_1(&config, c), "tlinit_1"), o.json);
            break;
        }
        case Command::Frame:
            printInt("frame", *s.check(tlframe_1(nullptr, c), "tlframe_1"), o.json);
            break;
        case Command::Next:
            s.check(tlframe_1(nullptr, c), "tlframe_1");
            [[fallthrough]];
        case Command::Result: {
            const char* call = o.command == Command::Next ? "next" : "result";
            if (o.confidence) {
                tlPersonV2 p = *s.check(tlget_frame_result_2(nullptr, c), "tlget_frame_result_2");
                printPerson(call, p.person, o.json, &p.confidence);
                return p.person.frameNumber;
            }
            tlPerson p = *s.check(tlget_frame_result_1(nullptr, c), "tlget_frame_result_1");
            printPerson(call, p, o.json);
            return p.frameNumber;
        }
        case Command::Current: {
            if (o.confidence) {
                tlPersonV2 p = *s.check(tlget_current_2(nullptr, c), "tlget_current_2");
                if (o.watch && p.person.frameNumber == lastFrame) return lastFrame;
                printPerson("current", p.person, o.json, &p.confidence);
                return p.person.frameNumber;
            }
            tlPerson p = *s.check(tlget_current_1(nullptr, c), "tlget_current_1");
            if (o.watch && p.frameNumber == lastFrame) return lastFrame;
            printPerson("current", p, o.json);
            return p.frameNumber;
        }
        case Command::ForceInit:
            s.check(tlforceinit_1(nullptr, c), "tlforceinit_1");
            if (o.json)
                std::printf("{\"call\":\"forceinit\",\"result\":null}\n");
            else
                std::printf("forceinit done\n");
            break;
        case Command::QuickPoints:
            printQuickPoints(*s.check(tlgetquickpoints_1(nullptr, c), "tlgetquickpoints_1"),
                             o.json);
            break;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (tlclient ... | head) ends the output quietly;
    // a server that hangs up is reported as a failed call.
    std::signal(SIGPIPE, SIG_IGN);
    Options o = parseCommandLine(argc, argv);
    Session session(o);

    if (!o.watch) {
        runOnce(o, session, LONG_MIN);
        return std::fflush(stdout) == 0 ? 0 : 3;
    }
    long printed = 0;
    long lastFrame = LONG_MIN;
    while (o.count == 0 || printed < o.count) {
        long frame;
        try {
            frame = runOnce(o, session, lastFrame);
        } catch (const CallFailed& failure) {
            // A server restart: find it again and go on watching.
            session.reconnect(failure.reason);
            continue;
        }
        if (o.command != Command::Current || frame != lastFrame) ++printed;
        lastFrame = frame;
        if (std::fflush(stdout) != 0) return 0;
        if (o.intervalMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs));
    }
    return 0;
}
