# The application proper: configuration file, option table, start-up.
target_sources(tessrak PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../TlFile.cpp)
