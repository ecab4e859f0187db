/*
 * Stores every declared rule, grouped into lists by key, and generates the usage and help texts
 * from them. Flag and tag rules with an equal key share a list, while each ordered rule opens a
 * new position. Adding flags or tags also records their switch characters, which the parser uses
 * to tell options from positions. The matrix also keeps the assigned data and computed texts that
 * rules refer to by bare pointer.
 */
#include "Parse/RuleMatrix.h"

#include <cstring>
#include <iostream>

#include "Parse/ParseLineStream.h"

RuleMatrix::RuleMatrix() : switchCount(0), orderedCount(0) {
    std::memset(switches, 0, sizeof switches);
}

// The result is a copy, so adding rules to it does not change the matrix. A default list, with
// truth 0, means no match.
template <class Match>
RuleList RuleMatrix::findIf(Match match) const {
    for (auto p = list.first(); p; list.next(p))
        if (match(list(p))) return list(p);
    return RuleList();
}

// idType is compared before the tag because id is a union and its tag pointer is valid only in tag
// lists. The match is exact: "si" does not find "size".
RuleList RuleMatrix::Find(int idType, char switchChar, const char* tag) const {
    return findIf([&](const RuleList& l) {
        return l.idType == idType && l.idType == RuleList::Tag && l.switchChar == switchChar &&
               std::strcmp(l.id.tag, tag) == 0;
    });
}

RuleList RuleMatrix::Find(int idType, char switchChar, char flag) const {
    return findIf([&](const RuleList& l) {
        return l.idType == idType && l.idType == RuleList::Flag && l.switchChar == switchChar &&
               l.id.flag == flag;
    });
}

// Numbers start at 0, in the order of declaration.
RuleList RuleMatrix::Find(int idType, int number) const {
    return findIf([&](const RuleList& l) {
        return l.idType == idType && l.idType == RuleList::Position && l.id.number == number;
    });
}

// Adds the rule to the first list with its key, or to a new list at the end.
template <class Match, class Make>
void RuleMatrix::addKeyed(const Rule& rule, char switchChar, Match match, Make make) {
    // Declaring the tag "size" twice with an integer argument gives one list with two rules, so
    // "-size 3 4" feeds the first 3 and the second 4.
    for (auto p = list.first(); p; list.next(p)) {
        if (match(list(p))) {
            list(p).AddRule(rule);
            AddSwitch(switchChar);
            return;
        }
    }
    // The rule is added before the append because the matrix stores a copy of l.
    RuleList l = make();
    l.AddRule(rule);
    list.append(l);
    AddSwitch(switchChar);
}

void RuleMatrix::AddFlagRule(const Rule& rule, char switchChar, char flag) {
    addKeyed(
        rule, switchChar,
        [&](const RuleList& l) {
            return l.idType == RuleList::Flag && l.switchChar == switchChar && l.id.flag == flag;
        },
        [&] { return RuleList(switchChar, flag); });
}

// Tags are compared by text, so equal tags held at different addresses still share a list.
void RuleMatrix::AddTagRule(const Rule& rule, char switchChar, const char* tag) {
    addKeyed(
        rule, switchChar,
        [&](const RuleList& l) {
            return l.idType == RuleList::Tag && l.switchChar == switchChar &&
                   std::strcmp(l.id.tag, tag) == 0;
        },
        [&] { return RuleList(switchChar, tag); });
}

// No search for an existing key is made and no switch character is recorded, since positions have
// none.
void RuleMatrix::AddOrderedRule(const Rule& rule) {
    RuleList l(0, orderedCount);
    ++orderedCount;
    l.AddRule(rule);
    list.append(l);
}

// Each character is held once; a duplicate would make the usage and help loops print its flags
// twice.
void RuleMatrix::AddSwitch(char c) {
    if (IsSwitch(c)) return;
    switches[switchCount++] = c;
}

int RuleMatrix::IsSwitch(char c) const {
    for (int i = 0; i < switchCount; ++i)
        if (switches[i] == c) return 1;
    return 0;
}

