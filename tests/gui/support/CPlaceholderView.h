#pragma once
// A stand-in for the main view, for tests of the frame and the application that are about the
// window around the view, not the station pages: the client area shows the selected station's
// label, Stop Monitor All empties the engine's queue and clears the monitoring flags, and the
// station commands are not offered.

#include "common/MainViewInterface.h"

#include <QWidget>

class QLabel;

namespace kel {

namespace PieLang {
class PieLocalizer;
}

class CPlaceholderView : public QWidget, public IMainView {
    Q_OBJECT
public:
    explicit CPlaceholderView(const PieLang::PieLocalizer& localizer, QWidget* parent = nullptr);

    QWidget* Widget() override { return this; }
    void SetStationTree(IStationTree* tree) override { m_tree = tree; }
    void SetProject(CProjMana* project) override;
    void SetOutput(IOutputSink* output) override { m_output = output; }
    void OnTreeSelectionChanging(const TreeItemRef& previous, const TreeItemRef& next) override;
    void ClearStation() override;
    CQorDataBase* SelectedStation() const override { return m_selected; }
    void RunCommand(int) override {}
    bool IsCommandEnabled(int) const override { return false; }
    void StopMonitorAll() override;
    bool IsPageValid() override { return true; }
    void SetIgnoreWorkerMessages(bool ignore) override { m_ignore = ignore; }
    bool IgnoreWorkerMessages() const override { return m_ignore; }
    void SetAppActive(bool) override {}

    QString LabelText() const;

private:
    const PieLang::PieLocalizer& m_localizer;
    IStationTree* m_tree = nullptr;
    IOutputSink* m_output = nullptr;
    CProjMana* m_project = nullptr;
    CQorDataBase* m_selected = nullptr;
    bool m_ignore = false;
    QLabel* m_label;
};

} // namespace kel
