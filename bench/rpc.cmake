# The tracking service: call round trips beside rpcbind's null call, and the
# frame loop's rate under client load. Needs rpcbind and the built server.
tl_add_bench(rpc_service_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_service.cpp DEPS tlProtocol)
if(TARGET rpc_service_bench)
  add_dependencies(rpc_service_bench tralvik)
endif()
