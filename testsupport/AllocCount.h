#pragma once
// Counts heap allocations made through operator new in this process.
// Link the object library tl_alloccount into a test or benchmark, then:
//   tl::AllocCount::Scope scope;  ...work...  EXPECT_EQ(scope.count(), 0);
// ThreadScope counts only the calling thread's allocations, for work that
// runs beside a thread allocating on its own (the face detector's).
#include <atomic>
#include <cstddef>

namespace tl {

class AllocCount {
  public:
    static std::size_t total() { return counter().load(std::memory_order_relaxed); }
    static std::atomic<std::size_t>& counter();
    static std::size_t& threadCounter();

    class ThreadScope {
      public:
        ThreadScope() : start_(threadCounter()) {}
        std::size_t count() const { return threadCounter() - start_; }

      private:
        std::size_t start_;
    };

    class Scope {
      public:
        Scope() : start_(total()) {}
        std::size_t count() const { return total() - start_; }

      private:
        std::size_t start_;
    };
};

}  // namespace tl
