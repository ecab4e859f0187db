# The tracking service: wire protocol (records, XDR filters, client stubs) as
# the installable library tlProtocol that clients link without the server;
# dispatcher, registration and server procedures in the server; the
# command-line client tlclient.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TIRPC REQUIRED libtirpc)

set(tl_service_dir ${CMAKE_CURRENT_LIST_DIR}/..)
tl_add_library(tlProtocol
  SOURCES ${tl_service_dir}/tlXdr.cpp ${tl_service_dir}/tlClient.cpp
  HEADERS ${tl_service_dir}/tlTypes.h ${tl_service_dir}/tlXdr.h ${tl_service_dir}/tlClient.h
  DEPS ${TIRPC_LINK_LIBRARIES})
target_include_directories(tlProtocol PUBLIC ${TIRPC_INCLUDE_DIRS})

# The server side on its own, so its tests build without the rest of the server.
add_library(tlServer STATIC ${tl_service_dir}/TralvikServer.cpp ${tl_service_dir}/tlService.cpp)
target_link_libraries(tlServer PUBLIC tlProtocol RPCServer)
target_link_libraries(tessrak PUBLIC tlServer)

add_executable(tlclient ${tl_service_dir}/tlclient.cpp)
target_link_libraries(tlclient PRIVATE tlProtocol)
install(TARGETS tlclient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

tl_add_test(service_protocol_test SOURCES ${tl_service_dir}/tests/service_protocol_test.cpp
  DEPS tlProtocol LABELS service)
tl_add_test(service_server_test SOURCES ${tl_service_dir}/tests/service_server_test.cpp
  DEPS tlServer tl_alloccount LABELS service)
tl_add_test(rpc_transport_test SOURCES ${tl_service_dir}/tests/rpc_transport_test.cpp
  DEPS tlServer LABELS service)
tl_add_test(rpc_fuzz_test SOURCES ${tl_service_dir}/tests/rpc_fuzz_test.cpp
  DEPS tlServer LABELS service)

# Through the real server and the machine's rpcbind. One such server at a
# time: the service's program number is machine-wide, so these tests share
# the resource lock tralvik_service.
function(tl_add_server_test name source)
  if(NOT TL_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN} tlProtocol GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(${name} tralvik tlclient)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES
    ENVIRONMENT "TL_BINARY_DIR=${PROJECT_BINARY_DIR}" LABELS service RESOURCE_LOCK tralvik_service)
endfunction()
tl_add_server_test(service_tralvik_test ${tl_service_dir}/tests/service_tralvik_test.cpp)
tl_add_server_test(service_tlclient_test ${tl_service_dir}/tests/service_tlclient_test.cpp
  tl_runprogram)
