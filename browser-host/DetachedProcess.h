#pragma once
// Starts a program that outlives the host (the agent, from "About"). The child gets only the
// standard descriptors: its input is /dev/null and its output and error are the host's, so it never
// holds the browser's pipes or anything else the host has open. It runs in a session of its own,
// with the default signal dispositions, and is reaped when it ends while the host still runs.

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

namespace host {

class DetachedProcess {
public:
    // The child's process id, or none when it could not be started.
    static std::optional<pid_t> start(const QString& program, const QStringList& arguments);
};

}  // namespace host
