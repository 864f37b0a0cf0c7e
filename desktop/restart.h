#pragma once
// Restarting the program in place after an update: the event loop ends as a window close ends
// it, then the same path is executed again with the same arguments in this process. The
// instance lock is opened close-on-exec, so the new image takes it afresh; a new process would
// find it held and hand over to the dying one.
#include <string>
#include <vector>

#include "desktop/app.h"

namespace desktop {

// Reads the program's path from /proc/self/exe and keeps it with the arguments; call once at
// start-up, before anything can replace the file (afterwards the link ends in " (deleted)").
void remember_program(const std::vector<std::string>& args);
const std::string& program_path();

// Ends the event loop; `App::run` returns and the caller calls `restart_if_requested`.
void request_restart(App& app);
// Executes the remembered program when a restart was requested; returns when none was, or
// when the exec failed (with a message on standard error).
void restart_if_requested();

}  // namespace desktop
