#pragma once
#include <ostream>

#include "Parse/AssignData.h"

typedef void (*ParseProc)(void* callData);
typedef void (*ParseProcArg)(char* arg, void* callData);

// One action of an option: store a value or call a procedure, with or
// without an argument word. Copies share the AssignData and the texts; the
// rule matrix owns them.
class Rule {
  public:
    enum { AssignConstant = 1, AssignArg = 2, Proc = 3, ProcArg = 4 };

    Rule(int actionType, AssignData* assign, const char* name, const char* shortName);
    Rule(ParseProc proc, void* callData, const char* name, const char* shortName);
    Rule(ParseProcArg procarg, void* callData, const char* name, const char* shortName);
    Rule() : actionType(0), callData(nullptr), name(""), shortName("") { action.assign = nullptr; }

    int TakesArg() const { return actionType == AssignArg || actionType == ProcArg; }
    void Execute();
    void Execute(char* arg);
    // What the argument word must be, when `arg` is not it; null when the rule
    // takes the word (procedure and text rules take any word).
    const char* Refuse(const char* arg) const;

    void PrintArgName(std::ostream& os) const;
    void PrintName(std::ostream& os) const;
    void PrintDefaultValue(std::ostream& os) const;
    void PrintAction(std::ostream& os) const;

    // First word of name, lower-cased, at most 8 characters; a new text.
    static const char* ComputeShortName(const char* name);

    int actionType;
    union {
        AssignData* assign;
        ParseProc proc;
        ParseProcArg procarg;
    } action;
    void* callData;
    const char* name;
    const char* shortName;

  private:
    void finishNames(const char* name, const char* shortName);
};
