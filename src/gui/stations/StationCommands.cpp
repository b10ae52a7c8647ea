/*
 * Carries the station commands of the menus: add, modify, delete, reset, reset all and find
 * modules. Each command checks for a project and a tree and stops monitoring when a station is
 * selected. After every modal dialog or question it checks again that the project is unchanged and
 * the station still live, since other events run while a dialog is open. Stations are swapped
 * through Replace, which rebinds the project, the tree item and the view's selection to the new
 * object and hands the old one back to the caller to free.
 */
#include "stations/StationCommands.h"

#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "dialogs/CFindModulesDlg.h"
#include "dialogs/CSiteDlg.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "pages/CConfigHub.h"
#include "project/CProjMana.h"
#include "stations/CKelToolView.h"
#include "stations/WorkflowSupport.h"
#include "workflow/StationEdits.h"
#include "workflow/StationFlows.h"

#include <QDateTime>

#include <algorithm>

namespace kel {

namespace {

// The name a station is shown with: its own, or the "site" text when it has none.
std::string DisplayName(const CKelToolView& view, const std::string& name) {
    // An empty name falls back to the localized "site" text, so no station is shown without a
    // name.
    return name.empty() ? view.Localizer().GetSpeString("site") : name;
}

std::string FullLabel(const std::string& name, int number, const std::string& model) {
    // For example, name "Pump", number 3 and model "M" give "Pump(3)(M)"; ModifyStation compares
    // this with the old label to skip edits that change nothing.
    return FormatText("%s(%d)(%s)", {name, number, model});
}

} // namespace

// The target is the tree's current item rather than the view's selected station, and a station
// that has been removed meanwhile yields null.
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
    return kel::UniqueImageName(taken, stamp);
}

