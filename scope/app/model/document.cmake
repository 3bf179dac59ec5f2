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
    SOURCES tests/qt_app.cpp tests/stage_base_test.cpp
    LIBS VelotraceModel)
if(TARGET velotrace_stage_tests)
    target_compile_definitions(velotrace_stage_tests PRIVATE
        STDZARN_CLASSES="${CMAKE_BINARY_DIR}/scope/stdzarn/tests/stdzarn_classes.reg")
    add_dependencies(velotrace_stage_tests stdzarn_classes_registration StdZarn)
endif()
