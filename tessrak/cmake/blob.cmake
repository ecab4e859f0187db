# The blob tracker's building blocks: pixels, state images, cells and the
# cell grid, blobs with their region growing and spatial statistics.
target_sources(tessrak PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../Pixel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../Cell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../CellImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../Blob.cpp)
target_link_libraries(tessrak PUBLIC DivozAdor qmStatistics LinkedList vlImage)

set(_blob_tests ${CMAKE_CURRENT_LIST_DIR}/../tests)
tl_add_test(blob_stateimage_test SOURCES ${_blob_tests}/blob_stateimage_test.cpp DEPS tessrak)
tl_add_test(pixel_test SOURCES ${_blob_tests}/pixel_test.cpp DEPS tessrak tl_framemaker)
tl_add_test(cell_test SOURCES ${_blob_tests}/cell_test.cpp DEPS tessrak tl_framemaker)
tl_add_test(blob_grow_test SOURCES ${_blob_tests}/blob_grow_test.cpp
  DEPS tessrak tl_framemaker tl_alloccount)
tl_add_test(blob_stats_test SOURCES ${_blob_tests}/blob_stats_test.cpp DEPS tessrak)
