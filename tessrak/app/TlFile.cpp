/*
 * Reads, checks and writes a colour model of twelve numbers. scan(filename) opens the file, lets
 * scan(istream) fill the model, straight or through a second file named after FILE, and then has
 * checkModel() judge it. print(filename) goes the other way, by a temporary file and a rename.
 * File names pass through buildPath(), which puts pathname before relative ones and leaves the
 * result in one static buffer shared by all objects, so calls must not overlap between threads.
 */
#include "tessrak/app/TlFile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>

#include "Useless/iotools.h"

namespace {
// Holds the path built last. After a FILE line that is the data file's, so messages from then on
// show that one.
char fullpath[TlFile::maxWord + 1];

void showPath() { std::cerr << "\t" << fullpath << std::endl; }

// Reads one word of at most maxWord characters; a longer word is refused.
bool readWord(std::istream& is, char (&word)[TlFile::maxWord + 1]) {
    is >> std::setw(sizeof word) >> word;
    // setw stops at 511 characters, so a shorter word is known to be complete. At exactly 511 only
    // the next character tells: a space or the end of the stream means the word fitted.
    if (!is) return false;
    if (std::strlen(word) < TlFile::maxWord || is.eof()) return true;
    int next = is.peek();  // a full buffer: the word may go on
    if (next != EOF && !std::isspace(next)) {
        TlFile::alert("scan", "word too long");
        is.setstate(std::ios::failbit);
        return false;
    }
    return true;
}
}  // namespace

std::ostream& TlFile::alert(const char* fn, const char* msg) {
    std::cerr << "TlFile: ERROR: " << fn << "(): " << msg << std::endl;
    return std::cerr;
}

// Does not return: the process exits with status 1.
void TlFile::error(const char* fn, const char* msg) {
    alert(fn, msg);
    std::exit(1);
}

int TlFile::buildPath(const char* name) {
    int n;
    if (name[0] == '/' || !pathname)
        n = std::snprintf(fullpath, sizeof fullpath, "%s", name);
    else
        n = std::snprintf(fullpath, sizeof fullpath, "%s/%s", pathname, name);
    // snprintf returns the full length even when it cuts, so 511 passes and 512 is refused.
    if (n < 0 || n > maxWord) {
        alert("scan", "path too long");
        std::cerr << "\t" << std::string(fullpath, 64) << "..." << std::endl;
        return 1;
    }
    return 0;
}

// After a failed read the later numbers keep their old values, so the model may be half new;
// callers must test the stream.
void TlFile::readValues(std::istream& is) {
    for (float& v : colorMean) is >> v;
    for (float& v : colorInvCov) is >> v;
}

std::istream& TlFile::scan(std::istream& is) {
    if (!iotools::wordpeek(is, "FILE")) {
        readValues(is);
        return is;
    }
    char keyword[maxWord + 1];
    char name[maxWord + 1];
    // The first word read is FILE itself, the second the file name.
    if (!readWord(is, keyword) || !readWord(is, name)) return is;
    if (buildPath(name)) {
        is.setstate(std::ios::failbit);
        return is;
    }
    std::ifstream data(fullpath);
    if (!data) {
        alert("scan", "can't open file");
        showPath();
        error("scan", "open failed");
    }
    readValues(data);
    // The data file's failure is the caller's failure.
    if (!data) is.setstate(std::ios::failbit);
    return is;
}

int TlFile::scan(const char* filename) {
    if (buildPath(filename)) return 1;
    std::ifstream is(fullpath);
    if (!is) {
        alert("scan", "can't open file");
        showPath();
        return 1;
    }
    scan(is);
    // Tested before check(), which would otherwise judge a partly filled model.
    if (is.fail()) {
        alert("scan", "short or malformed file");
        showPath();
        return 1;
    }
    std::string why;
    if (check(why)) {
        alert("scan", ("unusable flesh model: " + why).c_str());
        showPath();
        return 1;
    }
    return 0;
}

TlFile& TlFile::setModel(const double mean[3], const double invCov[9]) {
    for (int k = 0; k < 3; ++k) colorMean[k] = static_cast<float>(mean[k]);
    for (int k = 0; k < 9; ++k) colorInvCov[k] = static_cast<float>(invCov[k]);
    return *this;
}

int TlFile::check(std::string& why) const { return checkModel(colorMean, colorInvCov, why); }

int TlFile::checkModel(const float mean[3], const float invCov[9], std::string& why) {
    static const char* const channel[3] = {"y", "u", "v"};
    for (int k = 0; k < 3; ++k)
        if (!(mean[k] >= 0 && mean[k] <= 255)) {
            why = std::string("the mean of ") + channel[k] + " (" + std::to_string(mean[k]) +
                  ") is outside the pixel range 0 to 255";
            return 1;
        }
    for (int k = 0; k < 9; ++k)
        if (!std::isfinite(invCov[k])) {
            why = "the inverse covariance has a number that is not finite";
            return 1;
        }
    // Only the symmetric part counts in the distance d' A d; it is positive
    // definite when its leading minors are all positive.
    double a[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[3 * r + c] = 0.5 * (double(invCov[3 * r + c]) + invCov[3 * c + r]);
    // The signs of all three are needed: a diagonal of -1, -1, 1 gives m2 = 1 and m3 = 1, and only
    // m1 = -1 betrays it. A diagonal of 2, 3, 4 gives 2, 6 and 24 and passes.
    const double m1 = a[0];
    const double m2 = a[0] * a[4] - a[1] * a[3];
    // det A = a00 (a11 a22 - a12 a21) - a01 (a10 a22 - a12 a20) + a02 (a10 a21 - a11 a20)
    const double m3 = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                      a[2] * (a[3] * a[7] - a[4] * a[6]);
    if (!(m1 > 0 && m2 > 0 && m3 > 0)) {
        why =
            "the inverse covariance is not positive definite (it is zero, singular or "
            "negative in some direction)";
        return 1;
    }
    return 0;
}

// Mean first, then the inverse covariance row by row, the order readValues() expects.
std::ostream& TlFile::print(std::ostream& os) {
    for (float v : colorMean) os << v << " ";
    for (float v : colorInvCov) os << v << " ";
    return os;
}

int TlFile::print(const char* filename) {
    if (buildPath(filename)) return 1;
    // Written beside the target and renamed over it: a reader finds the old
    // file or the new one, never half of one.
    std::string tmp = std::string(fullpath) + ".XXXXXX";
    // mkstemp replaces the X's inside tmp, which from here on names the real file. It lies in the
    // target's directory, as a rename cannot cross file systems.
    const int fd = ::mkstemp(&tmp[0]);
    if (fd < 0) {
        alert("print", "can't open file");
        showPath();
        return 1;
    }
    // mkstemp makes the file private; a configuration file is not.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    std::ofstream os(tmp, std::ios::trunc);
    print(os);
    // Closed before the test, since buffered text may fail to be written only now.
    os.close();
    if (os.fail()) {
        ::unlink(tmp.c_str());
        alert("print", "write failed");
        showPath();
        return 1;
    }
    if (std::rename(tmp.c_str(), fullpath) != 0) {
        ::unlink(tmp.c_str());
        alert("print", "can't replace file");
        showPath();
        return 1;
    }
    return 0;
}
