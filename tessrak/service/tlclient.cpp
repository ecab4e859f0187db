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
#include <vector>

#include "tessrak/service/tlPersonJson.h"

namespace {

// The defaults, ranges and exit codes quoted here are plain text; Options, parseCommandLine and
// the exit calls hold the real ones, so change both together.
const char* const kUsage =
    "usage: tlclient [options] COMMAND [ARGS] (options may also follow the command)\n"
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
    "  -H, --host HOST[:K]     server host (default localhost), and instance K;\n"
    "                          an IPv6 address as ::1 or [::1]:K\n"
    "  -I, --instance K        instance K of the service (default 0): the server\n"
    "                          started with -instance K\n"
    "  -t, --transport PROTO   udp or tcp (default udp)\n"
    "  -j, --json              print one JSON object per line\n"
    "  -C, --confidence        use version 2 of the service: each part's\n"
    "                          confidence (0 .. 1) beside its validity\n"
    "  -w, --watch             repeat the command (next, current or quickpoints);\n"
    "                          current and quickpoints print once per new frame;\n"
    "                          a server not up yet, or lost, is waited for\n"
    "  -n, --count N           with --watch: stop after N replies (default: never)\n"
    "  -i, --interval MS       with --watch: pause between calls (default 0;\n"
    "                          10 for current and quickpoints)\n"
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

// parseCommandLine looks up the whole word here, with no abbreviations. A new entry also needs a
// case in runOnce, and a decision in polls() and the --watch check.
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
    // 0 means no limit. Read only while watching, where it counts printed replies rather than
    // calls.
    long count = 0;
    // -1 stands for "not given"; parseCommandLine replaces it before anything sleeps on it.
    long intervalMs = -1;
    long timeoutSec = 5;
    Command command = Command::Current;
    const char* commandName = "";
    tlConfig config = {};
};

// Watched, these ask for the latest frame and print only when it is new.
bool polls(Command c) { return c == Command::Current || c == Command::QuickPoints; }

// fmt is used as a printf format and must hold exactly one %s. Text typed by the user belongs in
// what, never in fmt, where a stray % would be interpreted.
[[noreturn]] void usageError(const char* fmt, const char* what) {
    std::fprintf(stderr, "tlclient: ");
    std::fprintf(stderr, fmt, what);
    std::fprintf(stderr, "\nTry 'tlclient --help'.\n");
    std::exit(1);
}

