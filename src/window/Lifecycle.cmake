# The life of connections and of the application: start-up, connecting,
# reconnecting, shutdown, remembered message dialogs, event sounds, the tray.
target_sources(orvane_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MessageDlgUnit.h ${CMAKE_CURRENT_LIST_DIR}/MessageDlgUnit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormLifecycle.h ${CMAKE_CURRENT_LIST_DIR}/MainFormLifecycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormConnect.cpp
)
# Adler-32 of the remembered messages.
target_link_libraries(orvane_window PRIVATE ZLIB::ZLIB)
