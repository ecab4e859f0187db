#pragma once
// Singly linked lists of pointers whose nodes come from one class-wide pool
// per item type, so that moving pixels and cells between lists on every
// frame never touches the heap.
//
// A list is a ring: `lnode` is the last node and its `next` is the first.
// Every operation but initClass() is constant time, including splicing a
// whole list onto another and clear(), which gives all nodes back to the
// free list in one splice. Lists never own the items they point to.
//
// Not thread-safe: pools and free lists are class-wide and unguarded.

#include <cstdint>
#include <ostream>

#include "LinkedList/llSinglePNode.h"

// A position in a list while iterating: in fact a node.
typedef void* llPix;

// The reports shared by every instance of llSingleP<T>. The class text
// "llSingleP<T>::" is printed literally, whatever the instance.
class llSinglePReport {
  public:
    // "llSingleP<T>::<fn>(): ERROR: <msg>" on the standard error stream.
    static std::ostream& alert(const char* fn, const char* msg);
    // The same line, then the program stops (also in release builds).
    [[noreturn]] static void error(const char* fn, const char* msg);
};

template <class T>
class llSingleP : public llSinglePReport {
  public:
    typedef llSinglePNode<T> Node;

    int nodeCount = 0;
    Node* lnode = nullptr;

    // Pool size used when initClass() is asked for fewer than one node.
    static inline int defaultMaxNodes = 100;
    static inline int nodeFarmCount = 0;
    static inline Node* nodeFarm = nullptr;
    static inline llSingleP* nodeFarmFreeList = nullptr;

    // Builds the pool of n nodes (defaultMaxNodes when n < 1). Pools only
    // grow: a pool of at least n nodes is kept. Growing invalidates every
    // node handed out before, so grow only while no list holds nodes.
    static void initClass(int n);

    llSingleP() = default;
    ~llSingleP() { clear(); }

    // A node belongs to exactly one list: copies would give it back twice.
    llSingleP(const llSingleP&) = delete;
    llSingleP& operator=(const llSingleP&) = delete;
    llSingleP(llSingleP&& other) noexcept { takeOver(other); }
    llSingleP& operator=(llSingleP&& other) noexcept {
        if (this != &other) {
            clear();
            takeOver(other);
        }
        return *this;
    }

    // Takes a node from the free list, stores item in it and appends it.
    T* append(T* item);
    // Appends a free-standing pool node at the end.
    Node* append(Node* node);
    // Moves every node of other to the end of this list; other is left empty.
    llSingleP& append(llSingleP& other);

    // Unlinks and returns the first node.
    Node* prepop();
    // Takes the first node of the free list.
    static Node* getNewNode();
    // Gives every node back to the free list.
    void clear();

    // Iteration: for (llPix p = l.first(); p; p = l.next(p)) use(l.item(p));
    // Appending while iterating is allowed (the new node is visited).
    llPix first() const { return lnode ? lnode->next : nullptr; }
    llPix next(llPix p) const {
        Node* n = static_cast<Node*>(p);
        return n == lnode ? nullptr : n->next;
    }
    T* item(llPix p) const;

  private:
    static bool inFarm(const Node* node) {
        // Compared as addresses: the node may come from anywhere. One
        // unsigned comparison covers both ends (and an empty pool).
        const std::uintptr_t offset =
            reinterpret_cast<std::uintptr_t>(node) - reinterpret_cast<std::uintptr_t>(nodeFarm);
        return offset < static_cast<std::uintptr_t>(nodeFarmCount) * sizeof(Node) &&
               offset % sizeof(Node) == 0;
    }
    // Appends a node known to be a pool node (one just taken from the free
    // list): the per-frame path, without append(Node*)'s checks.
    void link(Node* node) {
        ++nodeCount;
        if (!lnode) {
            node->next = node;
        } else {
            node->next = lnode->next;
            lnode->next = node;
        }
        lnode = node;
    }
    void takeOver(llSingleP& other) {
        nodeCount = other.nodeCount;
        lnode = other.lnode;
        other.nodeCount = 0;
        other.lnode = nullptr;
    }
};

template <class T>
void llSingleP<T>::initClass(int n) {
    if (nodeFarm && nodeFarmCount >= n) return;
    if (nodeFarm) {
        // The old free list holds only dead nodes: forget them before its
        // destructor would try to give them back to itself.
        nodeFarmFreeList->nodeCount = 0;
        nodeFarmFreeList->lnode = nullptr;
        delete nodeFarmFreeList;
        delete[] nodeFarm;
        nodeFarmFreeList = nullptr;
        nodeFarm = nullptr;
        nodeFarmCount = n;
    } else {
        nodeFarmCount = n < 1 ? defaultMaxNodes : n;
    }
    nodeFarm = new Node[nodeFarmCount];
    nodeFarmFreeList = new llSingleP;
    for (int i = 0; i < nodeFarmCount; ++i) nodeFarmFreeList->append(&nodeFarm[i]);
}

template <class T>
T* llSingleP<T>::append(T* item) {
    Node* node = getNewNode();
    node->item = item;
    link(node);
    return item;
}

template <class T>
typename llSingleP<T>::Node* llSingleP<T>::append(Node* node) {
    if (!node) error("append(node)", "null node");
    if (!inFarm(node)) error("append(node)", "bad node");
    link(node);
    return node;
}

template <class T>
llSingleP<T>& llSingleP<T>::append(llSingleP& other) {
    if (other.nodeCount == 0) {
        if (other.lnode) error("append", "nodecount synchronization in list");
        return *this;
    }
    if (&other == this) return *this;  // a ring spliced onto itself stays as it is
    if (nodeCount == 0) {
        if (lnode) error("append", "nodecount synchronization in this");
        lnode = other.lnode;
        nodeCount = other.nodeCount;
    } else {
        Node* first = lnode->next;
        lnode->next = other.lnode->next;
        other.lnode->next = first;
        lnode = other.lnode;
        nodeCount += other.nodeCount;
    }
    other.lnode = nullptr;
    other.nodeCount = 0;
    return *this;
}

template <class T>
typename llSingleP<T>::Node* llSingleP<T>::prepop() {
    if (nodeCount == 0) {
        if (!lnode) error("prepop", "empty list");
        error("prepop", "unsynchronized nodecount");
    }
    Node* node = lnode->next;
    if (node == lnode)
        lnode = nullptr;
    else
        lnode->next = node->next;
    --nodeCount;
    return node;
}

template <class T>
typename llSingleP<T>::Node* llSingleP<T>::getNewNode() {
    if (__builtin_expect(!nodeFarm, 0)) error("getNewNode", "class not inited (use ::initClass())");
    llSingleP* free = nodeFarmFreeList;
    if (__builtin_expect(free->nodeCount == 0, 0)) error("getNewNode", "no more nodes");
    // prepop() of a list known to hold nodes.
    Node* node = free->lnode->next;
    if (node == free->lnode)
        free->lnode = nullptr;
    else
        free->lnode->next = node->next;
    --free->nodeCount;
    return node;
}

template <class T>
void llSingleP<T>::clear() {
    if (this == nodeFarmFreeList || (nodeCount == 0 && !lnode)) return;
    nodeFarmFreeList->append(*this);
}

template <class T>
T* llSingleP<T>::item(llPix p) const {
    Node* node = static_cast<Node*>(p);
    if (!inFarm(node)) error("item", "node not in farm");
    return node->item;
}
