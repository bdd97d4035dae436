# orvalis_desktop: the Qt layer (windows, tray, desktop notifications, the QSettings profile
# backend, the keyring) over orvalis_core, and the program itself.
find_package(Qt6 REQUIRED COMPONENTS DBus Network Widgets)
find_package(Qt6Keychain REQUIRED)

add_library(orvalis_desktop STATIC)
target_link_libraries(orvalis_desktop PUBLIC orvalis_core Qt6::DBus Qt6::Network Qt6::Widgets)
target_link_libraries(orvalis_desktop PRIVATE Qt6Keychain::Qt6Keychain)

# On X11 the tray host is found by its selection owner, asked over Qt's own xcb connection.
find_package(PkgConfig)
if(PkgConfig_FOUND)
    pkg_check_modules(XCB IMPORTED_TARGET xcb)
endif()
if(XCB_FOUND)
    target_link_libraries(orvalis_desktop PRIVATE PkgConfig::XCB)
    target_compile_definitions(orvalis_desktop PRIVATE ORVALIS_HAVE_XCB)
endif()
set_target_properties(orvalis_desktop PROPERTIES AUTOMOC ON AUTORCC ON)
orvalis_precompile(orvalis_desktop QT)

target_sources(orvalis_desktop PRIVATE
    ${PROJECT_SOURCE_DIR}/resources/resources.qrc
    alerts/qt/alert_mail_dispatch.cpp
    alerts/qt/desktop_notifications.cpp
    alerts/qt/emblem_icon.cpp
    alerts/qt/keyring_password_store.cpp
    alerts/qt/qt_desktop_shell.cpp
    alerts/qt/qt_tray_view.cpp
    alerts/qt/qt_user_messages.cpp
    alerts/qt/tray_host.cpp
    shell/qt/address_edit_delegate.cpp
    shell/qt/application.cpp
    shell/qt/close_sequence.cpp
    shell/qt/command_runner.cpp
    shell/qt/details_window.cpp
    shell/qt/details_windows.cpp
    shell/qt/dialog_units.cpp
    shell/qt/display_guard.cpp
    shell/qt/import_dialog.cpp
    shell/qt/mail_server_dialog.cpp
    shell/qt/monitor_dialog.cpp
    shell/qt/more_settings_dialog.cpp
    shell/qt/outside_additions.cpp
    shell/qt/qt_main_window_port.cpp
    shell/qt/profile_save_notice.cpp
    shell/qt/qt_profile_store.cpp
    shell/qt/response_chart_view.cpp
    shell/qt/session_end.cpp
    shell/qt/settings_dialog.cpp
    shell/qt/single_instance.cpp
    shell/qt/site_list_header.cpp
    shell/qt/site_list_files.cpp
    shell/qt/site_list_menu.cpp
    shell/qt/site_list_saver.cpp
    shell/qt/site_list_transfer.cpp
    shell/qt/site_list_view.cpp
    shell/qt/site_table_model.cpp
    shell/qt/start_up.cpp
    shell/qt/status_mark_delegate.cpp
    shell/qt/terms_question.cpp
    shell/qt/tray_presence.cpp
    shell/qt/window_geometry.cpp
)

add_executable(orvalis-pro main.cpp)
target_link_libraries(orvalis-pro PRIVATE orvalis_desktop)
set_target_properties(orvalis-pro PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
