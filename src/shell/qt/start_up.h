#pragma once

#include "shell/command_line.h"
#include "shell/qt/sequence_ports.h"

namespace orvalis {

class MonitorDialog;
class TrayPresence;

/// The start-up before the window first shows: title, command line, animation thread, the
/// profile, the connect mode, the terms on the first start, the checking thread and, on an
/// autorun start, the steps into the tray. False when the user declined the terms (the program
/// then ends without saving anything).
bool StartUp(MonitorDialog& window, TrayPresence& presence, const SequencePorts& ports,
             const CommandLine& commandLine);

}  // namespace orvalis
