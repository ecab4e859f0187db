# DivozAdor's small fixed-size operations beside Eigen's fixed-size code,
# once per precision.
tl_add_bench(divozador_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/divozador_bench.cpp
  DEPS DivozAdor tl_alloccount)
tl_add_bench(divozadorD_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/divozador_bench.cpp
  DEPS DivozAdorD tl_alloccount)
if(TL_BUILD_BENCH)
  find_package(Eigen3 3.3 REQUIRED NO_MODULE)
  target_link_libraries(divozador_bench PRIVATE Eigen3::Eigen)
  target_link_libraries(divozadorD_bench PRIVATE Eigen3::Eigen)
endif()
