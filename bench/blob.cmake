# Region growing of the blob tracker.
tl_add_bench(bench_blob SOURCES ${CMAKE_CURRENT_LIST_DIR}/blob_grow.cpp
  DEPS tlTracker tl_framemaker tl_alloccount)
