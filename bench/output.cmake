# Results sent beside the service. osc_bench: one frame's OSC messages, ten
# thousand frames through a liblo receiver on loopback. livepage_bench: the
# live page's cost to the frame loop with no page and with twenty open, and
# in headless chromium beside the real server, the delay from a frame's
# capture to its drawing.
tl_add_bench(osc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/osc_bench.cpp DEPS tlOutput PkgConfig::LIBLO)
tl_add_bench(livepage_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/livepage_bench.cpp
  DEPS tlOutput tl_runprogram PkgConfig::HTTPLIB)
if(TARGET livepage_bench)
  add_dependencies(livepage_bench tralvik)
endif()
