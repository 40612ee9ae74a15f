# The typing controller: the loop, insert and copy, and the operations the selection bar and the rewrite
# flow fill in.
target_sources(brevanto_pipeline PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/translatecontroller.cpp ${CMAKE_CURRENT_LIST_DIR}/translatecontroller.h
  ${CMAKE_CURRENT_LIST_DIR}/translatecontroller_insert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/translatecontroller_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/translatecontroller_rewrite.cpp ${CMAKE_CURRENT_LIST_DIR}/controllertexts.h)
target_link_libraries(brevanto_pipeline PUBLIC brevanto_bubble brevanto_history)
