# The application proper: configuration file, option table, start-up.
target_sources(tessrak PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../TlFile.cpp)
target_link_libraries(tessrak PUBLIC Useless Parse)

tl_add_test(app_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/TlFileTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../tests/CommandLineTest.cpp
  DEPS tessrak tl_runprogram)
if(TARGET app_test)
  add_dependencies(app_test tralvik)
endif()
