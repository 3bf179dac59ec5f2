# Signal files of the model: the header writer, the saves from stages and from the card's
# memory, split saves, and the save, open, partial-load, split-save and restore-error dialogs.
target_sources(VelotraceModel PRIVATE
    file_dialog_resources.cpp
    file_strings.cpp
    file_utilities.cpp
    partial_load.cpp
    restore_errors.cpp
    sig_header_writer.cpp)

if(ZARN_BUILD_TESTS)
    zarn_test(velotrace_files_tests
        SOURCES tests/qt_app.cpp tests/sig_header_writer_test.cpp tests/restore_errors_test.cpp
            tests/partial_load_test.cpp
        LIBS VelotraceModel QxFs)
endif()
