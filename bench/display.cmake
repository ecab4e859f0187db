# The display step of the frame loop: conversion, drawing and showing.
tl_add_bench(display_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_bench.cpp
  DEPS tlTracker glDisplay)
