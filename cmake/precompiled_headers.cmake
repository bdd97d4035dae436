# Headers that nearly every file of a target includes, parsed once per target instead of once
# per file: the Qt widget headers and GoogleTest cost seconds a file. A build from nothing on two
# cores is minutes shorter for it, and the test command makes three builds.
# -DORVALIS_PCH=OFF builds without them, which shows a file that forgot an include.
option(ORVALIS_PCH "Precompile the headers most files include" ON)

set(orvalis_pch_std
    <algorithm> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
    <mutex> <optional> <string> <string_view> <thread> <utility> <vector>)
set(orvalis_pch_qt
    <QApplication> <QComboBox> <QDialog> <QDir> <QHeaderView> <QLabel> <QLineEdit> <QObject>
    <QPainter> <QPushButton> <QString> <QThread> <QTimer> <QTreeView> <QVBoxLayout>)

# orvalis_precompile(target [QT] [GTEST] [HEADERS <more>...])
function(orvalis_precompile target)
    if(NOT ORVALIS_PCH)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "QT;GTEST" "" "HEADERS")
    set(headers ${orvalis_pch_std})
    if(arg_QT)
        list(APPEND headers ${orvalis_pch_qt})
    endif()
    if(arg_GTEST)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    list(APPEND headers ${arg_HEADERS})
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