std::unique_ptr<CQorDataBase> StationCommands::Replace(CQorDataBase* old,
                                                       std::unique_ptr<CQorDataBase> fresh) {
    CQorDataBase* replacement = fresh.get();
    // The order matters: the project takes the new object first, then the tree item is rebound,
    // then the view adopts the replacement if it showed the old one, so the pages let go of the
    // old object while it still exists.
    std::unique_ptr<CQorDataBase> gone = ReplaceStation(*m_view.Project(), old, std::move(fresh));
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
    // The project check catches a project closed or switched while the dialog was open.
    if (dialog.exec() != QDialog::Accepted || m_view.Project() != project)
        return;
    // Into the map first: selecting its item makes the view check that the station is live.
    CQorDataBase* station = kel::AddStation(
        *project, dialog.Number(), ModelCodeOf(dialog.ModelName()),
        DisplayName(m_view, dialog.Name()),
        FromQ(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    if (!station)
        return;
    // The tree gets the station only after the project holds it, and a failed add leaves the tree
    // untouched.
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

    // The old number, model and label are kept so that the outcome can be sorted: a new model
    // remakes the object, a new number renumbers, and an unchanged label ends the command.
    const int oldNumber = station->m_nStation;
    const std::string oldModel = station->GetModelName();
    const QString oldLabel = m_view.LabelOf(station);
    const structSiteProp* site = project->SiteOf(oldNumber);
    CSiteDlg dialog(project->Stations(), false, m_view.Localizer(), &m_view);
    dialog.SetValues(oldModel, std::to_string(oldNumber), site ? site->Name : std::string());
    // The dialog is modal and the station may have been removed while it was open.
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
        // The new model's object is made with the new number; the old object's settings are not
        // carried over to it.
        std::unique_ptr<CQorDataBase> fresh = MakeStation(ModelCodeOf(model), number, 0);
        if (!fresh)
            return;
        CQorDataBase* replacement = fresh.get();
        std::unique_ptr<CQorDataBase> gone = Replace(station, std::move(fresh));
        // The new object is the one the user is looking at, whichever was shown before.
        m_view.AdoptStation(replacement);
        // The old object is freed only after the view has adopted the replacement, so the pages
        // never hold it once it is gone.
        gone.reset();
        station = replacement;
    } else if (number == oldNumber) {
        // Same model and number leaves only the name to change; an identical full label means
        // nothing is written.
        if (label == oldLabel)
            return;
    } else {
        RenumberStation(*project, station, number);
    }

    structSiteProp before;
    before.Num = oldNumber;
    structSiteProp after;
    after.Num = number;
    after.Name = name;
    // The site entry moves from the old number to the new number and name.
    project->ModifySite(before, after);
    // A station still monitored keeps its mark in the tree.
    const bool monitored = station->m_bMonitoring != 0;
    tree->SetStationText(station, monitored ? label + SpeText(m_view, "monitoring") : label);
    tree->SetStationImage(station,
                          monitored ? IStationTree::kImageMonitoring : IStationTree::kImageStation);
    // Only a renumbered station changes place in the tree.
    if (number != oldNumber)
        tree->PlaceByNumber(station);
    // The label above the pages picks up the new name and number.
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

    // The pages let go of it first, whatever they hold (a refused entry included).
    if (m_view.SelectedStation() == station)
        m_view.ClearStation();
    // The tree item goes before the project drops the object, so the tree never keeps a pointer to
    // it.
    tree->RemoveStation(station);
    kel::RemoveStation(*project, station);

    // The selection moves to the first station left; with none left, the view is cleared.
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
    // A day's settings go at one click: ask first, No unless the user says otherwise.
    const QString question = ToQ(FormatText(m_view.Localizer().GetExtString("ask-reset-station"),
                                            {FromQ(m_view.LabelOf(station))}));
    if (AskUser(m_view, MessageBoxes::Icon::Question, question, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No) != QMessageBox::Yes ||
        !IsLive(m_view, station))
        return;
    // Unlike add, modify and delete, monitoring stops only after the user has agreed.
    StopLineIfSelected();
    std::unique_ptr<CQorDataBase> fresh =
        MakeStation(station->m_nModel, station->m_nStation, station->m_bMonitoring);
    if (!fresh)
        return;
    CQorDataBase* replacement = fresh.get();
    std::unique_ptr<CQorDataBase> gone = Replace(station, std::move(fresh));
    // The old object held in gone is freed when the method returns, after the view has adopted the
    // replacement.
    m_view.AdoptStation(replacement);
}

void StationCommands::FindModules() {
    CProjMana* project = m_view.Project();
    IStationTree* tree = m_view.StationTree();
    if (!project || !tree)
        return;
    const PieLang::PieLocalizer& loc = m_view.Localizer();
    // The scan opens the port at one line setting after another: nothing else may use it.
    m_view.StopMonitorAll();
    // The engine's port is closed so that the scan dialog can open it at each line setting in
    // turn.
    if (CCmdModBus* engine = project->Engine())
        engine->ClosePort();
    // The project's own line first: a re-scan of a line set up here is over at its first pass.
    const SerialSettings& current = project->Serial();
    CFindModulesDlg dialog(m_view.Link(), current.Port, loc, &m_view, ScanLineOf(current));
    if (dialog.exec() != QDialog::Accepted || m_view.Project() != project)
        return;
    const std::vector<FoundModule> modules = dialog.Checked();
    // With no module checked, nothing changes, not even the serial settings.
    if (modules.empty())
        return;

    // The project's line is where the modules answered; the engine opens its port again with
    // these settings for the reads below.
    const ScanLine& line = modules.front().line;
    // All line settings come from the first checked module and the port from the dialog's options.
    SerialSettings serial = project->Serial();
    serial.Port = dialog.Options().port;
    serial.BaudRate = line.baud;
    serial.Parity = line.parity;
    serial.Mode = line.mode;
    serial.ByteSize = line.DataBits();
    serial.StopBit = line.stopBits;
    // With an engine, the change goes through it so that it reopens its port; without one, only
    // the project's settings are written.
    if (CCmdModBus* engine = project->Engine())
        engine->ChangeLine(serial);
    else
        project->Serial() = serial;

    std::vector<CQorDataBase*> added;
    for (const FoundModule& module : modules) {
        CQorDataBase* existing = project->Station(module.station);
        // A number the project does not have yet becomes a new station with the default name.
        if (!existing) {
            CQorDataBase* station = kel::AddStation(
                *project, module.station, module.model, DisplayName(m_view, ""),
                FromQ(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
            if (station) {
                tree->AddStation(station, m_view.LabelOf(station));
                added.push_back(station);
            }
            continue;
        }
        // The same number with the same model keeps its station and its settings.
        if (existing->m_nModel == module.model)
            continue;
        const QString question =
            ToQ(FormatText(loc.GetExtString("find-model-conflict"),
                           {module.station, existing->GetModelName(), module.modelName}));
        // A different model replaces the station only if the user agrees; the replacement is then
        // read from its module below, like a new station.
        if (AskUser(m_view, MessageBoxes::Icon::Question, question,
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes ||
            !IsLive(m_view, existing))
            continue;
        std::unique_ptr<CQorDataBase> fresh = MakeStation(module.model, module.station);
        if (!fresh)
            continue;
        CQorDataBase* replacement = fresh.get();
        std::unique_ptr<CQorDataBase> gone = Replace(existing, std::move(fresh));
        tree->SetStationText(replacement, m_view.LabelOf(replacement));
        tree->SetStationImage(replacement, IStationTree::kImageStation);
        added.push_back(replacement);
    }
    // The model questions above are modal, so the project is checked again.
    if (m_view.Project() != project)
        return;
    // For example, port 3, 9600 baud, parity 0 and mode 0 give "COM3 9600 bit/s", the "none"
    // parity text and "ASCII"; parity 2 is even, any other non-zero parity odd, and any non-zero
    // mode RTU.
    m_view.AppendOutput(
        ToQ(FormatText(loc.GetExtString("find-added"),
                       {static_cast<int>(added.size()),
                        FormatText("COM%d %d bit/s, %s, %s",
                                   {serial.Port, serial.BaudRate,
                                    loc.GetExtString(serial.Parity == 0   ? "find-parity-none"
                                                     : serial.Parity == 2 ? "find-parity-even"
                                                                          : "find-parity-odd"),
                                    std::string(serial.Mode == 0 ? "ASCII" : "RTU")})})));
    // When nothing is selected, the first station is selected so that the pages show one.
    if (m_view.SelectedStation() == nullptr && !tree->Stations().empty())
        tree->Select({tree->Stations().front(), TreeItemRef::kPageStation});
    if (added.empty())
        return;

    // Each new station takes what its module holds, as an upload would, so that the project
    // agrees with the modules and a Download All right after changes nothing. Read into a
    // scratch object first: a module that fails halfway leaves its station at the defaults.
    int read = 0;
    int unread = 0;
    bool portLost = false;
    // The project and the station are checked before and after each read, since ReadModule may let
    // other events run.
    for (CQorDataBase* station : added) {
        if (m_view.Project() != project)
            return;
        if (!IsLive(m_view, station))
            continue;
        const int number = station->m_nStation;
        std::unique_ptr<CQorDataBase> module;
        // Once the port is lost, the remaining stations are not read but are still counted and
        // reported as unread.
        if (!portLost) {
            m_view.AppendOutput(TipText(m_view, "tip-up-start", number));
            module = m_flows.ReadModule(station);
            // Without the port the others would only fail to open it, one message each.
            portLost = !module && m_flows.PortLost();
        }
        if (m_view.Project() != project)
            return;
        if (!IsLive(m_view, station))
            continue;
        if (module) {
            // The station takes the module's image only after a complete read, and the
            // configuration pages reload it when it is the selected station so they do not show
            // the old values.
            station->LoadImage(module->SaveImage());
            if (station == m_view.SelectedStation())
                m_view.ConfigHub()->SetStation(station);
            m_view.AppendOutput(TipText(m_view, "tip-up-ok", number));
            ++read;
        } else {
            m_view.AppendOutput(ToQ(FormatText(loc.GetExtString("find-read-failed"),
                                               {number, station->GetModelName()})));
            ++unread;
        }
    }
    // The closing line counts read and unread stations, which together make up every added station
    // that was still live.
    m_view.AppendOutput(ToQ(FormatText(loc.GetExtString("find-read-count"), {read, unread})));
}

void StationCommands::ResetAll() {
    IStationTree* tree = m_view.StationTree();
    CProjMana* project = m_view.Project();
    if (!project || !tree)
        return;
    // An empty tree ends the command before any question.
    const int count = static_cast<int>(tree->Stations().size());
    if (count == 0)
        return;
    const QString question =
        ToQ(FormatText(m_view.Localizer().GetExtString("ask-reset-all"), {count}));
    if (AskUser(m_view, MessageBoxes::Icon::Question, question, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No) != QMessageBox::Yes ||
        m_view.Project() != project)
        return;
    StopLineIfSelected();
    // The loop walks the list taken at this point, skipping stations no longer live; Replace
    // adopts the selected station's replacement itself, so no separate AdoptStation is needed
    // here.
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
