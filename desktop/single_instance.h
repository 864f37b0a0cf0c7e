#pragma once
// One application process per user: the first holds a lock in the user's runtime folder and
// listens on a socket beside it; a later start hands its arguments and working directory over
// and exits 0. A holder that does not answer (one still starting or ending) is waited for about
// five seconds, after which the start fails rather than ending without a window.
#include <functional>
#include <string>
#include <vector>

#include "desktop/app.h"

namespace desktop {

using InstanceCallback =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;

// The single-instance plugin. `args` are the process arguments handed over by a second start.
Plugin single_instance_plugin(std::vector<std::string> args, InstanceCallback callback);

// The folder of the lock and socket: $XDG_RUNTIME_DIR/<identifier>, or a per-user folder under
// /tmp when the session has no runtime folder.
std::string runtime_dir(std::string_view identifier);

}  // namespace desktop
