/*
 * Checks the pooled ring lists both through their iteration calls and by walking the raw links
 * against nodeCount. The usual course is to build the pool with initClass(), move nodes between
 * lists, then compare the item order and the length of the free list. That free list is shared by
 * the lists of one item type, so an expected count depends on which lists are still alive at that
 * point. Checks that abort the program run as death tests, in a child process.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "LinkedList/llSingleP.h"
#include "testsupport/AllocCount.h"

namespace {

// Every test gets item types of its own, so that the class-wide pools of
// one test never see the lists of another when the cases share a process.
template <int Tag>
struct Item {
    int value = 0;
};

// An alias is transparent to deduction, so values(l) and expectRing(l) find T from the list
// itself.
template <class T>
using List = llSingleP<T>;

// The exact report line of a failed check, as a death-test pattern.
std::string reportLine(const std::string& fn, const std::string& msg) {
    // The messages contain parentheses, which a pattern would read as groups: append(node) has to
    // become append\(node\). In the replacement text, $& stands for the matched character.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    std::string text = "llSingleP<T>::" + fn + "(): ERROR: " + msg;
    return std::regex_replace(text, special, R"(\$&)");
}

template <class T>
std::vector<int> values(const List<T>& l) {
    std::vector<int> out;
    for (llPix p = l.first(); p; p = l.next(p)) out.push_back(l.item(p)->value);
    return out;
}

// Walks the ring itself: its length must be nodeCount and lnode must close it.
template <class T>
void expectRing(const List<T>& l) {
    // An empty list must have no last node either; a count of 0 with lnode set is the broken state
    // that the list reports as unsynchronized.
    if (l.nodeCount == 0) {
        EXPECT_EQ(l.lnode, nullptr);
        return;
    }
    ASSERT_NE(l.lnode, nullptr);
    // Starts at 1 for lnode itself, which ends the loop without being counted: a ring of three
    // runs the body twice.
    int n = 1;
    for (auto* node = l.lnode->next; node != l.lnode; node = node->next) {
        // Bounds the walk. If the links closed into a loop that bypasses lnode, the loop would
        // otherwise never end.
        ASSERT_LE(n, l.nodeCount) << "ring longer than nodeCount";
        ++n;
    }
    EXPECT_EQ(n, l.nodeCount);
}

template <class T>
int freeNodes() {
    // The free list exists only after initClass(), so call that first. T appears in no parameter
    // and must be given explicitly.
    return List<T>::nodeFarmFreeList->nodeCount;
}

class LlSinglePDeathTest : public ::testing::Test {
  protected:
    // In this style the child starts the test program anew and runs the test up to the dying
    // statement, instead of going on from a bare fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST(LlSingleP, InitClassDefaultsThenOnlyGrows) {
    using T = Item<1>;
    EXPECT_EQ(List<T>::nodeFarm, nullptr);
    EXPECT_EQ(List<T>::nodeFarmCount, 0);

    List<T>::initClass(0);
    EXPECT_EQ(List<T>::nodeFarmCount, 100);
    EXPECT_EQ(freeNodes<T>(), 100);
    expectRing(*List<T>::nodeFarmFreeList);
    auto* farm = List<T>::nodeFarm;

    // A request below the present size is a no-op; the unchanged address shows that nodes already
    // handed out would stay valid.
    List<T>::initClass(50);
    EXPECT_EQ(List<T>::nodeFarm, farm);
    EXPECT_EQ(List<T>::nodeFarmCount, 100);

    // Growing replaces the node array, which is allowed here because no list holds nodes. The new
    // free list must have 200 nodes, not 100 + 200.
    List<T>::initClass(200);
    EXPECT_EQ(List<T>::nodeFarmCount, 200);
    EXPECT_EQ(freeNodes<T>(), 200);
    expectRing(*List<T>::nodeFarmFreeList);
}

TEST(LlSingleP, FreeListHandsOutNodesInArrayOrder) {
    using T = Item<2>;
    List<T>::initClass(4);
    for (int i = 0; i < 4; ++i) {
        auto* node = List<T>::getNewNode();
        EXPECT_EQ(node, &List<T>::nodeFarm[i]);
        // The node goes back to the end while the next one is taken from the front, so the second
        // round yields nodeFarm[1] and not nodeFarm[0] again.
        List<T>::nodeFarmFreeList->append(node);
    }
}

TEST(LlSingleP, OneNodeRingAndPrepop) {
    using T = Item<3>;
    List<T>::initClass(10);
    List<T> l;
    EXPECT_EQ(l.first(), nullptr);
    T a{7};
    EXPECT_EQ(l.append(&a), &a);
    EXPECT_EQ(l.nodeCount, 1);
    // A lone node is its own successor, so first() and lnode are the same node and next() has to
    // stop on lnode rather than on a null link.
    EXPECT_EQ(l.lnode->next, l.lnode);
    EXPECT_EQ(values(l), std::vector<int>{7});  // one node, visited once
    EXPECT_EQ(freeNodes<T>(), 9);

    auto* node = l.prepop();
    EXPECT_EQ(node->item, &a);
    EXPECT_EQ(l.nodeCount, 0);
    EXPECT_EQ(l.lnode, nullptr);
    EXPECT_EQ(l.first(), nullptr);
    // A popped node belongs to no list, so the destructor of l would not return it; without this
    // line the pool would stay one node short.
    List<T>::nodeFarmFreeList->append(node);
    EXPECT_EQ(freeNodes<T>(), 10);
}

TEST(LlSingleP, AppendKeepsOrderAndPrepopTakesTheFront) {
    using T = Item<4>;
    List<T>::initClass(10);
    T items[5] = {{1}, {2}, {3}, {4}, {5}};
    List<T> l;
    for (auto& it : items) l.append(&it);
    expectRing(l);
    EXPECT_EQ(values(l), (std::vector<int>{1, 2, 3, 4, 5}));

    auto* front = l.prepop();
    EXPECT_EQ(front->item->value, 1);
    EXPECT_EQ(values(l), (std::vector<int>{2, 3, 4, 5}));
    // The Node* overload relinks this very node and takes none from the free list.
    l.append(front);  // a free-standing pool node goes to the end
    EXPECT_EQ(values(l), (std::vector<int>{2, 3, 4, 5, 1}));
    expectRing(l);
}

TEST(LlSingleP, AppendingWhileIteratingVisitsTheNewNodes) {
    using T = Item<5>;
    List<T>::initClass(10);
    T items[6] = {{1}, {2}, {3}, {10}, {20}, {30}};
    List<T> l;
    for (int i = 0; i < 3; ++i) l.append(&items[i]);
    std::vector<int> seen;
    // next() compares with lnode only after the body has run, so a node appended in the body is no
    // longer missed. Values from 10 up append nothing, which ends the loop.
    for (llPix p = l.first(); p; p = l.next(p)) {
        int v = l.item(p)->value;
        seen.push_back(v);
        if (v < 10) l.append(&items[v + 2]);  // 1 -> 10, 2 -> 20, 3 -> 30
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 10, 20, 30}));
}

TEST(LlSingleP, ClearAndDestructionGiveEveryNodeBack) {
    using T = Item<6>;
    List<T>::initClass(8);
    T x;
    {
        List<T> l;
        // Nodes only point to items, so one item may sit in several nodes at once.
        for (int i = 0; i < 5; ++i) l.append(&x);
        EXPECT_EQ(freeNodes<T>(), 3);
        l.clear();
        EXPECT_EQ(l.nodeCount, 0);
        EXPECT_EQ(l.lnode, nullptr);
        EXPECT_EQ(freeNodes<T>(), 8);
        for (int i = 0; i < 8; ++i) l.append(&x);  // all eight usable again
        EXPECT_EQ(freeNodes<T>(), 0);
    }
    // The list was destroyed while holding all eight nodes, so this count comes from the
    // destructor alone.
    EXPECT_EQ(freeNodes<T>(), 8);
    expectRing(*List<T>::nodeFarmFreeList);
}

TEST(LlSingleP, MoveTakesTheNodesAlong) {
    using T = Item<7>;
    List<T>::initClass(8);
    T items[3] = {{1}, {2}, {3}};
    List<T> a;
    for (auto& it : items) a.append(&it);
    List<T> b(std::move(a));
    EXPECT_EQ(a.nodeCount, 0);
    EXPECT_EQ(a.lnode, nullptr);
    EXPECT_EQ(values(b), (std::vector<int>{1, 2, 3}));

    List<T> c;
    c.append(&items[0]);
    c = std::move(b);  // c's own node goes back to the pool first
    EXPECT_EQ(values(c), (std::vector<int>{1, 2, 3}));
    // Three nodes are held by c, which leaves 8 - 3 = 5. Had the assignment dropped c's former
    // node, only 4 would be free.
    EXPECT_EQ(freeNodes<T>(), 5);
}

TEST(LlSingleP, SplicingAListOntoItselfChangesNothing) {
    using T = Item<8>;
    List<T>::initClass(8);
    T items[3] = {{1}, {2}, {3}};
    List<T> l;
    for (auto& it : items) l.append(&it);
    // Without the early return for this case, the final reset of the source would empty the list
    // and its three nodes would be lost to the pool.
    l.append(l);
    EXPECT_EQ(values(l), (std::vector<int>{1, 2, 3}));
    expectRing(l);
    l.clear();
    EXPECT_EQ(freeNodes<T>(), 8);
}

// Splice of a list of `source` items onto one of `target` items.
struct SpliceCase {
    int target;
    int source;
};

class LlSinglePSplice : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(LlSinglePSplice, MovesTheWholeRingInOrder) {
    using T = Item<9>;
    // The cases share this pool: the first call builds it, later calls keep it, and each case's
    // lists return their nodes when they are destroyed.
    List<T>::initClass(64);
    const SpliceCase c = GetParam();
    // Sized once up front, as the lists keep addresses of the elements and a growing vector would
    // move them.
    std::vector<T> items(c.target + c.source);
    std::vector<int> expected;
    List<T> target, source;
    for (int i = 0; i < c.target + c.source; ++i) {
        items[i].value = i;
        (i < c.target ? target : source).append(&items[i]);
        expected.push_back(i);
    }
    const int freeBefore = freeNodes<T>();

    EXPECT_EQ(&target.append(source), &target);
    EXPECT_EQ(source.nodeCount, 0);
    EXPECT_EQ(source.lnode, nullptr);
    EXPECT_EQ(target.nodeCount, c.target + c.source);
    expectRing(target);
    EXPECT_EQ(values(target), expected);
    // A splice only relinks nodes, so the free list neither gives nor gets any.
    EXPECT_EQ(freeNodes<T>(), freeBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, LlSinglePSplice,
                         ::testing::Values(SpliceCase{0, 0}, SpliceCase{3, 0}, SpliceCase{0, 3},
                                           SpliceCase{1, 1}, SpliceCase{2, 5}, SpliceCase{5, 1}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // case {2, 5} becomes Target2Source5.
                             return "Target" + std::to_string(info.param.target) + "Source" +
                                    std::to_string(info.param.source);
                         });

TEST(LlSingleP, RunningListsAllocateNothing) {
    using T = Item<10>;
    List<T>::initClass(1000);
    T x;
    List<T> a, b;
    // Opened after initClass(), whose allocations for the pool are expected and must not count.
    tl::AllocCount::Scope scope;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 400; ++i) a.append(&x);
        for (int i = 0; i < 300; ++i) b.append(&x);
        // Moves the front node of b to its end, which covers prepop() and append(Node*) without
        // changing the count.
        b.append(b.prepop());
        // Leaves b empty, so each round needs at most 400 + 300 = 700 of the 1000 nodes, and
        // clear() on a returns them all.
        a.append(b);
        a.clear();
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(freeNodes<T>(), 1000);
}

// Random appends, pops, splices and clears over a few lists against a model:
// no node may be lost or shared, whatever the sequence.
TEST(LlSingleP, RandomOperationsKeepThePoolWhole) {
    using T = Item<11>;
    constexpr int kPool = 300;
    List<T>::initClass(kPool);
    std::vector<T> items(kPool);
    for (int i = 0; i < kPool; ++i) items[i].value = i;
    List<T> lists[4];
    std::deque<int> model[4];
    // A fixed seed repeats the same sequence on every run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(1234);
    int nextItem = 0;
    for (int step = 0; step < 5000; ++step) {
        const int i = rng() % 4, j = rng() % 4;
        switch (rng() % 6) {
            case 0:
            case 1:
            case 2:
                // An append with an empty free list would abort the program, so the step is left
                // out then.
                if (freeNodes<T>() > 0) {
                    // Values wrap round after 300, so the same item can be in several nodes; the
                    // model compares values, not nodes.
                    int v = nextItem++ % kPool;
                    lists[i].append(&items[v]);
                    model[i].push_back(v);
                }
                break;
            case 3:
                if (lists[i].nodeCount > 0) {
                    auto* node = lists[i].prepop();
                    ASSERT_EQ(node->item->value, model[i].front());
                    model[i].pop_front();
                    // When i equals j this turns the list by one, front to back, and the model
                    // does the same.
                    lists[j].append(node);
                    model[j].push_back(node->item->value);
                }
                break;
            case 4:
                lists[i].append(lists[j]);
                // Splicing a list onto itself changes nothing, whereas the model would be emptied
                // by its clear().
                if (i != j) {
                    model[i].insert(model[i].end(), model[j].begin(), model[j].end());
                    model[j].clear();
                }
                break;
            case 5:
                // Clears in about one of 24 steps, so the lists have time to grow in between.
                if (rng() % 4 == 0) {
                    lists[i].clear();
                    model[i].clear();
                }
                break;
        }
        int total = freeNodes<T>();
        for (int k = 0; k < 4; ++k) {
            total += lists[k].nodeCount;
            ASSERT_EQ(lists[k].nodeCount, static_cast<int>(model[k].size()));
        }
        // Free and held nodes must add up to the pool after each step; a smaller sum means a lost
        // node, a larger one a node counted twice.
        ASSERT_EQ(total, kPool) << "step " << step;
    }
    for (int k = 0; k < 4; ++k) {
        // Equal counts do not prove sound links or the right order, so the rings and their values
        // are compared as well.
        expectRing(lists[k]);
        EXPECT_EQ(values(lists[k]), std::vector<int>(model[k].begin(), model[k].end()));
    }
}

TEST_F(LlSinglePDeathTest, RunningOutOfNodesStops) {
    using T = Item<20>;
    List<T>::initClass(3);
    T x;
    List<T> l;
    for (int i = 0; i < 3; ++i) l.append(&x);
    // The three nodes are in use, so the fourth append finds the free list empty. Only the child
    // dies; l is unchanged here.
    EXPECT_DEATH(l.append(&x), reportLine("getNewNode", "no more nodes"));
}

TEST_F(LlSinglePDeathTest, UsingAPoolBeforeInitClassStops) {
    using T = Item<21>;
    T x;
    // Destroying this list needs no pool either: clear() returns at once for an empty list, before
    // it touches the free list, which is still null.
    List<T> l;
    EXPECT_DEATH(l.append(&x), reportLine("getNewNode", "class not inited (use ::initClass())"));
    EXPECT_DEATH(List<T>::getNewNode(),
                 reportLine("getNewNode", "class not inited (use ::initClass())"));
}

TEST_F(LlSinglePDeathTest, ForeignNodesAreRefused) {
    using T = Item<22>;
    List<T>::initClass(4);
    List<T> l;
    llSinglePNode<T> stranger;
    // The cast selects the Node* overload; a bare nullptr would fit the item overload equally
    // well.
    EXPECT_DEATH(l.append(static_cast<llSinglePNode<T>*>(nullptr)),
                 reportLine("append(node)", "null node"));
    EXPECT_DEATH(l.append(&stranger), reportLine("append(node)", "bad node"));
    EXPECT_DEATH(l.item(&stranger), reportLine("item", "node not in farm"));
    // One past the last node: its offset is exactly 4 * sizeof(Node), which the strict upper bound
    // excludes.
    EXPECT_DEATH(l.item(List<T>::nodeFarm + 4), reportLine("item", "node not in farm"));
}

TEST_F(LlSinglePDeathTest, BrokenCountsAreCaught) {
    using T = Item<23>;
    List<T>::initClass(4);
    List<T> empty;
    EXPECT_DEATH(empty.prepop(), reportLine("prepop", "empty list"));

    // A list whose count says empty while a last node is present.
    auto desync = [](List<T>& l) {
        // This node is also the last one of the free list, so closing it onto itself breaks that
        // ring too. The lambdas below therefore run only inside EXPECT_DEATH, where the damage
        // stays in the child.
        l.lnode = &List<T>::nodeFarm[3];
        l.lnode->next = l.lnode;
    };
    auto popDesynced = [&] {
        List<T> l;
        desync(l);
        l.prepop();
    };
    auto spliceDesyncedSource = [&] {
        List<T> l, other;
        desync(other);
        l.append(other);
    };
    auto spliceOntoDesynced = [&] {
        T x;
        List<T> l, other;
        // The node for other is taken first, while the free list is still whole; after desync()
        // both lists would get the same node.
        other.append(&x);
        desync(l);
        l.append(other);
    };
    EXPECT_DEATH(popDesynced(), reportLine("prepop", "unsynchronized nodecount"));
    EXPECT_DEATH(spliceDesyncedSource(), reportLine("append", "nodecount synchronization in list"));
    EXPECT_DEATH(spliceOntoDesynced(), reportLine("append", "nodecount synchronization in this"));
}

TEST(LlSingleP, AlertPrintsTheLineAndGoesOn) {
    testing::internal::CaptureStderr();
    // The function is static and uses no pool, so this item type needs no initClass().
    std::ostream& os = llSingleP<Item<30>>::alert("prepop", "empty list");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "llSingleP<T>::prepop(): ERROR: empty list\n");
    EXPECT_EQ(&os, &std::cerr);
}
