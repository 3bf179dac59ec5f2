# Signal files of the model: the header writer, the saves from stages and from the card's
# memory, split saves, and the save, open, partial-load, split-save and restore-error dialogs.
target_sources(VelotraceModel PRIVATE
    buffer_copy.cpp
    card_save.cpp
    file_dialog_resources.cpp
    file_messages.cpp
    file_strings.cpp
    partial_load.cpp
    restore_errors.cpp
    save_channel_command.cpp
    save_progress.cpp
    save_signal_dialog.cpp
    save_signal_rules.cpp
    scripted_file_dialogs.cpp
    send_to.cpp
    sig_header_writer.cpp
    sig_open_dialog.cpp
    sig_preview.cpp
    split_file_save.cpp
    split_file_save_rules.cpp
    split_save_command.cpp
    split_save_param.cpp)

if(ZARN_BUILD_TESTS)
    zarn_test(velotrace_files_tests
        SOURCES tests/qt_app.cpp tests/sig_header_writer_test.cpp tests/restore_errors_test.cpp
            tests/partial_load_test.cpp tests/card_save_test.cpp tests/scripted_api.cpp
            tests/split_file_save_test.cpp tests/save_signal_dialog_test.cpp
            tests/sig_open_dialog_test.cpp tests/send_to_test.cpp tests/file_ops_helper_test.cpp tests/scripted_file_dialogs_test.cpp
        LIBS VelotraceModel QxFs QxSsmFake)
    zarn_tree_paths(velotrace_files_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
    add_dependencies(velotrace_files_tests StdZarn stdzarn_classes_registration zarn_vtmodel)
endif()

# The card saves over the resource-manager service and two emulated systems.
if(ZARN_BUILD_TESTS)
    zarn_test(velotrace_card_save_tests
        SOURCES tests/qt_app.cpp tests/card_save_service_test.cpp
        LIBS VelotraceModel QxFs QxRmServiceTestSupport)
    zarn_tree_paths(velotrace_card_save_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg
        VT_CAPTURE_TEST_DATA SOURCE scope/qxzarnex/tests/data
        VT_CAPTURE_DEMO_CONFIG SOURCE boards/userspace/qxdemo/config)
    add_dependencies(velotrace_card_save_tests QxRm QxDisp QxDemo QxSsm StdZarn
        stdzarn_classes_registration)
endif()

# Saving a record from the card beside the plain transfer and write, over the service and
# the emulated systems. It reads the class registration the tests build.
if(ZARN_BUILD_TESTS)
    zarn_benchmark(velotrace_card_save_bench
        SOURCES bench/card_save_bench.cpp bench/emulated_service.cpp
        LIBS VelotraceModel)
endif()
if(TARGET velotrace_card_save_bench)
    zarn_tree_paths(velotrace_card_save_bench
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg
        VT_BENCH_SYSTEMS SOURCE scope/qxzarnex/tests/data
        VT_BENCH_DEMO_REGISTRY SOURCE boards/userspace/qxdemo/config/qxdemo.reg
        VT_BENCH_SERVICE TARGET QxRm)
    add_dependencies(velotrace_card_save_bench stdzarn_classes_registration StdZarn QxRm QxDisp
        QxDemo QxSsm)
endif()
