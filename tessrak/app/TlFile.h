#pragma once
#include <istream>
#include <ostream>

// The colour statistics (configuration) file: the flesh colour mean and its
// inverse covariance. Text, twelve numbers (3 mean, then 9 row-major), or the
// word FILE and the name of a file holding the twelve numbers.
class TlFile {
  public:
    std::istream& scan(std::istream& is);
    // 0 on success; 1 when the file cannot be opened, is short or malformed,
    // or its path is too long; the reason goes to standard error.
    int scan(const char* filename);
    std::ostream& print(std::ostream& os);
    // 0 on success; 1 when the file cannot be written.
    int print(const char* filename);

    static std::ostream& alert(const char* fn, const char* msg);
    [[noreturn]] static void error(const char* fn, const char* msg);

    // Longest word or full path accepted, without the terminator.
    static constexpr int maxWord = 511;

    char* pathname = nullptr;  // not owned
    float colorMean[3] = {0, 0, 0};
    float colorInvCov[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

  private:
    // Builds the full path of name into the file-wide buffer; 1 when too long.
    int buildPath(const char* name);
    void readValues(std::istream& is);
};
