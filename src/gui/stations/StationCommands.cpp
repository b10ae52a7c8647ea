#include "stations/StationCommands.h"

#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "dialogs/CSiteDlg.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/WorkflowSupport.h"

#include <QDateTime>

#include <algorithm>

namespace kel {

namespace {

// The name a station is shown with: its own, or the "site" text when it has none.
std::string DisplayName(const CKelToolView& view, const std::string& name) {
    return name.empty() ? view.Localizer().GetSpeString("site") : name;
}

std::string FullLabel(const std::string& name, int number, const std::string& model) {
    return FormatText("%s(%d)(%s)", {name, number, model});
}

const structSiteProp* SiteOf(CProjMana& project, int number) {
    for (const structSiteProp& site : project.Sites())
        if (site.Num == number)
            return &site;
    return nullptr;
}

} // namespace

CQorDataBase* StationCommands::Target() const {
    IStationTree* tree = m_view.StationTree();
    if (!tree)
        return nullptr;
    CQorDataBase* station = tree->Current().station;
    return IsLive(m_view, station) ? station : nullptr;
}

void StationCommands::StopLineIfSelected() {
    if (m_view.SelectedStation())
        m_view.StopMonitorAll();
}

std::string StationCommands::UniqueImageName(const std::vector<std::string>& taken,
                                             const std::string& stamp) {
    std::string name = stamp;
    for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
        name = stamp + "_" + std::to_string(n);
    return name;
}

std::unique_ptr<CQorDataBase> StationCommands::MakeStation(std::uint16_t model, int number,
                                                           std::uint8_t monitoring) {
    std::unique_ptr<CQorDataBase> station = CreateStationData(model);
    if (station) {
        station->m_nModel = model;
        station->m_nStation = static_cast<std::uint16_t>(number);
        station->m_bMonitoring = monitoring;
    }
    return station;
}

std::unique_ptr<CQorDataBase> StationCommands::Replace(CQorDataBase* old,
                                                       std::unique_ptr<CQorDataBase> fresh) {
    CProjMana* project = m_view.Project();
    // Queued commands of the old object go, and a command of it under way is waited for.
    if (CCmdModBus* engine = project->Engine())
        engine->RemoveStation(old);
    auto& stations = project->Stations();
    std::unique_ptr<CQorDataBase> gone;
    auto it = stations.find(old->m_nStation);
    if (it != stations.end() && it->second.get() == old) {
        gone = std::move(it->second);
        stations.erase(it);
    }
    CQorDataBase* replacement = fresh.get();
    stations[replacement->m_nStation] = std::move(fresh);
    if (IStationTree* tree = m_view.StationTree())
        tree->ReplaceStation(old, replacement);
    if (m_view.SelectedStation() == old)
        m_view.AdoptStation(replacement);
    return gone;
}

void StationCommands::AddStation() {
    CProjMana* project = m_view.Project();
    IStationTree* tree = m_view.StationTree();
    if (!project || !tree)
        return;
    StopLineIfSelected();
    CSiteDlg dialog(project->Stations(), true, m_view.Localizer(), &m_view);
    if (dialog.exec() != QDialog::Accepted || m_view.Project() != project)
        return;
    const int number = dialog.Number();
    std::unique_ptr<CQorDataBase> fresh = MakeStation(ModelCodeOf(dialog.ModelName()), number, 0);
    if (!fresh || project->Stations().count(number) != 0)
        return;

    structSiteProp site;
    site.Num = number;
    site.Name = DisplayName(m_view, dialog.Name());
    std::vector<std::string> taken;
    for (const structSiteProp& s : project->Sites())
        taken.push_back(s.ConfigData);
    site.ConfigData = UniqueImageName(
        taken, FromQ(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    site.MonData = site.ConfigData;

    // Into the map first: selecting its item makes the view check that the station is live.
    CQorDataBase* station = fresh.get();
    project->Stations()[number] = std::move(fresh);
    project->Sites().push_back(site);
    tree->AddStation(station, m_view.LabelOf(station));
    tree->Select({station, TreeItemRef::kPageConfig});
}

void StationCommands::ModifyStation() {
    CProjMana* project = m_view.Project();
    IStationTree* tree = m_view.StationTree();
    CQorDataBase* station = Target();
    if (!project || !tree || !station)
        return;
    StopLineIfSelected();

    const int oldNumber = station->m_nStation;
    const std::string oldModel = station->GetModelName();
    const QString oldLabel = m_view.LabelOf(station);
    const structSiteProp* site = SiteOf(*project, oldNumber);
    CSiteDlg dialog(project->Stations(), false, m_view.Localizer(), &m_view);
    dialog.SetValues(oldModel, std::to_string(oldNumber), site ? site->Name : std::string());
    if (dialog.exec() != QDialog::Accepted || !IsLive(m_view, station))
        return;

    const std::string model = dialog.ModelName();
    const int number = dialog.Number();
    const std::string name = DisplayName(m_view, dialog.Name());
    const QString label = ToQ(FullLabel(name, number, model));

    if (model != oldModel) {
        if (AskUser(m_view, MessageBoxes::Icon::Question, TipText(m_view, "tip-type-change"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        if (!IsLive(m_view, station))
            return;
        std::unique_ptr<CQorDataBase> fresh = MakeStation(ModelCodeOf(model), number, 0);
        if (!fresh)
            return;
        CQorDataBase* replacement = fresh.get();
        std::unique_ptr<CQorDataBase> gone = Replace(station, std::move(fresh));
        // The new object is the one the user is looking at, whichever was shown before.
        m_view.AdoptStation(replacement);
        gone.reset();
        station = replacement;
    } else if (number == oldNumber) {
        if (label == oldLabel)
            return;
    } else {
        // The worker must not be reading the number while it changes.
        if (CCmdModBus* engine = project->Engine())
            engine->RemoveStation(station);
        auto& stations = project->Stations();
        std::unique_ptr<CQorDataBase> owned = std::move(stations[oldNumber]);
        stations.erase(oldNumber);
        station->m_nStation = static_cast<std::uint16_t>(number);
        stations[number] = std::move(owned);
    }

    structSiteProp before;
    before.Num = oldNumber;
    structSiteProp after;
    after.Num = number;
    after.Name = name;
    project->ModifySite(before, after);
    // A station still monitored keeps its mark in the tree.
    const bool monitored = station->m_bMonitoring != 0;
    tree->SetStationText(station, monitored ? label + SpeText(m_view, "monitoring") : label);
    tree->SetStationImage(station,
                          monitored ? IStationTree::kImageMonitoring : IStationTree::kImageStation);
    m_view.ShowPage();
}

void StationCommands::DeleteStation() {
    CProjMana* project = m_view.Project();
    IStationTree* tree = m_view.StationTree();
    CQorDataBase* station = Target();
    if (!project || !tree || !station)
        return;
    StopLineIfSelected();
    const std::string label = FromQ(m_view.LabelOf(station));
    const QString question =
        ToQ(FormatText(m_view.Localizer().GetTipString("tip-del-site"), {label}));
    if (AskUser(m_view, MessageBoxes::Icon::Question, question,
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!IsLive(m_view, station))
        return;

    const int number = station->m_nStation;
    // The pages let go of it first, whatever they hold (a refused entry included).
    if (m_view.SelectedStation() == station)
        m_view.ClearStation();
    if (CCmdModBus* engine = project->Engine())
        engine->RemoveStation(station);
    tree->RemoveStation(station);
    project->RemoveSite(static_cast<std::uint16_t>(number));
    project->Stations().erase(number);

    const std::vector<CQorDataBase*> left = tree->Stations();
    if (!left.empty())
        tree->Select({left.front(), TreeItemRef::kPageStation});
    else
        m_view.ClearStation();
}

void StationCommands::ResetStation() {
    CQorDataBase* station = Target();
    if (!station)
        return;
    StopLineIfSelected();
    std::unique_ptr<CQorDataBase> fresh =
        MakeStation(station->m_nModel, station->m_nStation, station->m_bMonitoring);
    if (!fresh)
        return;
    CQorDataBase* replacement = fresh.get();
    std::unique_ptr<CQorDataBase> gone = Replace(station, std::move(fresh));
    m_view.AdoptStation(replacement);
}

void StationCommands::ResetAll() {
    IStationTree* tree = m_view.StationTree();
    if (!m_view.Project() || !tree)
        return;
    StopLineIfSelected();
    for (CQorDataBase* station : tree->Stations()) {
        if (!IsLive(m_view, station))
            continue;
        std::unique_ptr<CQorDataBase> fresh =
            MakeStation(station->m_nModel, station->m_nStation, station->m_bMonitoring);
        if (fresh)
            Replace(station, std::move(fresh)); // the old object goes here
    }
}

} // namespace kel
