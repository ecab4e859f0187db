#pragma once
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Parse/ParseGnuSLList.h"
#include "Parse/RuleList.h"

class ParseLineStream;

// The whole rule set of a program. It also keeps the storage objects and the
// texts that the declarations create, and releases them at exit.
class RuleMatrix {
  public:
    RuleMatrix();

    void AddFlagRule(const Rule& rule, char switchChar, char flag);
    void AddTagRule(const Rule& rule, char switchChar, const char* tag);
    void AddOrderedRule(const Rule& rule);
    void AddSwitch(char c);
    int IsSwitch(char c) const;

    RuleList Find(int idType, char switchChar, const char* tag) const;
    RuleList Find(int idType, char switchChar, char flag) const;
    RuleList Find(int idType, int number) const;

    void PrintArgs(std::ostream& os) const;
    void PrintArgs(ParseLineStream& ls) const;
    void PrintHelp(std::ostream& os) const;
    void PrintRuleCounts() const;

    // Forgets every rule (a program declares once; tests declare many times).
    void Clear();
    AssignData* keep(AssignData* data);
    const char* keepText(const char* text);

    char switches[128];
    int switchCount;
    int orderedCount;
    ParseGnuSLList<RuleList> list;

  private:
    template <class Match>
    RuleList findIf(Match match) const;
    template <class Match, class Make>
    void addKeyed(const Rule& rule, char switchChar, Match match, Make make);
    void printArgItems(std::ostream& os, ParseLineStream* ls) const;

    std::vector<std::unique_ptr<AssignData>> assignStore_;
    std::deque<std::string> textStore_;
};
