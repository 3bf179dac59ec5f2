# The system document and the scope buffer stages' filling from the capture control.
target_sources(VelotraceModel PRIVATE
    card_stage.cpp)
