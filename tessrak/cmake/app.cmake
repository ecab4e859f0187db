# The application proper: configuration file, option table, start-up.
target_sources(tessrak PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../TlFile.cpp)
target_link_libraries(tessrak PUBLIC Useless Parse glDisplay)

tl_add_test(app_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/TlFileTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../tests/CommandLineTest.cpp
  DEPS tessrak tl_runprogram)
if(TARGET app_test)
  add_dependencies(app_test tralvik)
endif()

# The window of the real server under X (scripts/test starts Xvfb).
tl_add_test(display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/DisplayTest.cpp
  DEPS tl_runprogram LABELS display)
if(TARGET display_test)
  add_dependencies(display_test tralvik)
  set_tests_properties(${display_test_TESTS} PROPERTIES RESOURCE_LOCK x_display)
endif()
