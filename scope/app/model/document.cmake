# The system document (channels, views, commands, the acquisition thread and the system's
# setup) and the scope buffer stages' filling from the capture control.
target_sources(VelotraceModel PRIVATE
    card_stage.cpp
    system_commands.cpp
    system_cycle.cpp
    system_document.cpp
    system_setup.cpp)
