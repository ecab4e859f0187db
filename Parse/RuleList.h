#pragma once
#include <ostream>

#include "Parse/ParseGnuSLList.h"
#include "Parse/Rule.h"

// All rules sharing one key: a position, a flag or a tag. They run together,
// in declaration order, taking their argument words one after the other.
class RuleList {
  public:
    enum { Position = 0, Flag = 1, Tag = 2 };

    RuleList(char, int number);  // position list; switch character 0
    RuleList(char switchChar, char flag);
    RuleList(char switchChar, const char* tag);
    RuleList() : truth(0), switchChar(0), idType(Position), argCount(0) { id.number = 0; }

    void AddRule(const Rule& rule);

    int ExecuteRules();
    int ExecuteRules(char* arg);
    int ExecuteRules(int* index, int argc, char** argv);

    // The first rule that refuses its argument word, with that word in *word;
    // null when every word would be taken. The first form checks one word
    // handed to every argument rule, the second the words after argv[index]
    // as ExecuteRules(index, argc, argv) would hand them out.
    const Rule* Refused(const char* arg, const char** word) const;
    const Rule* Refused(int index, int argc, char** argv, const char** word) const;

    void PrintArg(std::ostream& os) const;
    void PrintHelp(std::ostream& os) const;
    int RuleCount() const { return list.length(); }

    int truth;
    char switchChar;
    int idType;
    union {
        int number;
        char flag;
        const char* tag;
    } id;
    ParseGnuSLList<Rule> list;
    int argCount;

  private:
    const Rule* firstArgRule() const;
};
