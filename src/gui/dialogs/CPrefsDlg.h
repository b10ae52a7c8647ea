#pragma once
// Preferences (resource 312, language section "PrefsDlg"): the interface language, chosen among
// the languages found at start-up. The new language takes effect at the next start; the caller
// stores it and asks whether to restart.

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;

namespace kel {

namespace PieLang {
class PieLocalizer;
}

class CPrefsDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        kIdOk = 1,
        kIdCancel = 2,
        kIdGroup = 1014,
        kIdLanguageLabel = 1015,
        kIdLanguage = 1016,
        kIdNote = 1017,
    };

    // names: the catalogue's language names in catalogue order; current: the stored language.
    CPrefsDlg(const std::vector<std::string>& names, const std::string& current,
              const PieLang::PieLocalizer& localizer, QWidget* parent);

    // After OK: the entry selected then (-1 none) and its catalogue name (what the settings
    // keep, also for the built-in language shown by its own name); the index selected at
    // opening.
    int SelectedIndex() const { return m_selected; }
    int OpeningIndex() const { return m_opening; }
    std::string ChosenName() const { return m_chosen; }
    bool LanguageChanged() const { return m_selected != m_opening; }

    void accept() override;

private:
    QComboBox* m_language;
    int m_selected = -1;
    int m_opening = -1;
    std::string m_chosen;
};

} // namespace kel
