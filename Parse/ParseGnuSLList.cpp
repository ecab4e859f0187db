/*
 * Implements the type-independent part of a circular list. Only last is stored; its successor is
 * the first node, so both ends are reached without a walk, and a null last means empty. The typed
 * template creates the nodes and copies them through copy_node, while the functions here link,
 * unlink and delete them. Each change must leave the ring closed and last on its final node.
 */
#include "Parse/ParseGnuSLList.h"

#include <iostream>

void BaseParseGnuSLList::error(const char* msg) {
    std::cerr << "ParseGnuSLList: Error: " << msg << std::endl;
}

int BaseParseGnuSLList::length() const {
    int n = 0;
    for (Pix p = first(); p; next(p)) ++n;
    return n;
}

// The ring is cut open first so that the walk ends at null; otherwise it would come round to nodes
// already deleted.
void BaseParseGnuSLList::clear() {
    if (!last) return;
    BaseSLNode* p = last->tl;
    last->tl = nullptr;
    while (p) {
        BaseSLNode* nx = p->tl;
        delete p;
        p = nx;
    }
    last = nullptr;
}

// Adds to what is already here, in the same order; assignment therefore clears the list first.
void BaseParseGnuSLList::copy_from(const BaseParseGnuSLList& other) {
    for (Pix p = other.first(); p; other.next(p)) append_node(other.copy_node(p));
}

BaseParseGnuSLList::Pix BaseParseGnuSLList::append_node(BaseSLNode* node) {
    if (!last) {
        node->tl = node;
    } else {
        node->tl = last->tl;
        last->tl = node;
    }
    last = node;
    return node;
}

// Links the node at the same place as append_node, between last and the first node. Leaving last
// unmoved is what makes it the new front.
BaseParseGnuSLList::Pix BaseParseGnuSLList::prepend_node(BaseSLNode* node) {
    if (!last) {
        node->tl = node;
        last = node;
    } else {
        node->tl = last->tl;
        last->tl = node;
    }
    return node;
}

// A null p stands for the place before the first node.
BaseParseGnuSLList::Pix BaseParseGnuSLList::ins_after_node(Pix p, BaseSLNode* node) {
    if (!p) return prepend_node(node);
    node->tl = p->tl;
    p->tl = node;
    if (p == last) last = node;
    return node;
}

// Splices the rings without copying. Joining 3,4 to 1,2 links 2 to 3 and 4 to 1, and last becomes
// 4. other must then forget its nodes, or both lists would delete them. Joining a list to itself
// does nothing.
void BaseParseGnuSLList::join(BaseParseGnuSLList& other) {
    if (&other == this || !other.last) return;
    if (!last) {
        last = other.last;
    } else {
        BaseSLNode* head = last->tl;
        last->tl = other.last->tl;
        other.last->tl = head;
        last = other.last;
    }
    other.last = nullptr;
}

// The caller becomes the owner of the node and must delete it.
BaseSLNode* BaseParseGnuSLList::unlink_front() {
    if (!last) {
        error("remove_front of empty list");
        return nullptr;
    }
    BaseSLNode* t = last->tl;
    if (t == last)
        last = nullptr;
    else
        last->tl = t->tl;
    return t;
}

void BaseParseGnuSLList::del_front() {
    if (!last) {
        error("del_front of empty list");
        return;
    }
    delete unlink_front();
}

// A null p removes the first node. Nothing follows last, so that request is an error and returns
// 0.
int BaseParseGnuSLList::del_after(Pix p) {
    if (!last || p == last) {
        error("cannot del_after last");
        return 0;
    }
    if (!p) {
        del_front();
        return 1;
    }
    BaseSLNode* t = p->tl;
    p->tl = t->tl;
    if (t == last) last = p;
    delete t;
    return 1;
}

int BaseParseGnuSLList::owns(Pix idx) const {
    for (Pix p = first(); p; next(p))
        if (p == idx) return 1;
    return 0;
}

// A damaged ring may hit null or circle without meeting last; the null test and the step limit end
// both walks.
int BaseParseGnuSLList::OK() const {
    if (!last) return 1;
    // Walk at most as many steps as a cycle can hold: the ring must close at last.
    int steps = 0;
    const BaseSLNode* p = last->tl;
    while (p && p != last && steps < (1 << 30)) {
        p = p->tl;
        ++steps;
    }
    if (p != last) {
        error("invariant failure");
        return 0;
    }
    return 1;
}