// The usage items. On a plain stream each item ends with a blank; a line
// stream instead gets Enter() after each item (the flag group keeps its blank).
void RuleMatrix::printArgItems(std::ostream& os, ParseLineStream* ls) const {
    auto endItem = [&] {
        if (ls)
            ls->Enter();
        else
            os << " ";
    };
    for (auto p = list.first(); p; list.next(p)) {
        if (list(p).idType != RuleList::Position) continue;
        list(p).PrintArg(os);
        endItem();
    }
    // Simple flags are gathered per switch character: a and b under '-' give "[-{ab}]". A switch
    // with only tags still prints an empty group.
    for (int i = 0; i < switchCount; ++i) {
        os << "[" << switches[i] << "{";
        for (auto p = list.first(); p; list.next(p)) {
            const RuleList& l = list(p);
            if (l.idType == RuleList::Flag && l.switchChar == switches[i] && l.argCount == 0)
                os << l.id.flag;
        }
        os << "}] ";
        if (ls) ls->Enter();
    }
    // Tags and flags with an argument cannot join a group, so each forms its own item, in
    // declaration order.
    for (auto p = list.first(); p; list.next(p)) {
        const RuleList& l = list(p);
        if (l.idType == RuleList::Tag || (l.idType == RuleList::Flag && l.argCount > 0)) {
            l.PrintArg(os);
            endItem();
        }
    }
}

void RuleMatrix::PrintArgs(std::ostream& os) const { printArgItems(os, nullptr); }

// The same object is passed twice: as the stream to write to, and as the one told where each item
// ends.
void RuleMatrix::PrintArgs(ParseLineStream& ls) const { printArgItems(ls, &ls); }

void RuleMatrix::PrintHelp(std::ostream& os) const {
    os << "Required Arguments:" << std::endl << std::endl;
    for (auto p = list.first(); p; list.next(p)) {
        if (list(p).idType != RuleList::Position) continue;
        os << "\t";
        list(p).PrintHelp(os);
        os << std::endl;
    }
    os << std::endl << "Optional Arguments:" << std::endl << std::endl;
    // Follows the order of the usage line: simple flags by switch character first, then tags and
    // flags with arguments.
    for (int i = 0; i < switchCount; ++i) {
        for (auto p = list.first(); p; list.next(p)) {
            const RuleList& l = list(p);
            if (l.idType == RuleList::Flag && l.switchChar == switches[i] && l.argCount == 0) {
                os << "\t";
                l.PrintHelp(os);
                os << std::endl;
            }
        }
    }
    for (auto p = list.first(); p; list.next(p)) {
        const RuleList& l = list(p);
        if (l.idType == RuleList::Tag || (l.idType == RuleList::Flag && l.argCount > 0)) {
            os << "\t";
            l.PrintHelp(os);
            os << std::endl;
        }
    }
}

void RuleMatrix::PrintRuleCounts() const {
    for (auto p = list.first(); p; list.next(p))
        std::cerr << "RuleList " << static_cast<const void*>(&list(p)) << " has "
                  << list(p).RuleCount() << "rules" << std::endl;
}

// Resets everything to the state after construction. Rule copies taken earlier must not be used
// afterwards, because the data and computed names they point to go with the stores.
void RuleMatrix::Clear() {
    list.clear();
    std::memset(switches, 0, sizeof switches);
    switchCount = 0;
    orderedCount = 0;
    assignStore_.clear();
    textStore_.clear();
}

// The matrix becomes the owner, so the same pointer must not be passed twice or deleted by the
// caller.
AssignData* RuleMatrix::keep(AssignData* data) {
    assignStore_.emplace_back(data);
    return data;
}

// Rules hold on to the returned pointer, so the store has to leave its strings in place while it
// grows.
const char* RuleMatrix::keepText(const char* text) {
    textStore_.emplace_back(text);
    return textStore_.back().c_str();
}
