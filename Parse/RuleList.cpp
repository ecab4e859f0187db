/*
 * Groups the rules of one key and runs them in the order they were added. The three ExecuteRules
 * forms serve keys with no word, with one word shared by all rules, and with one word per argument
 * rule. The Refused forms follow the same distribution without running anything, so a caller can
 * check first. All of them depend on argCount, which AddRule keeps in step with the list.
 */
#include "Parse/RuleList.h"

// The char parameter is ignored. truth is 1 for every keyed list and 0 only for the default one,
// which stands for "not found".
RuleList::RuleList(char, int number) : truth(1), switchChar(0), idType(Position), argCount(0) {
    id.number = number;
}

RuleList::RuleList(char switchChar, char flag)
    : truth(1), switchChar(switchChar), idType(Flag), argCount(0) {
    id.flag = flag;
}

RuleList::RuleList(char switchChar, const char* tag)
    : truth(1), switchChar(switchChar), idType(Tag), argCount(0) {
    id.tag = tag;
}

void RuleList::AddRule(const Rule& rule) {
    list.append(rule);
    if (rule.TakesArg()) ++argCount;
}

// If any rule needs a word, returns 1 with nothing run.
int RuleList::ExecuteRules() {
    if (argCount != 0) return 1;
    for (auto p = list.first(); p; list.next(p)) list(p).Execute();
    return 0;
}

// Every argument rule gets the same pointer, and rules without an argument run in their turn.
int RuleList::ExecuteRules(char* arg) {
    if (argCount < 1) return 1;
    for (auto p = list.first(); p; list.next(p)) {
        Rule& r = list(p);
        if (r.TakesArg())
            r.Execute(arg);
        else
            r.Execute();
    }
    return 0;
}

int RuleList::ExecuteRules(int* index, int argc, char** argv) {
    // With the tag at index 1 and two argument rules, argc must be at least 4. With argc 3 the sum
    // 3 is not below it, and nothing has run yet.
    if (*index + argCount >= argc) return 1;
    for (auto p = list.first(); p; list.next(p)) {
        Rule& r = list(p);
        if (r.TakesArg()) {
            ++*index;
            r.Execute(argv[*index]);
        } else {
            r.Execute();
        }
    }
    return 0;
}

// The pointer returned refers to a rule inside this list and lasts no longer than the list does.
const Rule* RuleList::Refused(const char* arg, const char** word) const {
    for (auto p = list.first(); p; list.next(p))
        if (list(p).TakesArg() && list(p).Refuse(arg)) {
            *word = arg;
            return &list(p);
        }
    return nullptr;
}

const Rule* RuleList::Refused(int index, int argc, char** argv, const char** word) const {
    for (auto p = list.first(); p; list.next(p)) {
        if (!list(p).TakesArg()) continue;
        // Running out of words is not a refusal; ExecuteRules reports the shortage. index is a
        // local copy, so the caller's position stays put.
        if (++index >= argc) return nullptr;
        if (list(p).Refuse(argv[index])) {
            *word = argv[index];
            return &list(p);
        }
    }
    return nullptr;
}

const Rule* RuleList::firstArgRule() const {
    for (auto p = list.first(); p; list.next(p))
        if (list(p).TakesArg()) return &list(p);
    return nullptr;
}

// A tag with two arguments prints as "[-size <w> <h>]". A flag prints as "[-n<count>]" with one
// name only, because its rules share one word. Positions have no brackets, being required.
void RuleList::PrintArg(std::ostream& os) const {
    if (idType == Position) {
        if (!list.empty()) list(list.first()).PrintArgName(os);
        return;
    }
    if (idType == Tag) {
        os << "[" << switchChar << id.tag;
        for (auto p = list.first(); p; list.next(p)) {
            if (list(p).TakesArg()) {
                os << " ";
                list(p).PrintArgName(os);
            }
        }
        os << "]";
        return;
    }
    os << "[" << switchChar << id.flag;
    if (const Rule* r = firstArgRule()) r->PrintArgName(os);
    os << "]";
}

void RuleList::PrintHelp(std::ostream& os) const {
    auto p = list.first();
    if (!p) return;
    if (idType == Position) {
        list(p).PrintAction(os);
        os << std::endl;
        list.next(p);
    } else {
        if (idType == Tag) {
            os << switchChar << id.tag;
            for (auto q = list.first(); q; list.next(q)) {
                if (list(q).TakesArg()) {
                    os << " ";
                    list(q).PrintArgName(os);
                }
            }
        } else {
            os << switchChar << id.flag;
            if (const Rule* r = firstArgRule()) r->PrintArgName(os);
        }
        os << " : ";
        // A first rule without an argument shares the line of the key. Otherwise p is not
        // advanced, and the loop below lists that rule on a line of its own.
        if (!list(p).TakesArg()) {
            list(p).PrintAction(os);
            list.next(p);
        }
        os << std::endl;
    }
    for (; p; list.next(p)) {
        os << "\t\t";
        list(p).PrintAction(os);
        os << std::endl;
    }
}
