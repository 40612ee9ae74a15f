# The selection watcher and its copy probe.
target_sources(brevanto_pipeline PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/selectionwatcher.cpp ${CMAKE_CURRENT_LIST_DIR}/selectionwatcher.h)
target_link_libraries(brevanto_pipeline PUBLIC brevanto_platform_events)
