target_sources(orvalis_core PRIVATE
    history/check_codec.cpp
    history/history_file.cpp
    history/history_prune.cpp
    history/history_queries.cpp
    history/history_store.cpp
    history/site_details.cpp
    history/sqlite_db.cpp
)
