/*
 * Fills a combo box with one entry per catalogue language name, in the given order. Each entry's
 * data holds the catalogue name itself, while its text is either that name or the translated
 * built-in label. The constructor selects the entry matching the stored language and records that
 * index as the opening one. accept records the final index and name, which the header's accessors
 * compare and return.
 */
#include "dialogs/CPrefsDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/QtText.h"
#include "dialogs/DialogSupport.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "settings/CKelSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kel {

CPrefsDlg::CPrefsDlg(const std::vector<std::string>& names, const std::string& current,
                     const PieLang::PieLocalizer& localizer, QWidget* parent)
    : QDialog(parent) {
    setObjectName("PrefsDlg");
    setWindowIcon(AppIcon());

    auto* group = new QGroupBox(this);
    SetCtrlId(group, kIdGroup);
    auto* label = new QLabel(group);
    SetCtrlId(label, kIdLanguageLabel);
    m_language = new QComboBox(group);
    SetCtrlId(m_language, kIdLanguage);
    // Wide enough for about fourteen characters whatever the entries are.
    m_language->setMinimumContentsLength(14);
    label->setBuddy(m_language);
    auto* note = new QLabel(group);
    SetCtrlId(note, kIdNote);
    MakeNoteLine(note, false);

    auto* grid = new QGridLayout(group);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_language, 0, 1);
    // The empty third column takes the spare width, so the label and the combo box keep their own
    // widths.
    grid->setColumnStretch(2, 1);
    grid->addWidget(note, 1, 0, 1, 3);

    auto* buttons = MakeOkCancelButtons(this, kIdOk, kIdCancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPrefsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    ApplyDialogTexts(localizer, this, "PrefsDlg");
    // Emptied so that entry i stands for names[i], which the index loop below relies on.
    m_language->clear();
    // The built-in language is chosen by its catalogue name, which the settings keep; the list
    // shows it by what it is, in the language in use.
    for (const auto& name : names)
        m_language->addItem(PieLang::EqualsIgnoringCase(name, CKelSettings::kDefaultLanguage)
                                ? ToQ(localizer.GetExtString("language-builtin"))
                                : ToQ(name),
                            ToQ(name));
    // The last entry of that name: of two files with the same name, the later one is chosen.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (PieLang::EqualsIgnoringCase(names[i], current))
            m_selected = static_cast<int>(i);
    // With no name matching current, m_selected stays -1 and the box shows no selection.
    m_language->setCurrentIndex(m_selected);
    m_opening = m_selected;
    FixDialogSize(this, 420);
}

void CPrefsDlg::accept() {
    m_selected = m_language->currentIndex();
    // Reads the item data, not the shown text, so the built-in language is stored by its catalogue
    // name; with nothing selected the name is empty.
    m_chosen = m_selected >= 0 ? FromQ(m_language->currentData().toString()) : std::string();
    QDialog::accept();
}

} // namespace kel