// Accepts the text only when all of it is one number within lo..hi: "12ms" stops at the m and an
// empty word yields no digits, so both fail. *out is left untouched on failure.
bool parseLong(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    // strtol reports overflow through errno but never clears it, so a value left by an earlier
    // call would look like a failure here.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

long numberArg(const char* text, long lo, long hi, const char* what) {
    long v;
    // usageError does not return, so v is set whenever the next line is reached.
    if (!parseLong(text, lo, hi, &v)) usageError(what, text);
    return v;
}

// With a null flag, getopt_long returns the letter in the last column, so both spellings of an
// option reach the same case. The null row ends the table for getopt_long and for the loop in
// takesNextWord.
const option kLongOptions[] = {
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
// The leading + makes getopt_long stop at the first operand instead of reordering the words
// itself; optionsFirst has done that already. A colon marks a letter that takes a value.
// takesNextWord reads this string too, so it must agree with kLongOptions.
const char kShortOptions[] = "+H:I:t:jCwn:i:T:h";

// Looks at the form only, not the range: a negative number too large for a long still counts as an
// operand, and numberArg rejects it later with a proper message.
bool isNumber(const char* word) {
    char* end = nullptr;
    std::strtol(word, &end, 10);
    return end != word && *end == '\0';
}

// Whether the option word `word` takes the next word as its value.
bool takesNextWord(const char* word) {
    if (word[1] == '-') {
        const char* name = word + 2;
        // In --host=NAME the value is part of the word, so the next word is left alone.
        if (std::strchr(name, '=')) return false;
        const size_t n = std::strlen(name);
        const option* match = nullptr;
        int matches = 0;
        for (const option* o = kLongOptions; o->name; ++o) {
            if (std::strncmp(o->name, name, n) != 0) continue;
            // A full name settles the matter at once, even if it were also the beginning of a
            // longer one.
            if (std::strlen(o->name) == n) return o->has_arg == required_argument;
            match = o;
            ++matches;
        }
        // getopt_long accepts any unambiguous beginning of a long name, and this has to agree with
        // it. "--trans" matches transport alone and takes a value; "--co" matches both confidence
        // and count, so nothing is taken and getopt_long rejects the word.
        return matches == 1 && match->has_arg == required_argument;
    }
    // A cluster such as -jwn 5: the first letter with a value takes the rest
    // of the word, or the next word when the rest is empty.
    for (const char* c = word + 1; *c; ++c) {
        // The + 1 skips the leading + of the option string. In "-jwn", j and w have no colon, n
        // has one and ends the word, so the next word is its value; in "-n5" the value is the 5
        // and the answer is false.
        const char* letter = std::strchr(kShortOptions + 1, *c);
        if (letter && letter[1] == ':') return c[1] == '\0';
    }
    return false;
}

// Options first, then the command and its operands, each group in the order
// given: "tlclient current --json" reads as "tlclient --json current". A
// negative number (init -3 50) is an operand, and "--" ends the options.
std::vector<char*> optionsFirst(int argc, char** argv) {
    // The program name stays in front because getopt_long starts scanning at index 1.
    std::vector<char*> options{argv[0]};
    std::vector<char*> operands;
    for (int k = 1; k < argc; ++k) {
        char* w = argv[k];
        if (std::strcmp(w, "--") == 0) {
            // Later words are operands even when they begin with a dash. The marker itself is
            // dropped, as one is added below in any case.
            operands.insert(operands.end(), argv + k + 1, argv + argc);
            break;
        }
        if (w[0] != '-' || w[1] == '\0' || isNumber(w)) {
            operands.push_back(w);
            continue;
        }
        options.push_back(w);
        // A value has to travel with its option. For "next -w -n 5" the result is "-w -n 5 --
        // next"; if the 5 stayed behind it would join the operands and next would be refused for
        // having an argument.
        if (takesNextWord(w) && k + 1 < argc) options.push_back(argv[++k]);
    }
    // Static, because the returned vector still points to it after this function ends. The marker
    // keeps getopt_long from taking an operand such as a leading -3 for an option.
    static char endOfOptions[] = "--";
    options.push_back(endOfOptions);
    options.insert(options.end(), operands.begin(), operands.end());
    return options;
}

// Bad input ends the program here with status 1, so the caller gets Options only with a known
// command, the right number of operands and an interval that is not negative.
Options parseCommandLine(int argc0, char** argv0) {
    std::vector<char*> words = optionsFirst(argc0, argv0);
    const int argc = static_cast<int>(words.size());
    char** argv = words.data();
    const option* longOptions = kLongOptions;
    Options o;
    int c;
    // Silences getopt_long's own messages; the default case below reports the error in this
    // program's form.
    opterr = 0;
    while ((c = getopt_long(argc, argv, kShortOptions, longOptions, nullptr)) != -1) {
        switch (c) {
            case 'H': {
                std::string why;
                // Sets the instance along with the host. -H and -I are applied in the order given,
                // so "-H cam:3 -I 2" ends with instance 2.
                if (tlParseAddress(optarg, o.host, o.instance, why)) usageError("%s", why.c_str());
                break;
            }
            case 'I':
                // The 255 in the message is written by hand and must follow TRALVIK_MAX_INSTANCE.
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
                // Takes effect as soon as it is met: mistakes later on the line go unreported,
                // while an invalid value before it has already ended the program.
                std::fputs(kUsage, stdout);
                std::exit(0);
            default:
                usageError("unknown or incomplete option '%s'", argv[optind - 1]);
        }
    }
    // optind now stands just past the -- marker, on the first operand, which is the command.
    if (optind >= argc) usageError("%s", "no command given");
    // The vector of words dies with this function, but its elements point to the strings of main's
    // argv, so the name stays valid.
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
        // The range is checked while the value is still a long, so the cast to 32 bits cannot
        // change it.
        o.config.mode = static_cast<int32_t>(numberArg(argv[optind], INT32_MIN, INT32_MAX, what));
        o.config.lightThresh =
            static_cast<int32_t>(numberArg(argv[optind + 1], INT32_MIN, INT32_MAX, what));
    }
    // Checked only now because it needs the command, which is read after the options.
    if (o.watch && o.command != Command::Next && o.command != Command::Current &&
        o.command != Command::QuickPoints)
        usageError("--watch repeats next, current or quickpoints, not '%s'", o.commandName);
    // An explicit "-i 0" stays 0, since only the unset -1 is replaced. "current -w" gets 10 ms
    // because its replies can repeat the latest frame at once; "next -w" needs no pause, as the
    // server holds the result call back until the frame is there.
    if (o.intervalMs < 0) o.intervalMs = o.watch && polls(o.command) ? 10 : 0;
    return o;
}

// Numbers as JSON allows them: non-finite values become null.
void printJsonFloat(float f) {
    if (std::isfinite(f))
        std::printf("%.9g", static_cast<double>(f));
    else
        std::printf("null");
}

// Meant for reading: %g keeps six significant digits, so unlike the JSON form these values may not
// give the floats back exactly.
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
        // The formatter supplies the newline and its return value leaves out the terminator, so
        // exactly the line is written.
        std::fwrite(line, 1, tlPersonJson::format(line, sizeof line, p, call, c), stdout);
        return;
    }
    // Microseconds are padded to six digits: 5 s and 42 us print as 5.000042, where an unpadded
    // 5.42 would read as a different time.
    std::printf("frame %d time %d.%06d person %d", p.frameNumber, p.timestampSec, p.timestampUsec,
                p.personExists);
    printPoint("leftHand", p.leftHand, c ? &c->leftHand : nullptr);
    printPoint("rightHand", p.rightHand, c ? &c->rightHand : nullptr);
    printPoint("head", p.head, c ? &c->head : nullptr);
    std::printf("\n");
}

