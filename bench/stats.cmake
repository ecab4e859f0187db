# Pooled lists and the statistics library.
tl_add_bench(bench_linkedlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/linkedlist_llSingleP.cpp
  DEPS LinkedList)
if(TARGET qmStatistics)
  find_package(Eigen3 3.3 REQUIRED NO_MODULE)
  tl_add_bench(bench_stats SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_gaussian.cpp
    DEPS qmStatistics Eigen3::Eigen)
endif()
