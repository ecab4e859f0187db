// Pooled lists on region-sized workloads (a 320 x 240 frame holds 76 800
// pixels; 100 000 nodes cover any region of it). Splice and clear must be
// flat over the list length; append is compared with std::list, which
// allocates every node.
#include <benchmark/benchmark.h>

#include <list>

#include "LinkedList/llSingleP.h"

namespace {

struct Px {
    int value;
};
using List = llSingleP<Px>;
constexpr int kMaxNodes = 100000;

void poolFor(int n) { List::initClass(n < kMaxNodes ? kMaxNodes : n); }

// Append n items, then give them back with one clear().
void BM_llAppendClear(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    poolFor(n);
    Px px{1};
    List l;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) l.append(&px);
        l.clear();
        benchmark::DoNotOptimize(l.nodeCount);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_llAppendClear)->Arg(100000);

void BM_stdListAppendClear(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Px px{1};
    std::list<Px*> l;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) l.push_back(&px);
        l.clear();
        benchmark::DoNotOptimize(l.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_stdListAppendClear)->Arg(100000);

// Two splices per iteration: all n nodes go to the other list and back.
void BM_llSplice(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    poolFor(n);
    Px px{1};
    List a, b;
    for (int i = 0; i < n; ++i) a.append(&px);
    for (auto _ : state) {
        b.append(a);
        a.append(b);
        benchmark::DoNotOptimize(a.lnode);
    }
    a.clear();
}
BENCHMARK(BM_llSplice)->RangeMultiplier(10)->Range(100, 100000);

// clear() of an n-node list, refilled by splicing the whole free list in.
void BM_llClear(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    List::initClass(n);
    // A pool larger than n from an earlier run: take the surplus away.
    List surplus;
    for (int i = n; i < List::nodeFarmCount; ++i) surplus.append(List::getNewNode());
    List l;
    for (auto _ : state) {
        l.append(*List::nodeFarmFreeList);
        l.clear();
        benchmark::DoNotOptimize(List::nodeFarmFreeList->nodeCount);
    }
    state.counters["nodes"] = List::nodeFarmFreeList->nodeCount;
    surplus.clear();
}
BENCHMARK(BM_llClear)->RangeMultiplier(10)->Range(100, 100000);

}  // namespace
