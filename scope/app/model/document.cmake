# The system document (channels, views, commands, the acquisition thread and the system's
# setup) and the scope buffer stages' filling from the capture control.
target_sources(VelotraceModel PRIVATE
    card_stage.cpp
    system_commands.cpp
    system_cycle.cpp
    system_document.cpp
    system_setup.cpp)

# The stage base and the file stages over real waveform objects in the case's registry.
zarn_test(velotrace_stage_tests
    SOURCES tests/qt_app.cpp tests/stage_base_test.cpp tests/file_stage_test.cpp
    LIBS VelotraceModel QxFs)
if(TARGET velotrace_stage_tests)
    zarn_tree_paths(velotrace_stage_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
    add_dependencies(velotrace_stage_tests stdzarn_classes_registration StdZarn)
endif()

# Card stages over the real acquisition API: the resource-manager service as a child of the
# test, over the emulated systems.
zarn_test(velotrace_card_stage_tests
    SOURCES tests/qt_app.cpp tests/card_stage_service_test.cpp
    LIBS VelotraceModel QxRmServiceTestSupport)
if(TARGET velotrace_card_stage_tests)
    zarn_tree_paths(velotrace_card_stage_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg
        VT_CAPTURE_TEST_DATA SOURCE scope/qxzarnex/tests/data
        VT_CAPTURE_DEMO_CONFIG SOURCE boards/userspace/qxdemo/config)
    add_dependencies(velotrace_card_stage_tests stdzarn_classes_registration StdZarn QxRm QxDisp
        QxDemo QxSsm)
endif()

# The system document offscreen in a real MDI frame with small test views.
zarn_test(velotrace_system_tests
    SOURCES tests/qt_app.cpp tests/system_document_test.cpp tests/system_setup_test.cpp
    LIBS VelotraceModel QxSsmFake)
if(TARGET velotrace_system_tests)
    zarn_tree_paths(velotrace_system_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
    add_dependencies(velotrace_system_tests stdzarn_classes_registration StdZarn)
endif()

# A card stage's fill beside the plain transfer and widening, over the service and the
# emulated systems; one idle system cycle. It reads the class registration the tests
# build.
if(ZARN_BUILD_TESTS)
    zarn_benchmark(velotrace_card_stage_bench
        SOURCES bench/card_stage_bench.cpp bench/emulated_service.cpp
        LIBS VelotraceModel)
endif()
if(TARGET velotrace_card_stage_bench)
    zarn_tree_paths(velotrace_card_stage_bench
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg
        VT_BENCH_SYSTEMS SOURCE scope/qxzarnex/tests/data
        VT_BENCH_DEMO_REGISTRY SOURCE boards/userspace/qxdemo/config/qxdemo.reg
        VT_BENCH_SERVICE TARGET QxRm)
    add_dependencies(velotrace_card_stage_bench stdzarn_classes_registration StdZarn QxRm QxDisp
        QxDemo QxSsm)
endif()

# The driver program's system documents and stages over the real acquisition API: the
# resource-manager service and the driver as children of the test, over emulated systems.
zarn_test(velotrace_system_driver_service_tests
    SOURCES tests/qt_app.cpp tests/helper_system_service_test.cpp
    LIBS VelotraceModel QxRmServiceTestSupport)
if(TARGET velotrace_system_driver_service_tests)
    zarn_tree_paths(velotrace_system_driver_service_tests
        VT_CAPTURE_TEST_DATA SOURCE scope/qxzarnex/tests/data
        VT_CAPTURE_DEMO_CONFIG SOURCE boards/userspace/qxdemo/config
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
    add_dependencies(velotrace_system_driver_service_tests QxRm QxDisp QxDemo QxSsm
        stdzarn_classes_registration StdZarn zarn_vtmodel)
endif()
