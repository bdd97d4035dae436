# Site list files and metrics files: reading, writing, and the one-shot check's exit code.
target_sources(orvalis_core PRIVATE
    exchange/address_check.cpp
    exchange/atomic_file.cpp
    exchange/bookmark_scanner.cpp
    exchange/check_exit_code.cpp
    exchange/csv_scanner.cpp
    exchange/format_detection.cpp
    exchange/pass_figures.cpp
    exchange/plain_text_scanner.cpp
    exchange/site_list_export.cpp
    exchange/site_list_format.cpp
    exchange/site_list_import.cpp
    exchange/site_metrics.cpp
    exchange/urls_yaml_scanner.cpp
    exchange/utf8_text.cpp
)
