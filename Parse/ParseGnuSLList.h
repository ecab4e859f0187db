#pragma once
// The parser's generic list: circular, singly linked, keeping a pointer to
// its last node (whose successor is the first). Owns copies of its items.

struct BaseSLNode {
    BaseSLNode* tl = nullptr;
    virtual ~BaseSLNode() = default;
};

template <class T>
struct ParseSLNode : BaseSLNode {
    explicit ParseSLNode(const T& item) : hd(item) {}
    T hd;
};

class BaseParseGnuSLList {
  public:
    // An opaque position for walking the list: nullptr past the end.
    using Pix = BaseSLNode*;

    int empty() const { return last == nullptr; }
    int length() const;
    void clear();
    void join(BaseParseGnuSLList& other);  // appends other's nodes; other becomes empty
    int owns(Pix p) const;
    int OK() const;  // invariant check; reports "invariant failure"

    Pix first() const { return last ? last->tl : nullptr; }
    void next(Pix& p) const { p = (p == last) ? nullptr : p->tl; }

  protected:
    BaseParseGnuSLList() = default;
    virtual ~BaseParseGnuSLList() = default;
    virtual BaseSLNode* copy_node(const BaseSLNode* node) const = 0;

    void copy_from(const BaseParseGnuSLList& other);
    Pix append_node(BaseSLNode* node);
    Pix prepend_node(BaseSLNode* node);
    Pix ins_after_node(Pix p, BaseSLNode* node);
    BaseSLNode* unlink_front();  // nullptr and "remove_front of empty list" when empty
    void del_front();
    int del_after(Pix p);
    static void error(const char* msg);

    BaseSLNode* last = nullptr;
};

template <class T>
class ParseGnuSLList : public BaseParseGnuSLList {
  public:
    ParseGnuSLList() = default;
    ParseGnuSLList(const ParseGnuSLList& other) : BaseParseGnuSLList() { copy_from(other); }
    ParseGnuSLList& operator=(const ParseGnuSLList& other) {
        if (this != &other) {
            clear();
            copy_from(other);
        }
        return *this;
    }
    ~ParseGnuSLList() override { clear(); }

    Pix append(const T& item) { return append_node(new ParseSLNode<T>(item)); }
    Pix prepend(const T& item) { return prepend_node(new ParseSLNode<T>(item)); }
    Pix ins_after(Pix p, const T& item) { return ins_after_node(p, new ParseSLNode<T>(item)); }

    // Removes the first item and returns it; on an empty list reports the
    // misuse and returns a default item.
    T remove_front() {
        BaseSLNode* n = unlink_front();
        if (!n) return T();
        T item = static_cast<ParseSLNode<T>*>(n)->hd;
        delete n;
        return item;
    }
    void del_front() { BaseParseGnuSLList::del_front(); }
    int del_after(Pix p) { return BaseParseGnuSLList::del_after(p); }

    T& operator()(Pix p) { return static_cast<ParseSLNode<T>*>(p)->hd; }
    const T& operator()(Pix p) const { return static_cast<const ParseSLNode<T>*>(p)->hd; }
    T& front() { return (*this)(first()); }
    T& rear() { return (*this)(last); }

  protected:
    BaseSLNode* copy_node(const BaseSLNode* node) const override {
        return new ParseSLNode<T>(static_cast<const ParseSLNode<T>*>(node)->hd);
    }
};
