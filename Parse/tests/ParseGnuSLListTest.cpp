/*
 * Exercises the singly linked list through its public calls: building and removing, copying,
 * moving nodes with join, and the messages for misuse. Positions come from first(), move on with
 * next() and test false past the end; items() uses that walk to turn a list into a vector for
 * comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Parse/ParseGnuSLList.h"

namespace {

std::vector<int> items(const ParseGnuSLList<int>& l) {
    std::vector<int> out;
    for (auto p = l.first(); p; l.next(p)) out.push_back(l(p));
    return out;
}

TEST(ParseGnuSLList, AppendPrependInsertRemove) {
    ParseGnuSLList<int> l;
    EXPECT_TRUE(l.empty());
    l.append(2);
    l.append(3);
    l.prepend(1);
    auto p = l.first();
    l.next(p);
    // p stands on the second node, so 9 lands between 2 and 3.
    l.ins_after(p, 9);
    EXPECT_EQ(items(l), (std::vector<int>{1, 2, 9, 3}));
    EXPECT_EQ(l.length(), 4);
    EXPECT_EQ(l.remove_front(), 1);
    EXPECT_EQ(l.rear(), 3);
    EXPECT_TRUE(l.OK());
}

TEST(ParseGnuSLList, CopyAndAssignCopyItems) {
    ParseGnuSLList<std::string> a;
    a.append("x");
    a.append("y");
    ParseGnuSLList<std::string> b(a), c;
    c = a;
    // Changed after both copies were made; a copy sharing nodes with a would show the new text.
    a.front() = "changed";
    EXPECT_EQ(b.front(), "x");
    EXPECT_EQ(c.length(), 2);
}

TEST(ParseGnuSLList, JoinMovesNodes) {
    ParseGnuSLList<int> a, b;
    a.append(1);
    b.append(2);
    b.append(3);
    a.join(b);
    EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3}));
    // The nodes now belong to a alone, so b must end up empty.
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(a.owns(a.first()));
    EXPECT_FALSE(b.owns(a.first()));
}

TEST(ParseGnuSLList, MisuseIsReported) {
    ParseGnuSLList<int> l;
    testing::internal::CaptureStderr();
    l.remove_front();
    l.del_front();
    l.append(1);
    // With one item the first node is also the last, so there is nothing after it to delete. The
    // list stays as it was.
    l.del_after(l.first());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "ParseGnuSLList: Error: remove_front of empty list\n"
              "ParseGnuSLList: Error: del_front of empty list\n"
              "ParseGnuSLList: Error: cannot del_after last\n");
    EXPECT_EQ(l.length(), 1);
}

}  // namespace
