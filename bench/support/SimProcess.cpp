#include "SimProcess.h"

#include <QDeadlineTimer>

#include <cstdio>

namespace kel {

SimProcess::SimProcess() {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SimProcess::~SimProcess() {
    Stop();
}

QStringList SimProcess::Station(int address, int model) {
    return {QStringLiteral("--station"), QStringLiteral("%1:%2").arg(address).arg(model)};
}

std::string SimProcess::Start(const QStringList& args) {
    m_process.start(QStringLiteral(KEL_SIM_PROGRAM), args);
    // The device comes on a line of its own once the line is served; a read may bring part of
    // that line only, so read on until it is whole.
    const QDeadlineTimer deadline(5000);
    QByteArray out;
    while (!out.contains('\n') && m_process.waitForReadyRead(deadline.remainingTime()))
        out += m_process.readAllStandardOutput();
    const QByteArray device = out.left(out.indexOf('\n')).trimmed();
    if (!out.contains('\n') || device.isEmpty()) {
        std::fprintf(stderr, "kelbridge-sim did not start\n");
        Stop();
        return {};
    }
    return device.toStdString();
}

void SimProcess::Stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

} // namespace kel
