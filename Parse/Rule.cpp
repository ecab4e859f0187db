/*
 * Holds one action as a tagged union: actionType tells which member of action may be read, and the
 * methods branch on it before touching the union. The constructors set both and then settle the
 * two names used in usage and help. Callers pick the Execute overload that fits TakesArg; the
 * wrong one only reports an internal error.
 */
#include "Parse/Rule.h"

#include <cctype>
#include <cstring>
#include <iostream>

#include "Parse/Parse.h"

Rule::Rule(int actionType, AssignData* assign, const char* name, const char* shortName)
    : actionType(actionType), callData(nullptr) {
    action.assign = assign;
    if (actionType != AssignConstant && actionType != AssignArg)
        std::cerr << "Rule::Rule internal error" << std::endl;
    // Must come after action is set, since the short name may be taken from the assigned data.
    finishNames(name, shortName);
}

Rule::Rule(ParseProc proc, void* callData, const char* name, const char* shortName)
    : actionType(Proc), callData(callData) {
    action.proc = proc;
    finishNames(name, shortName);
}

Rule::Rule(ParseProcArg procarg, void* callData, const char* name, const char* shortName)
    : actionType(ProcArg), callData(callData) {
    action.procarg = procarg;
    finishNames(name, shortName);
}

// The short name is the one given, else the first word of the name, else the type text of the
// assigned data, else empty.
void Rule::finishNames(const char* n, const char* sn) {
    name = n ? n : "(Not Documented)";
    if (sn)
        shortName = sn;
    else if (n)
        shortName = ComputeShortName(n);
    else if ((actionType == AssignConstant || actionType == AssignArg) && action.assign)
        shortName = action.assign->Type();
    else
        shortName = "";
}

// "Width of picture" gives "width" and "Coefficients" gives "coeffici". A name that begins with a
// blank gives an empty text. The result lives in the shared matrix until that is cleared.
const char* Rule::ComputeShortName(const char* name) {
    char buf[9];
    int i = 0;
    // The casts matter: isspace and tolower are undefined for negative char values.
    while (i < 8 && name[i] && !std::isspace(static_cast<unsigned char>(name[i]))) {
        buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        ++i;
    }
    buf[i] = '\0';
    return Parse::ruleMatrix.keepText(buf);
}

void Rule::Execute() {
    if (actionType == AssignConstant)
        action.assign->Execute();
    else if (actionType == Proc)
        action.proc(callData);
    else
        std::cerr << "Rule::Execute: internal error" << std::endl;
}

void Rule::Execute(char* arg) {
    if (actionType == AssignArg)
        action.assign->Execute(arg);
    else if (actionType == ProcArg)
        action.procarg(arg, callData);
    else
        std::cerr << "Rule::Execute: internal error" << std::endl;
}

// Null means that the word is accepted, which holds for any rule that does not store an argument.
const char* Rule::Refuse(const char* arg) const {
    return actionType == AssignArg && action.assign ? action.assign->Refuse(arg) : nullptr;
}

void Rule::PrintArgName(std::ostream& os) const { os << "<" << shortName << ">"; }

void Rule::PrintName(std::ostream& os) const { os << name; }

// A constant rule shows its storage and the value it would set, separated by a bar; an argument
// rule shows its storage alone. Procedure rules print nothing.
void Rule::PrintDefaultValue(std::ostream& os) const {
    if (actionType == AssignConstant) {
        os << "[";
        action.assign->PrintStorage(os);
        os << "|";
        action.assign->PrintValue(os);
        os << "]";
    } else if (actionType == AssignArg) {
        os << "[";
        action.assign->PrintStorage(os);
        os << "]";
    }
}

void Rule::PrintAction(std::ostream& os) const {
    if (actionType == AssignConstant || actionType == Proc) {
        PrintName(os);
        if (actionType == AssignConstant) {
            os << " ";
            PrintDefaultValue(os);
        }
        return;
    }
    PrintArgName(os);
    os << " = ";
    PrintName(os);
    os << " ";
    if (actionType == AssignArg) {
        os << "(" << action.assign->Type() << ") ";
        PrintDefaultValue(os);
    } else {
        os << "(string)";
    }
}
