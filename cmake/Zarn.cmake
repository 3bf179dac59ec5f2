# Helpers shared by every deliverable's CMakeLists.

# zarn_test(NAME SOURCES ... [LIBS ...] [SERIAL])
# A GoogleTest program in tests/, linked with the common test main that gives every
# test process its own registry, event log and object namespace. CTest runs each case in a
# process of its own, and the whole program once more as one process in a random order
# (NAME.WholeProgramShuffled), as a developer runs it by hand: no case may lean on what
# another left behind.
function(zarn_test name)
    if(NOT ZARN_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zarn_testmain GTest::gtest GTest::gmock)
    zarn_use_test_pch(${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZARN_TEST_OUTPUT_DIRECTORY})
    set(props TIMEOUT 300)
    if(ARG_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    add_test(NAME ${name}.WholeProgramShuffled COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${name}.WholeProgramShuffled PROPERTIES ${props} TIMEOUT 600)
endfunction()

# ccache keys clang's precompiled-header options (-Xclang -include <header>) by the header's
# absolute path, which its base directory does not reach: with clang, a clone in another folder
# would compile every file of a target with a precompiled header again. Clang builds (the fuzz
# targets) therefore parse their headers in each file, which the cache then keeps.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_LAUNCHER)
    set(ZARN_NO_PCH ON)
endif()

# The test programs' precompiled header: GoogleTest, GoogleMock and the standard headers most
# tests include, parsed once per build tree instead of once per test file. Every test program
# reuses the one header of zarn_test_pch, which is compiled with the code model every test
# program takes (-fPIC), so the compiler accepts it in each of them.
# It also declares the build-tree paths that zarn_tree_paths hands to test programs.
set(ZARN_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cmath>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <sstream> <string>
    <thread> <vector> <platform/testsupport/build_tree.h>)
# The C++ headers of a precompiled header, kept out of the target's C files.
function(_zarn_cxx_only out)
    set(list "")
    foreach(header IN LISTS ARGN)
        string(REGEX REPLACE ">$" "$<ANGLE-R>" header "${header}")
        list(APPEND list "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    set(${out} ${list} PARENT_SCOPE)
endfunction()

function(zarn_make_test_pch)
    if(NOT ZARN_BUILD_TESTS OR TARGET zarn_test_pch OR ZARN_NO_PCH)
        return()
    endif()
    add_library(zarn_test_pch OBJECT ${ZARN_SOURCE_ROOT}/cmake/pch/anchor.cpp)
    target_link_libraries(zarn_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_include_directories(zarn_test_pch PRIVATE ${CMAKE_SOURCE_DIR})
    set_target_properties(zarn_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(zarn_test_pch PRIVATE -fPIC)
    _zarn_cxx_only(headers ${ZARN_TEST_PCH_HEADERS})
    target_precompile_headers(zarn_test_pch PRIVATE ${headers})
endfunction()

# zarn_use_test_pch(TARGET): a test-like program (GoogleTest, built as an executable) takes the
# shared precompiled header.
function(zarn_use_test_pch target)
    if(TARGET zarn_test_pch AND NOT ZARN_NO_PCH)
        target_precompile_headers(${target} REUSE_FROM zarn_test_pch)
        # Qt asks its users for -fPIC; every test program takes it, so one header fits all.
        target_compile_options(${target} PRIVATE -fPIC)
        # Code of the standard headers that comes from a precompiled header loses its
        # system-header mark in GCC 12, so the false alarms that compiler's flow warnings give
        # on inlined basic_string copies at -O2 reach the tests as errors. Those warnings are
        # off for test programs there; everything else keeps them.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
            target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-restrict
                -Wno-stringop-overflow -Wno-stringop-overread)
        endif()
    endif()
endfunction()

# zarn_qt_pch(TARGET): a library or program with many files on the window layer compiles the
# Qt headers they share once. Each such target has a header of its own, so its flags match.
set(ZARN_QT_PCH_HEADERS <QtCore/QObject> <QtCore/QString> <QtCore/QTimer> <QtGui/QImage>
    <QtGui/QPainter> <QtWidgets/QApplication> <QtWidgets/QDialog> <QtWidgets/QWidget>
    <string> <vector> <memory> <functional> <map>)
function(zarn_qt_pch target)
    if(NOT ZARN_NO_PCH)
        _zarn_cxx_only(headers ${ZARN_QT_PCH_HEADERS})
        target_precompile_headers(${target} PRIVATE ${headers})
    endif()
endfunction()

# zarn_tree_paths(TARGET NAME KIND VALUE [NAME KIND VALUE ...])
# Defines the macro NAME for TARGET as the path of a file of the build or the source tree, as a
# `const char*` that platform/testsupport/build_tree.h finds when the program runs. The compile
# line then names no folder of this clone, so a clone in another folder reuses every cached
# object. KIND is BUILD (VALUE a path below the build tree, absolute or relative to it), SOURCE
# (the same below the source tree), TARGET (VALUE a target of the build tree: its file) or
# TARGET_DIR (the folder of that file). The macro is an expression, not a string literal: it
# joins no adjacent literal. For programs that lie in the build tree (tests/, bin/, bench/).
function(zarn_tree_paths target)
    math(EXPR leftover "${ARGC} % 3")
    if(ARGC LESS 4 OR NOT leftover EQUAL 1)
        message(FATAL_ERROR "zarn_tree_paths(${target}): NAME KIND VALUE triples expected")
    endif()
    math(EXPR last "${ARGC} - 1")
    foreach(at RANGE 1 ${last} 3)
        math(EXPR at_kind "${at} + 1")
        math(EXPR at_value "${at} + 2")
        set(name "${ARGV${at}}")
        set(kind "${ARGV${at_kind}}")
        set(value "${ARGV${at_value}}")
        if(kind STREQUAL "BUILD" OR kind STREQUAL "SOURCE")
            if(kind STREQUAL "BUILD")
                set(root ${CMAKE_BINARY_DIR})
                set(call buildPath)
            else()
                set(root ${CMAKE_SOURCE_DIR})
                set(call sourcePath)
            endif()
            if(IS_ABSOLUTE "${value}")
                file(RELATIVE_PATH value ${root} ${value})
            endif()
            if(value MATCHES "^\\.\\.")
                message(FATAL_ERROR "zarn_tree_paths(${target}): ${name} lies outside ${root}")
            endif()
        elseif(kind STREQUAL "TARGET")
            set(value "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${value}>,${CMAKE_BINARY_DIR}>")
            set(call buildPath)
        elseif(kind STREQUAL "TARGET_DIR")
            set(value "$<PATH:RELATIVE_PATH,$<TARGET_FILE_DIR:${value}>,${CMAKE_BINARY_DIR}>")
            set(call buildPath)
        else()
            message(FATAL_ERROR "zarn_tree_paths(${target}): unknown kind ${kind} of ${name}")
        endif()
        target_compile_definitions(${target} PRIVATE "${name}=zarn::test::${call}(\"${value}\")")
    endforeach()
    target_link_libraries(${target} PRIVATE zarn_buildtree)
    # Test programs see the declarations through the shared precompiled header, which must come
    # first; every other program has them put in front of each C++ file.
    set(uses_pch "$<BOOL:$<TARGET_PROPERTY:PRECOMPILE_HEADERS_REUSE_FROM>>")
    set(header ${CMAKE_SOURCE_DIR}/platform/testsupport/build_tree.h)
    target_compile_options(${target} PRIVATE
        "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:${uses_pch}>>:-include${header}>")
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

# The source root, for the record layout header that generated sources include.
set(ZARN_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# zarn_version_record(TARGET DESCRIPTION text [FILE_VERSION a.b.c.d] [STRINGS Key=Value ...])
# Gives a library or program its version record: a "Zarn" note in an allocated note section
# (layout in platform/version/version_note.h) holding the fixed version part and one
# translation 040904b0 of strings. Both versions come from the project version with the
# build number $ZARN_BUILD_NUMBER (read when the build is configured, else 0) as fourth part;
# FILE_VERSION sets the file version alone. The Windows name of the file ("QxDisp.dll" for
# libQxDisp.so, "QxRm.exe" for the program QxRm) is its OriginalFilename. STRINGS replace a
# default string of the same key or add one.
function(zarn_version_record target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION;FILE_VERSION" "STRINGS")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "zarn_version_record(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if("${ARG_DESCRIPTION}" STREQUAL "")
        message(FATAL_ERROR "zarn_version_record(${target}): DESCRIPTION is required")
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(extension ".exe")
        set(file_type ZARN_VS_TYPE_APP)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        set(extension ".dll")
        set(file_type ZARN_VS_TYPE_DLL)
    else()
        message(FATAL_ERROR "zarn_version_record(${target}): only programs and shared libraries carry a record")
    endif()

    set(build_number 0)
    if(NOT "$ENV{ZARN_BUILD_NUMBER}" STREQUAL "")
        set(build_number "$ENV{ZARN_BUILD_NUMBER}")
        if(NOT build_number MATCHES "^[0-9]+$" OR build_number GREATER 65535)
            message(FATAL_ERROR "ZARN_BUILD_NUMBER '${build_number}' is not a number from 0 to 65535")
        endif()
    endif()
    set(product_version "")
    foreach(part MAJOR MINOR PATCH)
        set(value "${CMAKE_PROJECT_VERSION_${part}}")
        if(value STREQUAL "")
            set(value 0)
        endif()
        string(APPEND product_version "${value}.")
    endforeach()
    string(APPEND product_version "${build_number}")
    set(file_version "${product_version}")
    if(DEFINED ARG_FILE_VERSION)
        set(file_version "${ARG_FILE_VERSION}")
    endif()
    _zarn_version_words(${target} "${file_version}" file_ms file_ls file_commas)
    _zarn_version_words(${target} "${product_version}" product_ms product_ls product_commas)

    # Each string is kept as its C literal. The base name is taken when the build is
    # generated, after every OUTPUT_NAME is known.
    set(base_name "$<TARGET_FILE_BASE_NAME:${target}>")
    set(keys CompanyName FileDescription FileVersion InternalName LegalCopyright
        OriginalFilename ProductName ProductVersion)
    _zarn_c_string(literal_CompanyName "Dorvanic")
    _zarn_c_string(literal_FileDescription "${ARG_DESCRIPTION}")
    _zarn_c_string(literal_FileVersion "${file_commas}")
    set(literal_InternalName "\"${base_name}\"")
    _zarn_c_string(literal_LegalCopyright "Copyright (C) Dorvanic")
    set(literal_OriginalFilename "\"${base_name}${extension}\"")
    _zarn_c_string(literal_ProductName "Quadralynx")
    _zarn_c_string(literal_ProductVersion "${product_commas}")
    foreach(item IN LISTS ARG_STRINGS)
        string(FIND "${item}" "=" equals)
        if(equals LESS 1)
            message(FATAL_ERROR "zarn_version_record(${target}): STRINGS entry '${item}' is not Key=Value")
        endif()
        string(SUBSTRING "${item}" 0 ${equals} key)
        math(EXPR value_start "${equals} + 1")
        string(SUBSTRING "${item}" ${value_start} -1 value)
        if(NOT key IN_LIST keys)
            list(APPEND keys "${key}")
        endif()
        _zarn_c_string(literal_${key} "${value}")
    endforeach()

    set(strings "")
    foreach(key IN LISTS keys)
        _zarn_c_string(literal_key "${key}")
        string(APPEND strings "    ${literal_key} \"\\0\" ${literal_${key}} \"\\0\" \\\n")
    endforeach()

    set(source ${CMAKE_CURRENT_BINARY_DIR}/zarn_version/${target}_version_note.c)
    file(GENERATE OUTPUT ${source} CONTENT "/* Version record of ${target}, written by zarn_version_record. */
#include <stddef.h>
#include \"platform/version/version_note.h\"

#define RECORD_STRINGS \\
${strings}    \"\"

struct VersionNoteImage {
    ZarnVersionNoteHeader header;
    VS_FIXEDFILEINFO fixed;
    uint32_t translationCount;
    uint32_t translation;
    uint32_t stringBytes;
    char strings[sizeof(RECORD_STRINGS)];
};

/* The strings' own terminating NUL is padding, not part of the record. */
#define RECORD_STRING_BYTES (sizeof(RECORD_STRINGS) - 1)

__attribute__((section(ZARN_VERSION_NOTE_SECTION), used, retain, aligned(4)))
static const struct VersionNoteImage version_note = {
    {sizeof(ZARN_VERSION_NOTE_OWNER),
     offsetof(struct VersionNoteImage, strings) + RECORD_STRING_BYTES -
         offsetof(struct VersionNoteImage, fixed),
     ZARN_VERSION_NOTE_TYPE, ZARN_VERSION_NOTE_OWNER},
    {ZARN_VS_SIGNATURE, ZARN_VS_STRUCT_VERSION, ${file_ms}u, ${file_ls}u, ${product_ms}u,
     ${product_ls}u, ZARN_VS_FLAGS_MASK, 0u, ZARN_VS_OS_WINDOWS32, ${file_type}, 0u, 0u, 0u},
    1u,
    ZARN_VERSION_LANGUAGE | ZARN_VERSION_CODE_PAGE << 16,
    RECORD_STRING_BYTES,
    RECORD_STRINGS};
")
    target_sources(${target} PRIVATE ${source})
    set_property(SOURCE ${source} APPEND PROPERTY INCLUDE_DIRECTORIES ${ZARN_SOURCE_ROOT})
endfunction()

# "a.b.c.d" -> the two double words as hexadecimal and the text "a, b, c, d".
function(_zarn_version_words target version out_ms out_ls out_commas)
    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "zarn_version_record(${target}): version '${version}' is not a.b.c.d")
    endif()
    set(parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
    foreach(part IN LISTS parts)
        if(part GREATER 65535)
            message(FATAL_ERROR "zarn_version_record(${target}): version part ${part} is over 65535")
        endif()
    endforeach()
    list(GET parts 0 a)
    list(GET parts 1 b)
    list(GET parts 2 c)
    list(GET parts 3 d)
    math(EXPR ms "(${a} << 16) | ${b}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR ls "(${c} << 16) | ${d}" OUTPUT_FORMAT HEXADECIMAL)
    set(${out_ms} ${ms} PARENT_SCOPE)
    set(${out_ls} ${ls} PARENT_SCOPE)
    set(${out_commas} "${a}, ${b}, ${c}, ${d}" PARENT_SCOPE)
endfunction()

# A CMake text as a C string literal. "$" is closed off into a literal of its own so that
# neither a generator expression nor a hexadecimal escape can swallow what follows.
function(_zarn_c_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "?" "\\?" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    string(REPLACE "$" "\\x24\" \"" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()
