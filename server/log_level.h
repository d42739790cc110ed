// LogLevel: how much one of the server's log lines matters. The journal gets it as the line's
// syslog priority (error 3, warning 4, info 6). A plain value; any thread.
#pragma once

namespace creel::server {

enum class LogLevel { Error, Warning, Info };

}  // namespace creel::server
