# Whole-frame colour conversion and the display conversion beside memcpy.
tl_add_bench(bench_vlimage SOURCES ${CMAKE_CURRENT_LIST_DIR}/vlimage_convert.cpp DEPS vlImage)
