/*
 * Turns declared options into actions on a command line. The ParseRule functions build rules and
 * add them to one shared static matrix, so they must run before ParseCmdLine, which looks each
 * word up there and runs the rules it finds. A refused or unknown word leaves a line in the shared
 * rejection buffer, and Usage prints that line once, ahead of text generated from the same matrix.
 * Rules run while the words are being read, so a parse that fails late keeps the effects of the
 * words before it.
 */
#include "Parse/Parse.h"

#include <cstdio>
#include <iostream>

RuleMatrix Parse::ruleMatrix;
int Parse::verboseParse = 0;
int Parse::verboseUsage = 1;
// An empty string means that there is no refusal to show; Usage and callers of Rejection() rely on
// that.
char Parse::rejection[512] = "";

namespace {

RuleMatrix& M() { return Parse::ruleMatrix; }

// The matrix takes over data here, and the Rule keeps only the bare pointer, which its copies
// share.
Rule assignRule(int type, AssignData* data, const char* name, const char* argName) {
    return Rule(type, M().keep(data), name, argName);
}

// Diagnostics go to standard error only when asked for.
struct Diag {
    template <class T>
    Diag& operator<<(const T& v) {
        if (Parse::verboseParse) std::cerr << v;
        return *this;
    }
    // std::endl is itself a template, so the general overload cannot deduce its type; this one
    // gives it a concrete signature.
    Diag& operator<<(std::ostream& (*manip)(std::ostream&)) {
        if (Parse::verboseParse) std::cerr << manip;
        return *this;
    }
};

// Returns the parser's failure code, so that callers can write "return failed()". It leaves
// rejection as it is: too few words fail without a refusal line.
int failed() {
    Diag() << "Parse failed" << std::endl << std::endl;
    return 1;
}

// A refused argument word: the option as the usage line shows it, then the
// parse fails.
int refused(const RuleList& key, const Rule& rule, const char* word) {
    // Tag words stand apart from their argument and flag words are joined to it, so the forms are
    // "-c <w>" and "-c<w>". snprintf cuts a longer option to 255 characters.
    char option[256];
    if (key.idType == RuleList::Tag)
        std::snprintf(option, sizeof option, "%c%s <%s>", key.switchChar, key.id.tag,
                      rule.shortName);
    else if (key.idType == RuleList::Flag)
        std::snprintf(option, sizeof option, "%c%c<%s>", key.switchChar, key.id.flag,
                      rule.shortName);
    else
        std::snprintf(option, sizeof option, "<%s>", rule.shortName);
    // Refuse is asked a second time here, now for its text, which completes "... is not ".
    Parse::Reject(option, word, rule.Refuse(word));
    Diag() << "\t" << Parse::Rejection() << std::endl;
    return failed();
}

}  // namespace

void ParseRuleFlag(char flag, int* storage, int value, const char* name, char sw) {
    M().AddFlagRule(
        assignRule(Rule::AssignConstant, new AssignDataT<int>(storage, value), name, nullptr), sw,
        flag);
}

void ParseRuleTag(const char* tag, int* storage, int value, const char* name, char sw) {
    M().AddTagRule(
        assignRule(Rule::AssignConstant, new AssignDataT<int>(storage, value), name, nullptr), sw,
        tag);
}

void ParseRuleTaggedArg(const char* tag, char** storage, const char* name, const char* argName,
                        char sw) {
    M().AddTagRule(
        assignRule(Rule::AssignArg, new AssignDataT<char*>(storage, nullptr, AssignData::Text),
                   name, argName),
        sw, tag);
}

void ParseRuleTaggedArgInt(const char* tag, int* storage, const char* name, const char* argName,
                           char sw, long lo, long hi) {
    M().AddTagRule(
        assignRule(Rule::AssignArg, new AssignDataIntT<int>(storage, lo, hi), name, argName), sw,
        tag);
}

void ParseRuleTaggedArgFloat(const char* tag, float* storage, const char* name, const char* argName,
                             char sw, double lo, double hi) {
    M().AddTagRule(
        assignRule(Rule::AssignArg, new AssignDataFloatT<float>(storage, lo, hi), name, argName),
        sw, tag);
}

// With no argument name given, the rule derives its short name from the first word of name.
void ParseRuleFlag(char flag, ParseProc proc, void* callData, const char* name, char sw) {
    M().AddFlagRule(Rule(proc, callData, name, nullptr), sw, flag);
}

void ParseRuleTag(const char* tag, ParseProc proc, void* callData, const char* name, char sw) {
    M().AddTagRule(Rule(proc, callData, name, nullptr), sw, tag);
}

// Positions are numbered by the order of these calls, and each one declared becomes required: the
// parse fails unless all are filled.
void ParseRuleArg(ParseProcArg proc, void* callData, const char* name, const char* argName) {
    M().AddOrderedRule(Rule(proc, callData, name, argName));
}

void ParseRuleTaggedArg(const char* tag, ParseProcArg proc, void* callData, const char* name,
                        const char* argName, char sw) {
    M().AddTagRule(Rule(proc, callData, name, argName), sw, tag);
}

void ParseRuleFlaggedArg(char flag, ParseProcArg proc, void* callData, const char* name,
                         const char* argName, char sw) {
    M().AddFlagRule(Rule(proc, callData, name, argName), sw, flag);
}

// A word no rule takes: the usage names it, so that a typing error is not
// left to be found in the option table.
int Parse::unknown(const char* word) {
    // At most 100 characters of the word are shown, so the closing text still fits the buffer.
    std::snprintf(rejection, sizeof rejection, "\"%.*s\" is not an option", 100, word);
    return failed();
}

