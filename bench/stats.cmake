# Pooled lists and the statistics library.
tl_add_bench(bench_linkedlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/linkedlist_llSingleP.cpp
  DEPS LinkedList)
