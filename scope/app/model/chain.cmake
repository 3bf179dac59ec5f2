# The processing chain: derived stages that consume other stages in their own threads
# (averaged, math, sub-channel and FFT stages) and the channels that play numbered sets of
# signal files back as one.
target_sources(VelotraceModel PRIVATE
    producer_consumer.cpp
    avg_info.cpp
    average_stage.cpp
    math_stage.cpp
    sub_condition.cpp
    sub_stage.cpp
    fft_stage.cpp
    chain_factory.cpp
    multi_file_channel.cpp)

zarn_test(velotrace_chain_tests
    SOURCES tests/qt_app.cpp tests/chain_test.cpp tests/math_stage_test.cpp
        tests/average_stage_test.cpp tests/sub_stage_test.cpp tests/fft_stage_test.cpp
        tests/multi_file_test.cpp
    LIBS VelotraceModel)
if(TARGET velotrace_chain_tests)
    zarn_tree_paths(velotrace_chain_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg
        FFT_CLASSES BUILD standins/fftcomputation/fftcomputation_classes.reg)
    add_dependencies(velotrace_chain_tests stdzarn_classes_registration StdZarn
        fftcomputation_classes_registration FftComputation)
endif()

# Derived channels on their real stages inside the system document.
zarn_test(velotrace_chain_system_tests
    SOURCES tests/qt_app.cpp tests/chain_system_test.cpp
    LIBS VelotraceModel QxSsmFake)
if(TARGET velotrace_chain_system_tests)
    zarn_tree_paths(velotrace_chain_system_tests
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
    add_dependencies(velotrace_chain_system_tests stdzarn_classes_registration StdZarn)
endif()

if(ZARN_BUILD_BENCHMARKS AND ZARN_BUILD_TESTS)
    zarn_benchmark(velotrace_chain_bench SOURCES bench/chain_bench.cpp LIBS VelotraceModel)
    zarn_tree_paths(velotrace_chain_bench
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
    add_dependencies(velotrace_chain_bench stdzarn_classes_registration StdZarn)
endif()
