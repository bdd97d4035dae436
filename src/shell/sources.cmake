# Plain (Qt-free) sources of this folder go into orvalis_core.
target_sources(orvalis_core PRIVATE
    shell/autostart_entry.cpp
    shell/check_report.cpp
    shell/command_line.cpp
    shell/mail_server_form.cpp
    shell/one_pass.cpp
    shell/printable_text.cpp
    shell/profile.cpp
    shell/settings_transfer.cpp
    shell/site_list_commands.cpp
    shell/terms_of_use.cpp
)
# --version prints the project's version.
set_property(SOURCE shell/command_line.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS ORVALIS_VERSION="${PROJECT_VERSION}")
