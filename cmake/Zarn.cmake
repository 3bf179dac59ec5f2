# Helpers shared by every deliverable's CMakeLists.

# zarn_test(NAME SOURCES ... [LIBS ...] [SERIAL])
# A GoogleTest program in tests/, linked with the common test main that gives every
# test process its own registry, event log and object namespace.
function(zarn_test name)
    if(NOT ZARN_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zarn_testmain GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZARN_TEST_OUTPUT_DIRECTORY})
    set(props TIMEOUT 300)
    if(ARG_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# zarn_benchmark(NAME SOURCES ... [LIBS ...]): a Google Benchmark program in bin/bench/.
function(zarn_benchmark name)
    if(NOT ZARN_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# zarn_export_only(TARGET SYMBOLS ...): the shared library exports exactly these names.
function(zarn_export_only target)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
    list(JOIN ARGN ";\n    " body)
    file(WRITE ${script} "{\n  global:\n    ${body};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# Adds every child folder of the current folder that has a CMakeLists.txt, in name order.
function(zarn_add_child_folders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
