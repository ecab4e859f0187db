# tl_add_library(<name> [PUBLIC_DEFS d...] SOURCES s... HEADERS h... [DEPS t...] [PRIVATE_DEPS t...])
# A static library whose headers are included as <Folder/header.h> from the
# source root; installed under include/<Folder>/ and exported as tralvik::<name>.
function(tl_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;HEADERS;DEPS;PRIVATE_DEPS;PUBLIC_DEFS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  add_library(tralvik::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  if(A_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${A_PRIVATE_DEPS})
  endif()
  if(A_PUBLIC_DEFS)
    target_compile_definitions(${name} PUBLIC ${A_PUBLIC_DEFS})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY TL_EXPORTED_TARGETS ${name})
  install(TARGETS ${name} EXPORT tralvikTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(A_HEADERS)
    install(FILES ${A_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
  endif()
endfunction()

# tl_add_test(<name> SOURCES s... [DEPS t...] [LABELS l...] [LOCK resource] [PREFIX p])
# A GoogleTest program whose cases are registered one by one with CTest; LOCK
# names a resource (the X display, the service's program number) that its
# cases hold one at a time. PREFIX goes before each case's name (a second
# build of the same cases needs names of its own).
function(tl_add_test name)
  if(NOT TL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "LOCK;PREFIX" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    TL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props ENVIRONMENT "TL_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  if(A_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${A_PREFIX}" PROPERTIES ${props})
endfunction()

# tl_add_bench(<name> SOURCES s... [DEPS t...])
# A Google Benchmark program; run on demand, never part of the tests.
function(tl_add_bench name)
  if(NOT TL_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE
    TL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
