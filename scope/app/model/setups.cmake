# Setups: the card's settings and its "Card" group, channel and trace setup groups with their
# forgiving restores, the channel's ASCII export and signal-file saves, the autosave record.
target_sources(VelotraceModel PRIVATE
    card_settings.cpp
    card_setup.cpp
    card_deep_view.cpp
    channel_setup.cpp
    channel_export.cpp
    channel_autosave.cpp
    restore_hooks.cpp
    trace_setup.cpp)

# The setups over real setup files, the case's registry and the recording fake.
zarn_test(velotrace_setup_tests
    SOURCES tests/qt_app.cpp tests/card_setup_test.cpp tests/trace_setup_test.cpp
        tests/channel_setup_test.cpp tests/channel_export_test.cpp
        tests/autosave_record_test.cpp tests/card_settings_test.cpp
        tests/helper_setup_test.cpp
    LIBS VelotraceModel QxSsmFake)
if(TARGET velotrace_setup_tests)
    target_compile_definitions(velotrace_setup_tests PRIVATE
        STDZARN_CLASSES="${CMAKE_BINARY_DIR}/scope/stdzarn/tests/stdzarn_classes.reg")
    add_dependencies(velotrace_setup_tests stdzarn_classes_registration StdZarn zarn_vtmodel)
endif()

zarn_benchmark(velotrace_ascii_export_bench SOURCES bench/ascii_export_bench.cpp
    LIBS VelotraceModel)

# The card's setup over the real acquisition API: the resource-manager service as a child of
# the test, over emulated systems.
zarn_test(velotrace_setup_service_tests
    SOURCES tests/qt_app.cpp tests/card_setup_service_test.cpp tests/helper_card_service_test.cpp
    LIBS VelotraceModel QxRmServiceTestSupport)
if(TARGET velotrace_setup_service_tests)
    target_compile_definitions(velotrace_setup_service_tests PRIVATE
        VT_CAPTURE_TEST_DATA="${CMAKE_SOURCE_DIR}/scope/qxzarnex/tests/data"
        VT_CAPTURE_DEMO_CONFIG="${CMAKE_SOURCE_DIR}/boards/userspace/qxdemo/config"
        STDZARN_CLASSES="${CMAKE_BINARY_DIR}/scope/stdzarn/tests/stdzarn_classes.reg")
    add_dependencies(velotrace_setup_service_tests QxRm QxDisp QxDemo QxSsm
        stdzarn_classes_registration StdZarn zarn_vtmodel)
endif()
