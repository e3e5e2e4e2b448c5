# add_unit_test(NAME SOURCES ... LIBS ...)
# Builds a test executable and registers it with CTest. Widget tests run on
# the offscreen platform with a UTF-8 locale in the UTC+8 zone. Each test gets
# its own loopback address for its fake server, so tests may run in parallel,
# and its own configuration directory, never the user's.
set(AUTOPOOL_NEXT_TEST_HOST 2 CACHE INTERNAL "")
# Two build trees testing on one machine at once each need their own net.
set(AUTOPOOL_TEST_NET "127.0.0" CACHE STRING "first three octets of the tests' loopback addresses")
function(add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  if(TARGET autopool_webengine_delete_shim)
    target_link_libraries(${name} PRIVATE autopool_webengine_delete_shim)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(host_octet ${AUTOPOOL_NEXT_TEST_HOST})
  math(EXPR next "${host_octet} + 1")
  set(AUTOPOOL_NEXT_TEST_HOST ${next} CACHE INTERNAL "")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/Testing/config/${name};QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;TZ=Asia/Shanghai;AUTOPOOL_TEST_HOST=${AUTOPOOL_TEST_NET}.${host_octet};QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu;QTWEBENGINE_DISABLE_SANDBOX=1")
endfunction()
