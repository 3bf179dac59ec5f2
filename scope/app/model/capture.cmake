# VelotraceCapture: the board side of the scope application: the acquisition API bound by
# ordinal at start, the capture configurations and the capture control with its thread,
# pushes, waits and transfers.
add_library(VelotraceCapture STATIC
    acquisition_api_table.cpp
    capture_configuration.cpp
    capture_environment.cpp
    card_acquisition.cpp
    direct_control.cpp
    direct_control_thread.cpp
    direct_control_transfer.cpp)
target_include_directories(VelotraceCapture PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(VelotraceCapture PUBLIC QxZarnEx QxDrvInterface ZarnPlatform)

if(ZARN_BUILD_TESTS)
    zarn_test(velotrace_capture_fake_tests
        SOURCES tests/capture_config_test.cpp tests/capture_control_test.cpp
                tests/capture_transfer_test.cpp tests/card_acquisition_test.cpp
                tests/scripted_api.cpp
        LIBS VelotraceCapture QxSsmFake ZarnPlatform)
endif()

# The engine over the real acquisition API: the resource-manager service as a child of the
# test, over two emulated systems.
if(ZARN_BUILD_TESTS)
    zarn_test(velotrace_capture_service_tests SOURCES tests/capture_service_test.cpp
        LIBS VelotraceCapture QxRmServiceTestSupport ZarnPlatform)
    zarn_tree_paths(velotrace_capture_service_tests
        VT_CAPTURE_TEST_DATA SOURCE scope/qxzarnex/tests/data
        VT_CAPTURE_DEMO_CONFIG SOURCE boards/userspace/qxdemo/config)
    add_dependencies(velotrace_capture_service_tests QxRm QxDisp QxDemo QxSsm)
endif()

zarn_benchmark(velotrace_get_data_bench SOURCES bench/get_data_bench.cpp
    LIBS VelotraceCapture QxSsmFake ZarnPlatform)
# The sample conversions are the hot loop of every display cycle: let them vectorise.
set_source_files_properties(direct_control_transfer.cpp PROPERTIES COMPILE_OPTIONS "-O3")
