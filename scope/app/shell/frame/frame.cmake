# The main frame of Velotrace with its tool bar, menu, docking bars (systems, displays,
# channels, info view), the display status bar and the frame's commands; part of the shell
# library, which creates the frame.
target_sources(VelotraceShell PRIVATE
    frame/frame_app.cpp
    frame/frame_bars.cpp
    frame/frame_resources.cpp
    frame/frame_rules.cpp
    frame/frame_view_links.cpp
    frame/main_frame_commands.cpp
    frame/session_end.cpp
    frame/status_bar.cpp
    frame/systems_bar.cpp
    frame/tab_controls.cpp
    frame/vt_main_frame.cpp
    frame/watch_bar.cpp)
# The channels and displays bars with their pages.
target_link_libraries(VelotraceShell PUBLIC VelotraceDialogs VelotracePages)
if(ZARN_BUILD_TESTS)
    add_subdirectory(frame/tests)
endif()
zarn_benchmark(velotrace_info_view_bench SOURCES frame/bench/info_view_bench.cpp
    LIBS VelotraceShell)
if(TARGET velotrace_info_view_bench)
    zarn_tree_paths(velotrace_info_view_bench
        STDZARN_CLASSES BUILD scope/stdzarn/tests/stdzarn_classes.reg)
endif()
