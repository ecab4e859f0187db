# Face detectors compared on the evaluation set's dev clips: OpenCV's
# cascades through the server's FaceDetector, and dlib's HOG face detector
# when Debian's libdlib-dev is installed (it is not among the packages CI
# installs, so CI builds the comparison without it).
tl_add_bench(bench_face_detectors SOURCES ${CMAKE_CURRENT_LIST_DIR}/face_detectors.cpp
  DEPS tlFace vlImage)
if(TARGET bench_face_detectors)
  find_package(dlib QUIET)
  if(dlib_FOUND)
    target_compile_definitions(bench_face_detectors PRIVATE TL_HAVE_DLIB=1)
    target_link_libraries(bench_face_detectors PRIVATE dlib::dlib)
  endif()
endif()
