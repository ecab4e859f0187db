# The display step of the frame loop: conversion, drawing and showing.
if(TARGET tessrak)
  tl_add_bench(display_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_bench.cpp
    DEPS tessrak)
endif()
