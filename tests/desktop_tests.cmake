# Tests of the Qt layer: every tests/<folder>/qt/*.cpp, mirroring src/<folder>/qt/, goes into
# one program, desktop_tests, with the main of tests/support/qt/.
find_package(Qt6 REQUIRED COMPONENTS Test)
file(GLOB desktop_test_sources CONFIGURE_DEPENDS */qt/*.cpp)
list(FILTER desktop_test_sources EXCLUDE REGEX "/programs/qt/")
add_executable(desktop_tests ${desktop_test_sources})
target_link_libraries(desktop_tests PRIVATE test_support orvalis_desktop Qt6::Test GTest::gtest)
orvalis_precompile(desktop_tests QT GTEST HEADERS <QTest>)
gtest_discover_tests(desktop_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS desktop RESOURCE_LOCK host)

# Saves and checks profiles in a process of its own, so a test can kill it in the middle.
add_executable(profile_saver programs/qt/profile_saver.cpp)
target_link_libraries(profile_saver PRIVATE orvalis_desktop)
add_dependencies(desktop_tests profile_saver)
target_compile_definitions(desktop_tests PRIVATE
    ORVALIS_PROFILE_SAVER="$<TARGET_FILE:profile_saver>")

# Claims the single instance, so that tests can run several copies side by side.
add_executable(instance_probe programs/qt/instance_probe.cpp)
target_link_libraries(instance_probe PRIVATE orvalis_desktop)
add_dependencies(desktop_tests instance_probe)
target_compile_definitions(desktop_tests PRIVATE
    ORVALIS_INSTANCE_PROBE="$<TARGET_FILE:instance_probe>")

# Starts the widget toolkit behind the display guard, with or without a display.
add_executable(display_probe programs/qt/display_probe.cpp)
target_link_libraries(display_probe PRIVATE orvalis_desktop)
add_dependencies(desktop_tests display_probe)
target_compile_definitions(desktop_tests PRIVATE
    ORVALIS_DISPLAY_PROBE="$<TARGET_FILE:display_probe>")

# Runs password requests against the desktop's keyring, inside a private session in the tests.
add_executable(keyring_probe programs/qt/keyring_probe.cpp)
target_link_libraries(keyring_probe PRIVATE orvalis_desktop)
add_dependencies(desktop_tests keyring_probe)
target_compile_definitions(desktop_tests PRIVATE
    ORVALIS_KEYRING_PROBE="$<TARGET_FILE:keyring_probe>")

# Pictures of the main window, for a person to look at.
target_compile_definitions(desktop_tests PRIVATE
    ORVALIS_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")


# Runs the main window over the real profile until a signal ends the session.
add_executable(session_end_probe programs/qt/session_end_probe.cpp)
target_link_libraries(session_end_probe PRIVATE orvalis_desktop test_support)
add_dependencies(desktop_tests session_end_probe)
target_compile_definitions(desktop_tests PRIVATE
    ORVALIS_SESSION_END_PROBE="$<TARGET_FILE:session_end_probe>")

# Closes the main window while its checking thread never stops, and ends as the program ends.
add_executable(close_probe programs/qt/close_probe.cpp)
target_link_libraries(close_probe PRIVATE orvalis_desktop test_support)
add_dependencies(desktop_tests close_probe)
target_compile_definitions(desktop_tests PRIVATE ORVALIS_CLOSE_PROBE="$<TARGET_FILE:close_probe>")

# The real program, for the tests of its commands without a window.
add_dependencies(desktop_tests orvalis-pro)
target_compile_definitions(desktop_tests PRIVATE ORVALIS_PROGRAM="$<TARGET_FILE:orvalis-pro>")
