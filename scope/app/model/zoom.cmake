# The capture control's zoom windows: their conditions and the zoom stages, which are buffer
# stages of the model, so they are built with it.
target_sources(VelotraceModel PRIVATE direct_control_zoom.cpp)

# The zoom windows over the real acquisition API: the resource-manager service as a child of
# the test, over the emulated systems.
zarn_test(velotrace_zoom_control_tests
    SOURCES tests/qt_app.cpp tests/direct_control_zoom_test.cpp
    LIBS VelotraceModel QxRmServiceTestSupport)
if(TARGET velotrace_zoom_control_tests)
    zarn_tree_paths(velotrace_zoom_control_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg
        VT_CAPTURE_TEST_DATA SOURCE scope/qxzarnex/tests/data
        VT_CAPTURE_DEMO_CONFIG SOURCE boards/userspace/qxdemo/config)
    add_dependencies(velotrace_zoom_control_tests stdzarn_classes_registration StdZarn QxRm
        QxDisp QxDemo QxSsm)
endif()
