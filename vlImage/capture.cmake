# The live capture: V4L2 cameras, video files through FFmpeg, the demo scene.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TL_FFMPEG REQUIRED libavformat libavcodec libswscale libavutil)

target_sources(vlImage PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vlImageCapture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlFrameSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlDemoScene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlDemoRoom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlDemoSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlDemo3dScene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlDemo3dSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlFileSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlY4mHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlPackedFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlV4l2Io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vlV4l2Source.cpp)
# Full library paths rather than an imported target, so that the installed
# package needs no pkg-config set-up of its own.
target_include_directories(vlImage PRIVATE ${TL_FFMPEG_INCLUDE_DIRS})
target_link_libraries(vlImage PRIVATE ${TL_FFMPEG_LINK_LIBRARIES})
# The demo scene is part of the public interface: tests and benchmarks of the
# tracker measure against its ground truth.
install(FILES
  ${CMAKE_CURRENT_LIST_DIR}/vlDemoScene.h
  ${CMAKE_CURRENT_LIST_DIR}/vlDemo3dScene.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vlImage)

tl_add_test(capture_demo_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/capture_demo_test.cpp
  DEPS vlImage tl_alloccount)
tl_add_test(capture_demo3d_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/capture_demo3d_test.cpp
  DEPS vlImage tl_alloccount)
tl_add_test(capture_demo_room_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/capture_demo_room_test.cpp
  DEPS vlImage tl_alloccount)
tl_add_test(capture_file_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/capture_file_test.cpp
  DEPS vlImage tl_alloccount tl_runprogram)
tl_add_test(capture_errors_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/capture_errors_test.cpp
  DEPS vlImage tl_runprogram)
tl_add_test(capture_v4l2_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/capture_v4l2_test.cpp
  DEPS vlImage)
# Through the real server binary.
tl_add_test(capture_tralvik_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/capture_tralvik_test.cpp
  DEPS vlImage tl_runprogram)
if(TARGET capture_tralvik_test)
  add_dependencies(capture_tralvik_test tralvik)
endif()
