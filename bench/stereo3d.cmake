# tl3d on the stereo demo: the real server on both views, triangulation and
# smoothing against the demo's 3-D truth (reported as counters), and tl3d's
# cost per frame pair.
tl_add_bench(bench_stereo3d SOURCES ${CMAKE_CURRENT_LIST_DIR}/stereo3d_bench.cpp
  DEPS tl3dCore tl_runprogram)
if(TARGET bench_stereo3d)
  add_dependencies(bench_stereo3d tralvik)
endif()
