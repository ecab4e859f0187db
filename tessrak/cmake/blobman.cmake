# The blob manager (initialisation and tracking of head and hands), the
# published record and the results log.
target_sources(tessrak PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../BlobMan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../BlobManInit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../BlobManTrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../Person.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../FrameRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../RecordWriter.cpp)
target_link_libraries(tessrak PUBLIC qmStatistics vlImage LinkedList DivozAdor)

set(_t ${CMAKE_CURRENT_LIST_DIR}/../tests)
tl_add_test(person_test SOURCES ${_t}/person_set_test.cpp DEPS tessrak)
tl_add_test(loop_test SOURCES ${_t}/loop_record_test.cpp DEPS tessrak tl_framemaker tl_alloccount)
tl_add_test(blobman_test
  SOURCES ${_t}/blobman_init_test.cpp ${_t}/blobman_track_test.cpp
  DEPS tessrak tl_framemaker tl_alloccount)
tl_add_test(blobman_flesh_test SOURCES ${_t}/blobman_flesh_test.cpp DEPS tessrak)
tl_add_test(blobman_demo_test SOURCES ${_t}/blobman_demo_test.cpp DEPS tessrak)
tl_add_test(loop_tralvik_test SOURCES ${_t}/loop_tralvik_test.cpp DEPS tl_runprogram)
if(TARGET loop_tralvik_test)
  add_dependencies(loop_tralvik_test tralvik)
endif()
