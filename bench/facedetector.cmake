# The face detector of -auto on a rendered face (eval/scenegen.py's easy
# clip): milliseconds per call on the whole 320 x 240 and 160 x 120 tracked
# picture, frontal cascade alone and with the profile passes, and around the
# head as the tracking mode's checks look.
tl_add_bench(face_detector_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/face_detector_bench.cpp
  DEPS tlFace tl_runprogram opencv_core)