// The array holds six pairs, pair i at pts[2i] and pts[2i + 1], so the fourth point is pts[6],
// pts[7]. The text form shows the pairs; the JSON form keeps the flat list of twelve.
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
    // A copy of the error text, made before reconnect() destroys the handle it was read from.
    std::string reason;
};

// Why no handle could be made, in words a person can act on.
std::string whyNoService(const std::string& where) {
    // rpc_createerr is the RPC library's record of the latest failed creation, so call this
    // straight after connect() fails and before another attempt.
    switch (rpc_createerr.cf_stat) {
        case RPC_PROGNOTREGISTERED:
        case RPC_PROGVERSMISMATCH:
        case RPC_PROGUNAVAIL:
            return "no tracking service registered on " + where;
        case RPC_UNKNOWNHOST:
            return "unknown host " + where;
        case RPC_UNKNOWNPROTO:
            return std::string("cannot reach ") + where + " (" +
                   clnt_sperrno(rpc_createerr.cf_stat) + ")";
        default:
            // Refused, unreachable or silent: nothing answers for rpcbind.
            return "no rpcbind on " + where;
    }
}

// Owns the client handle. Once the constructor or reconnect() has returned, clnt is non-null: a
// single run exits with status 2 if there is no service, and a watcher blocks until there is one.
// That is why runOnce uses the handle without testing it.
class Session {
  public:
    explicit Session(const Options& o) : o(o) {
        clnt = connect();
        if (clnt) return;
        if (!o.watch) {
            std::fprintf(stderr, "tlclient: %s\n", whyNoService(where()).c_str());
            std::exit(2);
        }
        // A watcher started before its server: say so once and wait.
        std::fprintf(stderr, "tlclient: %s; waiting for it\n", whyNoService(where()).c_str());
        waitForService();
        std::fprintf(stderr, "tlclient: connected to %s over %s\n", where().c_str(),
                     o.transport.c_str());
    }
    ~Session() {
        if (clnt) clnt_destroy(clnt);
    }
    // A copy would leave two owners destroying the same handle.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reports a failed call (null reply) and ends the program; while
    // watching, throws CallFailed instead.
    template <typename T>
    T* check(T* reply, const char* procedure) {
        if (!reply) {
            rpc_err err;
            // The error is kept in the handle, so it must be read before another call is made on
            // it.
            clnt_geterr(clnt, &err);
            if (o.watch)
                throw CallFailed{std::string(procedure) + ": " + clnt_sperrno(err.re_status)};
            std::fprintf(stderr, "tlclient: %s on %s over %s failed (%s)\n", procedure,
                         where().c_str(), o.transport.c_str(), clnt_sperrno(err.re_status));
            std::exit(3);
        }
        // Still the stub's own static object: use or copy it before calling that stub again.
        return reply;
    }

    // After a failed call: finds the service again.
    void reconnect(const std::string& reason) {
        std::fprintf(stderr, "tlclient: lost the service on %s over %s (%s); reconnecting\n",
                     where().c_str(), o.transport.c_str(), reason.c_str());
        // A restarted server registers on whatever ports were free, so the old handle may point to
        // a dead one. A new handle is made from a fresh lookup instead of retrying the old.
        clnt_destroy(clnt);
        clnt = nullptr;
        waitForService();
        std::fprintf(stderr, "tlclient: reconnected to %s over %s\n", where().c_str(),
                     o.transport.c_str());
    }

    // Replaced by reconnect(), so no caller may keep a copy across a failed call.
    CLIENT* clnt;

