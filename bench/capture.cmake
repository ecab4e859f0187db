# Frames per second of the capture's sources: the demo scene and a video
# file, each decimated to 320 x 240 UYVY, and the camera path's repacking.
tl_add_bench(capture_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp
  DEPS vlImage tl_runprogram)
