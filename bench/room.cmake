# Tracking in an ordinary room: the goals on demo:room with a model trained
# from a box on the face plus -adapt, beside the default model, and the cost
# of adaptation against the tracking step alone.
tl_add_bench(bench_room SOURCES ${CMAKE_CURRENT_LIST_DIR}/room_tracking.cpp DEPS tlTracker)
