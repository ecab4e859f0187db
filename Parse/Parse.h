#pragma once
// Command-line parsing: a program declares its options as rules, then parses
// its command line in one call; usage and help come from the same rules.
#include <climits>
#include <ostream>

#include "Parse/AssignData.h"
#include "Parse/Rule.h"
#include "Parse/RuleList.h"
#include "Parse/RuleMatrix.h"

class Parse {
  public:
    // 0 when the whole command line was accepted, 1 otherwise. Diagnostics
    // on standard error only with verboseParse.
    static int ParseCmdLine(int argc, char** argv);
    // "usage: " line, and the help table when verboseUsage is set. After a
    // refused argument word, a line naming the option and the word comes
    // first, after a word no rule takes a line naming it (once: the refusal
    // is then forgotten).
    static void Usage(const char* programName, std::ostream& os);
    // Refuses an argument word the way a number rule refuses a bad number, for
    // checks a program makes after the parse: Usage then names the option
    // (e.g. "-c <w>"), the word and what it must be.
    static void Reject(const char* option, const char* word, const char* expected);
    // The refusal line of the last parse or Reject not yet shown by Usage;
    // empty when none.
    static const char* Rejection() { return rejection; }

    static RuleMatrix ruleMatrix;
    static int verboseParse;
    static int verboseUsage;

  private:
    static int unknown(const char* word);
    static char rejection[512];
};

// Declarations. Texts are referenced, not copied: they must outlive the parse.
void ParseRuleFlag(char flag, int* storage, int value, const char* name, char switchChar);
void ParseRuleTag(const char* tag, int* storage, int value, const char* name, char switchChar);
void ParseRuleTaggedArg(const char* tag, char** storage, const char* name, const char* argName,
                        char switchChar);
// Number rules take only a whole number (a finite decimal number) within
// [lo, hi]; any other word fails the parse, which names it.
void ParseRuleTaggedArgInt(const char* tag, int* storage, const char* name, const char* argName,
                           char switchChar, long lo = INT_MIN, long hi = INT_MAX);
void ParseRuleTaggedArgFloat(const char* tag, float* storage, const char* name, const char* argName,
                             char switchChar, double lo = -3.4e38, double hi = 3.4e38);
void ParseRuleFlag(char flag, ParseProc proc, void* callData, const char* name, char switchChar);
void ParseRuleTag(const char* tag, ParseProc proc, void* callData, const char* name,
                  char switchChar);
void ParseRuleArg(ParseProcArg proc, void* callData, const char* name, const char* argName);
void ParseRuleTaggedArg(const char* tag, ParseProcArg proc, void* callData, const char* name,
                        const char* argName, char switchChar);
void ParseRuleFlaggedArg(char flag, ParseProcArg proc, void* callData, const char* name,
                         const char* argName, char switchChar);
