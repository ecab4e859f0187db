# The blob manager on the demo scene: per-frame cost of tracking and of
# initialisation, and the accuracy report against the scene's ground truth.
# The classic OpenCV skin pipeline runs beside it as a peer when OpenCV is
# installed.
tl_add_bench(bench_tracker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracker_process.cpp DEPS tlTracker)
if(TARGET bench_tracker)
  find_package(OpenCV QUIET COMPONENTS core imgproc)
  if(OpenCV_FOUND)
    target_compile_definitions(bench_tracker PRIVATE TL_HAVE_OPENCV=1)
    target_link_libraries(bench_tracker PRIVATE ${OpenCV_LIBS})
    target_include_directories(bench_tracker PRIVATE ${OpenCV_INCLUDE_DIRS})
  endif()
endif()
# Parts tracked on their own: a hand out of view, its return, nobody there.
tl_add_bench(bench_tracker_partial SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracker_partial.cpp
  DEPS tlTracker)