// A word starting with a known switch character is tried as a whole tag, then as a flag with its
// argument attached, then as a string of simple flags. Any other word fills the next position.
// Because tags come first, a tag "ab" hides the flags a and b written together as "-ab".
int Parse::ParseCmdLine(int argc, char** argv) {
    Diag d;
    int ordered = 0;
    // Drops the refusal of an earlier parse, which Usage would otherwise show for this one.
    rejection[0] = '\0';
    d << "Parse diagnostics begin:" << std::endl << std::endl;
    for (int i = 1; i < argc; ++i) {
        char* word = argv[i];
        d << "Arg: " << word << std::endl;
        char sw = word[0];
        if (sw != '\0' && ruleMatrix.IsSwitch(sw)) {
            d << "\t" << sw << " indicates a switch (TAG or FLAG)";
            // Find returns a copy of the list, so a rule pointer obtained from it is good only
            // while this local lives.
            RuleList tag = ruleMatrix.Find(RuleList::Tag, sw, word + 1);
            if (tag.truth) {
                d << "\tFound TAG " << word;
                const char* bad = nullptr;
                // All argument words are checked before any rule runs, so a bad second word does
                // not leave the first one already stored.
                if (const Rule* r = tag.Refused(i, argc, argv, &bad)) return refused(tag, *r, bad);
                // Moves i to the last argument word, and the loop's own ++i then steps past it.
                // With two argument rules and the tag at i = 1, i becomes 3 and reading resumes at
                // 4.
                if (tag.ExecuteRules(&i, argc, argv)) {
                    d << "\tNot enough args provided for TAG " << word + 1;
                    return failed();
                }
                d << "\tExecuted rules for TAG " << word << std::endl << std::endl;
                continue;
            }
            d << "\tDid not find TAG " << word;
            char flag = word[1];
            // For "-n5" the flag is n and rest is "5"; for "-n" rest is the empty word. For a lone
            // switch character rest stays on the terminator instead of going beyond it.
            char* rest = flag ? word + 2 : word + 1;
            RuleList withArg = ruleMatrix.Find(RuleList::Flag, sw, flag);
            if (flag && withArg.truth && withArg.argCount > 0) {
                d << "\tFound FLAG " << flag << " taking argument (" << rest << ")";
                const char* bad = nullptr;
                if (const Rule* r = withArg.Refused(rest, &bad)) return refused(withArg, *r, bad);
                withArg.ExecuteRules(rest);
                d << "\tExecuted rules for FLAG " << sw << flag << std::endl << std::endl;
                continue;
            }
            d << "\tDid not find FLAG " << sw << flag << " taking argument (" << rest << ")";
            // A lone switch character has no flags to run, so it starts as not simple and ends as
            // an unknown word.
            bool simple = word[1] != '\0';
            // The whole string is checked before any flag runs: with x undeclared, "-abx" runs
            // neither a nor b. A flag that takes an argument is not accepted inside such a string
            // either.
            for (char* c = word + 1; *c && simple; ++c) {
                RuleList f = ruleMatrix.Find(RuleList::Flag, sw, *c);
                if (!f.truth) {
                    d << "\tFlag " << sw << *c << " not valid";
                    simple = false;
                } else if (f.argCount > 0) {
                    d << "\tFlag " << sw << *c << " takes an arg";
                    simple = false;
                }
            }
            if (!simple) {
                d << "\t{" << word + 1 << "} is not a string of simple flags";
                return unknown(word);
            }
            d << "\tFound simple FLAGS {" << word + 1 << "} "
              << "with switch character " << sw;
            // A repeated letter runs its rules again, so "-vv" executes those of v twice.
            for (char* c = word + 1; *c; ++c) {
                ruleMatrix.Find(RuleList::Flag, sw, *c).ExecuteRules();
                d << "\tExecuted rules for FLAG " << sw << *c;
            }
            d << std::endl;
            continue;
        }
        d << "\tArgument interpreted as an ordered argument";
        // ordered counts the positions filled so far and so is also the number of the next one.
        // With two declared, a third such word finds no list and is reported as unknown.
        RuleList pos = ruleMatrix.Find(RuleList::Position, ordered);
        if (!pos.truth) {
            d << "\tCouldn't find a next ordered argument";
            return unknown(word);
        }
        const char* bad = nullptr;
        if (const Rule* r = pos.Refused(word, &bad)) return refused(pos, *r, bad);
        ++ordered;
        pos.ExecuteRules(word);
        d << "\tExecuted rules for next ordered argument" << std::endl << std::endl;
    }
    // Find fails beyond the last position, so ordered can never exceed the count; a difference
    // means too few words.
    if (ordered != ruleMatrix.orderedCount) {
        d << "There are " << ruleMatrix.orderedCount << " required ordered arguments"
          << "\n\tbut only " << ordered << " were specified" << std::endl;
        return failed();
    }
    d << "Parse successful";
    return 0;
}

// Replaces any earlier refusal. A long word is cut to 100 characters, and the whole line to the
// size of the buffer.
void Parse::Reject(const char* option, const char* word, const char* expected) {
    std::snprintf(rejection, sizeof rejection, "%s: \"%.*s\" is not %s", option, 100, word,
                  expected);
}

void Parse::Usage(const char* programName, std::ostream& os) {
    if (rejection[0]) os << programName << ": " << rejection << std::endl;
    rejection[0] = '\0';
    os << "usage: " << programName << " ";
    ruleMatrix.PrintArgs(os);
    os << std::endl << std::endl;
    if (verboseUsage) ruleMatrix.PrintHelp(os);
}
