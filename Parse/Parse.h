#pragma once
// Command-line parsing: a program declares its options as rules, then parses
// its command line in one call; usage and help come from the same rules.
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
    // "usage: " line, and the help table when verboseUsage is set.
    static void Usage(const char* programName, std::ostream& os);

    static RuleMatrix ruleMatrix;
    static int verboseParse;
    static int verboseUsage;
};

// Declarations. Texts are referenced, not copied: they must outlive the parse.
void ParseRuleFlag(char flag, int* storage, int value, const char* name, char switchChar);
void ParseRuleTag(const char* tag, int* storage, int value, const char* name, char switchChar);
void ParseRuleTaggedArg(const char* tag, char** storage, const char* name, const char* argName,
                        char switchChar);
void ParseRuleTaggedArgInt(const char* tag, int* storage, const char* name, const char* argName,
                           char switchChar);
void ParseRuleTaggedArgFloat(const char* tag, float* storage, const char* name, const char* argName,
                             char switchChar);
void ParseRuleFlag(char flag, ParseProc proc, void* callData, const char* name, char switchChar);
void ParseRuleTag(const char* tag, ParseProc proc, void* callData, const char* name,
                  char switchChar);
void ParseRuleArg(ParseProcArg proc, void* callData, const char* name, const char* argName);
void ParseRuleTaggedArg(const char* tag, ParseProcArg proc, void* callData, const char* name,
                        const char* argName, char switchChar);
void ParseRuleFlaggedArg(char flag, ParseProcArg proc, void* callData, const char* name,
                         const char* argName, char switchChar);