  private:
    // Asks rpcbind for the service, pausing between tries (0.1 s, doubling
    // to 1 s), until it answers.
    void waitForService() {
        // There is no limit on the tries. The pauses run 100, 200, 400, 800 and then 1000 ms each
        // time.
        int pauseMs = 100;
        while (!(clnt = connect())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            pauseMs = std::min(pauseMs * 2, 1000);
        }
    }
    CLIENT* connect() const {
        // The stubs' own time-out is 25 s; a person at a terminal wants less.
        timeval timeout = {o.timeoutSec, 0};
        // The handle is tied to one version, so o.confidence must select the matching person stubs
        // in runOnce as well.
        return tlCreateClient(o.host, o.instance, o.transport.c_str(), timeout,
                              o.confidence ? TRALVIKVERS2 : TRALVIKVERS);
    }
    std::string where() const {
        // A colon in the host means an IPv6 address. Brackets keep it apart from the instance:
        // host "::1" with instance 2 gives "[::1]:2", and instance 0 is left out.
        const std::string host =
            o.host.find(':') == std::string::npos ? o.host : "[" + o.host + "]";
        return o.instance ? host + ":" + std::to_string(o.instance) : host;
    }

    // A reference, so the Options must outlive the session; main declares them in that order.
    const Options& o;
};

// Runs the command once and prints its reply; returns the frame number of a
// person reply (or -1) so that watching `current` can skip repeats.
long runOnce(const Options& o, Session& s, long lastFrame) {
    CLIENT* c = s.clnt;
    switch (o.command) {
        case Command::Quit:
            // check() does not return after a failed call, so the reply can be dereferenced at
            // once here and below.
            printInt("quit", *s.check(tlquit_1(nullptr, c), "tlquit_1"), o.json);
            break;
        case Command::Init: {
            // The stub takes a pointer to non-const, and o is const, hence the copy.
            tlConfig config = o.config;
            printInt("init", *s.check(tlinit_1(&config, c), "tlinit_1"), o.json);
            break;
        }
        case Command::Frame:
            printInt("frame", *s.check(tlframe_1(nullptr, c), "tlframe_1"), o.json);
            break;
        case Command::Next:
            // Asks for the frame and falls through to fetch it; the integer reply is not printed.
            // When watching, a failure in either call abandons the pair, and the next round starts
            // again with a new request.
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
                // Returning lastFrame unchanged is how main learns that nothing was printed. A
                // single run prints whatever frame it gets.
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
        case Command::QuickPoints: {
            // Watching, the points are fetched once per new frame, which the
            // latest result's frame number tells.
            long frame = -1;
            if (o.watch) {
                // Only the frame number is needed, and it is the first field of the person reply
                // in both versions, so this stub also serves with -C. Asking first means a
                // repeated frame costs one call instead of two.
                frame = s.check(tlget_current_1(nullptr, c), "tlget_current_1")->frameNumber;
                if (frame == lastFrame) return lastFrame;
            }
            printQuickPoints(*s.check(tlgetquickpoints_1(nullptr, c), "tlgetquickpoints_1"),
                             o.json);
            return frame;
        }
    }
    // Reached by the commands that return no frame; they cannot be watched, so main does not use
    // the value.
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (tlclient ... | head) ends the output quietly;
    // a server that hangs up is reported as a failed call.
    std::signal(SIGPIPE, SIG_IGN);
    Options o = parseCommandLine(argc, argv);
    // Made after parsing, so a bad command line is reported without touching the network.
    Session session(o);

    if (!o.watch) {
        runOnce(o, session, LONG_MIN);
        // Output is buffered, so a failed write may show only at this flush; it gives status 3.
        return std::fflush(stdout) == 0 ? 0 : 3;
    }
    long printed = 0;
    // Where long has 64 bits no 32-bit frame number equals this, so the first reply counts as new.
    long lastFrame = LONG_MIN;
    while (o.count == 0 || printed < o.count) {
        long frame;
        try {
            frame = runOnce(o, session, lastFrame);
        } catch (const CallFailed& failure) {
            // A server restart: find it again and go on watching.
            session.reconnect(failure.reason);
            // The failed round is not counted, and printed and lastFrame carry over, so -n spans
            // server restarts and a frame number already shown last is still skipped.
            continue;
        }
        // Compared before lastFrame is updated. With "current -w -n 2" and replies 7, 7, 8,
        // printed goes 1, 1, 2 and the loop ends after the third call. For next, each reply counts
        // whatever its number.
        if (!polls(o.command) || frame != lastFrame) ++printed;
        lastFrame = frame;
        // Flushed each round so that a reader on a pipe gets every line at once. With SIGPIPE
        // ignored, a failure here is how a departed reader is noticed, and it ends the watch with
        // status 0.
        if (std::fflush(stdout) != 0) return 0;
        if (o.intervalMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs));
    }
    return 0;
}
