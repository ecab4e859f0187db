# tl3d calibrate on the stereo demo tracked by the real server: the rig it
# finds against the true one, and the 3-D error with it.
tl_add_bench(tl3d_calibrate_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tl3d_calibrate_bench.cpp
  DEPS tl3dCore tl_runprogram)
if(TARGET tl3d_calibrate_bench)
  add_dependencies(tl3d_calibrate_bench tralvik tl3d)
endif()

# Its estimator alone from 300 to 10,000 frame pairs: time and peak memory.
tl_add_bench(tl3d_calibrate_scale_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tl3d_calibrate_scale.cpp
  DEPS qmNonlinearOptimize vlImage)
