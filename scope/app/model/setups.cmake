# Setups: the card's settings and its "Card" group, channel and trace setup groups with their
# forgiving restores, the channel's ASCII export and signal-file saves, the autosave record.
target_sources(VelotraceModel PRIVATE
    card_settings.cpp
    card_setup.cpp
    restore_hooks.cpp
    trace_setup.cpp)

# The setups over real setup files, the case's registry and the recording fake.
zarn_test(velotrace_setup_tests
    SOURCES tests/qt_app.cpp tests/card_setup_test.cpp tests/trace_setup_test.cpp
    LIBS VelotraceModel QxSsmFake)
if(TARGET velotrace_setup_tests)
    target_compile_definitions(velotrace_setup_tests PRIVATE
        STDZARN_CLASSES="${CMAKE_BINARY_DIR}/scope/stdzarn/tests/stdzarn_classes.reg")
    add_dependencies(velotrace_setup_tests stdzarn_classes_registration StdZarn)
endif()
