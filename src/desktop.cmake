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

target_sources(orvalis_desktop PRIVATE
    ${PROJECT_SOURCE_DIR}/resources/resources.qrc
    alerts/desktop_notifications.cpp
    alerts/emblem_icon.cpp
    alerts/keyring_password_store.cpp
    alerts/qt_desktop_shell.cpp
    alerts/qt_tray_view.cpp
    alerts/qt_user_messages.cpp
    alerts/tray_host.cpp
    shell/address_edit_delegate.cpp
    shell/application.cpp
    shell/dialog_units.cpp
    shell/display_guard.cpp
    shell/mail_server_dialog.cpp
    shell/monitor_dialog.cpp
    shell/qt_main_window_port.cpp
    shell/profile_save_notice.cpp
    shell/qt_profile_store.cpp
    shell/session_end.cpp
    shell/settings_dialog.cpp
    shell/single_instance.cpp
    shell/site_list_header.cpp
    shell/site_list_saver.cpp
    shell/site_list_view.cpp
    shell/site_table_model.cpp
    shell/status_mark_delegate.cpp
    shell/tray_presence.cpp
    shell/window_geometry.cpp
)

add_executable(orvalis-pro main.cpp)
target_link_libraries(orvalis-pro PRIVATE orvalis_desktop)
set_target_properties(orvalis-pro PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
