#pragma once
#include <istream>
#include <ostream>
#include <string>

// The colour statistics (configuration) file: the flesh colour mean and its
// inverse covariance. Text, twelve numbers (3 mean, then 9 row-major), or the
// word FILE and the name of a file holding the twelve numbers.
class TlFile {
  public:
    std::istream& scan(std::istream& is);
    // 0 on success; 1 when the file cannot be opened, is short or malformed,
    // its path is too long, or its model is unusable (check); the reason
    // goes to standard error.
    int scan(const char* filename);
    // 0 when the model can find skin; 1 with the reason in `why` when its
    // mean lies outside the pixel range (0 to 255 in each of y, u, v) or its
    // inverse covariance is not positive definite (zero, singular or
    // negative in some direction: it would take every pixel or none).
    int check(std::string& why) const;
    // Takes a model fitted in double precision (FleshFit), as the file holds it.
    TlFile& setModel(const double mean[3], const double invCov[9]);
    static int checkModel(const float mean[3], const float invCov[9], std::string& why);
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
