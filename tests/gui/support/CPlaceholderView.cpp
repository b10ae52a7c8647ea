/*
 * Stands in for the main view: a blue label at the top shows the selected live station. Setting a
 * project attaches its engine with the project's serial port and empties the selection. Stop
 * Monitor All empties the engine's queue, writes one stop tip and clears every station's
 * monitoring flag and tree image. The tree and the output are optional; the steps that use them
 * are skipped while they are unset.
 */
#include "support/CPlaceholderView.h"

#include "common/QtText.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"
#include "stations/StationLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kel {

CPlaceholderView::CPlaceholderView(const PieLang::PieLocalizer& localizer, QWidget* parent)
    : QWidget(parent), m_localizer(localizer) {
    // Tests find the view and its label by these object names.
    setObjectName("MainView");
    m_label = new QLabel(this);
    m_label->setObjectName("stationLabel");
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_label->setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addStretch();
}

void CPlaceholderView::SetProject(CProjMana* project) {
    m_project = project;
    if (project && project->Engine())
        project->Engine()->Attach(nullptr, &project->Serial());
    // Clearing here keeps the label from showing a station of the previous project.
    ClearStation();
}

void CPlaceholderView::OnTreeSelectionChanging(const TreeItemRef&, const TreeItemRef& next) {
    // A selection without a project, without a station, or of a station that is not live is
    // ignored, and the label keeps showing the station selected before.
    if (!m_project || !next.station || !m_project->IsLiveStation(next.station))
        return;
    m_selected = next.station;
    m_label->setText(StationLabel(m_project, m_selected, m_localizer));
}

void CPlaceholderView::ClearStation() {
    m_selected = nullptr;
    m_label->clear();
}

void CPlaceholderView::StopMonitorAll() {
    if (!m_project)
        return;
    if (m_project->Engine())
        m_project->Engine()->ClearQueue();
    // The tip is chosen before the loop clears the flags. With nothing selected it is
    // "tip-set-stop".
    const bool monitored = m_selected && m_selected->m_bMonitoring;
    if (m_output)
        m_output->AppendLine(
            ToQ(m_localizer.GetTipString(monitored ? "tip-monitor-stop" : "tip-set-stop")));
    // Every station of the project is cleared, whether or not it was being monitored.
    for (auto& [num, station] : m_project->Stations()) {
        station->m_bMonitoring = 0;
        if (m_tree)
            m_tree->SetStationImage(station.get(), IStationTree::kImageStation);
    }
}

QString CPlaceholderView::LabelText() const {
    return m_label->text();
}

} // namespace kel
