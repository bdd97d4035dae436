# Headers that nearly every file of a target includes, parsed once per target instead of once
# per file: the Qt widget headers and GoogleTest cost seconds a file, and a sanitizer build from
# nothing on two cores is about a quarter quicker with them. The test command turns them on for
# its two sanitizer builds only. The normal build goes without: it shows a file that forgot an
# include, and GCC 12 at -O2 mistakes some string copies for overflows (-Warray-bounds) when the
# standard headers come in through a precompiled header.
option(ORVALIS_PCH "Precompile the headers most files include" OFF)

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
