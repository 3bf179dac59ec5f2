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
    LIBS VelotraceModel QxSsmFake)
if(TARGET velotrace_setup_tests)
    zarn_tree_paths(velotrace_setup_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
    add_dependencies(velotrace_setup_tests stdzarn_classes_registration StdZarn)
endif()

# The driver program's setup operations, the driver as a child process. A test program of its
# own: once such a child has been started, the thread checker reports races in the in-process
# cases run after it that it does not report otherwise.
zarn_test(velotrace_setup_driver_tests
    SOURCES tests/qt_app.cpp tests/helper_setup_test.cpp
    LIBS VelotraceModel QxSsmFake)
if(TARGET velotrace_setup_driver_tests)
    zarn_tree_paths(velotrace_setup_driver_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
    add_dependencies(velotrace_setup_driver_tests stdzarn_classes_registration StdZarn
        zarn_vtmodel)
endif()

zarn_benchmark(velotrace_ascii_export_bench SOURCES bench/ascii_export_bench.cpp
    LIBS VelotraceModel)

# The card's setup, and the driver's card operations, over the real acquisition API: the
# resource-manager service as a child of the test, over emulated systems. Two test programs:
# under the thread checker the service's start must not follow the threads a previous case
# leaves behind.
foreach(kind card driver)
    if(kind STREQUAL card)
        set(target velotrace_setup_service_tests)
        set(source tests/card_setup_service_test.cpp)
    else()
        set(target velotrace_setup_driver_service_tests)
        set(source tests/helper_card_service_test.cpp)
    endif()
    zarn_test(${target} SOURCES tests/qt_app.cpp ${source}
        LIBS VelotraceModel QxRmServiceTestSupport)
    if(TARGET ${target})
        zarn_tree_paths(${target}
            VT_CAPTURE_TEST_DATA SOURCE scope/qxzarnex/tests/data
            VT_CAPTURE_DEMO_CONFIG SOURCE boards/userspace/qxdemo/config
            STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
        add_dependencies(${target} QxRm QxDisp QxDemo QxSsm stdzarn_classes_registration
            StdZarn zarn_vtmodel)
    endif()
endforeach()
