# websql_subsystem(NAME DIR_NAME DEPS...)
# Makes the static (PIC) library websql_NAME from every .cpp of the calling folder and
# records it for libwebsql.so. A folder with no sources yet gives an INTERFACE library
# carrying the dependencies, so that later subsystems can link it already.
function(websql_subsystem name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
  if(_src)
    add_library(websql_${name} STATIC ${_src})
    target_include_directories(websql_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(websql_${name} PRIVATE WEBSQL_REVISION="${PROJECT_VERSION}")
    target_link_libraries(websql_${name} PUBLIC ${ARGN})
    set_property(GLOBAL APPEND PROPERTY WEBSQL_ARCHIVES websql_${name})
  else()
    add_library(websql_${name} INTERFACE)
    target_include_directories(websql_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(websql_${name} INTERFACE ${ARGN})
  endif()
endfunction()

# websql_tests(SUBSYSTEM LIBS...)
# One test program per test folder from its *_test.cpp files, and a second one from its
# *_mt_test.cpp files labelled "threaded" (the ThreadSanitizer build runs those). Both link
# the shared test helpers (websql_test_support, tests/support). A folder that sets
# WEBSQL_TESTS_NEED_PG before the call makes its tests require the private PostgreSQL
# cluster that the CTest fixture "pgcluster" starts (tests/CMakeLists.txt).
function(websql_tests name)
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB _mt CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_mt_test.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(_st ${_all})
  if(_mt)
    list(REMOVE_ITEM _st ${_mt})
  endif()
  if(_st)
    add_executable(test_${name} ${_st} ${_support})
    target_link_libraries(test_${name} PRIVATE ${ARGN} websql_test_support GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(test_${name} PRIVATE
      WEBSQL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" WEBSQL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_compile_definitions(test_${name} PRIVATE WEBSQL_PG_INFO_DIR="${PROJECT_BINARY_DIR}/pgcluster")
    set(_fixture "")
    if(WEBSQL_TESTS_NEED_PG)
      set(_fixture FIXTURES_REQUIRED pgcluster)
    endif()
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${name}" ENVIRONMENT "WEBSQL_LIB=$<TARGET_FILE:websql>" ${_fixture})
  endif()
  if(_mt)
    add_executable(test_${name}_mt ${_mt} ${_support})
    target_link_libraries(test_${name}_mt PRIVATE ${ARGN} websql_test_support GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(test_${name}_mt PRIVATE
      WEBSQL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" WEBSQL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_compile_definitions(test_${name}_mt PRIVATE WEBSQL_PG_INFO_DIR="${PROJECT_BINARY_DIR}/pgcluster")
    set(_fixture "")
    if(WEBSQL_TESTS_NEED_PG)
      set(_fixture FIXTURES_REQUIRED pgcluster)
    endif()
    gtest_discover_tests(test_${name}_mt DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "threaded" ENVIRONMENT "WEBSQL_LIB=$<TARGET_FILE:websql>" ${_fixture})
    set_property(GLOBAL APPEND PROPERTY WEBSQL_THREADED_TESTS test_${name}_mt)
  endif()
endfunction()
