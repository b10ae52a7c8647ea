#pragma once
// kelbridge-sim in a process of its own, serving simulated modules on a pseudo-terminal. The
// benchmarks that measure the program's load run the modules apart, so that the CPU they count
// is the program's alone.

#include <QProcess>
#include <QStringList>

#include <string>

namespace kel {

class SimProcess {
public:
    SimProcess();
    // Stops the program when it still runs.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The arguments for one module: its station address and model.
    static QStringList Station(int address, int model);

    // Starts kelbridge-sim with these arguments and returns the device it serves (the first thing
    // it prints); empty, said on stderr, when it did not start within five seconds. Its own
    // complaints go to this program's stderr.
    std::string Start(const QStringList& args);
    // Asks it to end and waits for it (a simulator with a tally file writes its last one on the
    // way out); nothing when it is not running.
    void Stop();

private:
    QProcess m_process;
};

} // namespace kel
