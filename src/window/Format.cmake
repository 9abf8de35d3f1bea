# Chat line formatting: control codes, colour table, timestamps, smileys,
# received-text decoding and the composition of formatted lines.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ChatFormat.h ${CMAKE_CURRENT_LIST_DIR}/ChatFormat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Smileys.h ${CMAKE_CURRENT_LIST_DIR}/Smileys.cpp
)
