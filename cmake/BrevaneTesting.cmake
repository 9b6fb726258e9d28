# brevane_add_gtest(NAME SOURCES src... LIBS lib... [QT] [TIMEOUT seconds])
#
# One GoogleTest executable. Every test case runs in its own process (ctest
# discovers them), so process-wide state (the plug-in pointer, the entry lock,
# signal dispositions) never leaks from one case into the next. QT links the
# test main that creates a QApplication on the offscreen platform. TIMEOUT
# bounds each case (default 900 seconds): a bound for a hang only, far above
# what a case needs on a loaded machine under the sanitizers.
find_package(GTest REQUIRED)
include(GoogleTest)

function(brevane_add_gtest name)
  cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE brevane_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE brevane_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    BREVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    BREVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # A table's row is named by its case alone, not by a print of its value.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 600
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${T_TIMEOUT})
endfunction()

# brevane_add_host_test(NAME SOURCES src... LIBS lib... [QT])
#
# A test that runs ems-host against the staged product bundle.
function(brevane_add_host_test name)
  brevane_add_gtest(${name} ${ARGN})
  add_dependencies(${name} ems-host brevane_bundle)
  target_compile_definitions(${name} PRIVATE
    EMS_HOST_PROGRAM="$<TARGET_FILE:ems-host>"
    BREVANE_BUNDLE="${BREVANE_STAGE_DIR}/Brevane.bundle")
endfunction()
