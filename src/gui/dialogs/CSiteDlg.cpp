/*
 * Edits one station of the project: its name, its model from a fixed list of four, and its station
 * number. The number list offers 1 to kMaxStation, greys numbers already in the stations map and,
 * when adding, preselects the first free one. SetValues loads values into the controls and records
 * the opening number. accept reads the controls back and refuses a number the map already holds.
 * Only after that check does it store the model, the number and the trimmed name. A number outside
 * the list is shown as an extra entry and kept unless the user picks another.
 */
#include "dialogs/CSiteDlg.h"

#include "common/LocalizerAdapters.h"
#include "common/MessageBoxes.h"
#include "common/OffListValue.h"
#include "common/QtText.h"
#include "data/CQorDataBase.h"
#include "dialogs/DialogSupport.h"
#include "i18n/PieLocalizer.h"

#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kel {

CSiteDlg::CSiteDlg(const StationMap& stations, bool adding, const PieLang::PieLocalizer& localizer,
                   QWidget* parent)
    : QDialog(parent), m_stations(stations), m_adding(adding), m_localizer(localizer) {
    setObjectName("SiteDlg");
    setWindowIcon(AppIcon());

    auto* nameLabel = new QLabel(this);
    SetCtrlId(nameLabel, kIdNameLabel);
    auto* modelLabel = new QLabel(this);
    SetCtrlId(modelLabel, kIdModelLabel);
    auto* numberLabel = new QLabel(this);
    SetCtrlId(numberLabel, kIdNumberLabel);
    m_nameEdit = new QLineEdit(this);
    SetCtrlId(m_nameEdit, kIdName);
    m_nameEdit->setMaxLength(kMaxName);
    m_modelList = new QComboBox(this);
    SetCtrlId(m_modelList, kIdModel);
    m_numberList = new QComboBox(this);
    SetCtrlId(m_numberList, kIdNumber);
    m_numberList->setMaxVisibleItems(12);
    nameLabel->setBuddy(m_nameEdit);
    modelLabel->setBuddy(m_modelList);
    numberLabel->setBuddy(m_numberList);

    auto* form = new QFormLayout;
    form->addRow(nameLabel, m_nameEdit);
    form->addRow(modelLabel, m_modelList);
    form->addRow(numberLabel, m_numberList);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    auto* buttons = MakeOkCancelButtons(this, kIdOk, kIdCancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSiteDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    ApplyDialogTexts(localizer, this, "SiteDlg");
    // When adding, the title stays as ApplyDialogTexts set it; modifying replaces it.
    if (!m_adding)
        setWindowTitle(ToQ(m_localizer.GetTipString("modify-site-tip")));
    for (const char* model : {"KX-DIO32", "KX-AI12", "KX-AI24", "KX-AIO24"})
        m_modelList->addItem(model);
    // Numbers the project uses are marked (greyed, with a tooltip), and a new station is offered
    // the first free one, so the usual choice needs no second try.
    const QString used = ToQ(m_localizer.GetExtString("site-num-used"));
    // Stays 0 when every number is used, and then m_number is left as it was.
    int firstFree = 0;
    for (int n = 1; n <= kMaxStation; ++n) {
        m_numberList->addItem(QString::number(n));
        if (m_stations.count(n) != 0) {
            // Item n sits at index n-1 because the numbers are added in order from 1: number 3 is
            // index 2.
            m_numberList->setItemData(n - 1, QColor(Qt::gray), Qt::ForegroundRole);
            m_numberList->setItemData(n - 1, used, Qt::ToolTipRole);
        } else if (firstFree == 0) {
            firstFree = n;
        }
    }
    if (m_adding && firstFree != 0)
        m_number = std::to_string(firstFree);
    // Puts the members' current values into the controls, with the first free number when adding.
    SetValues(m_model, m_number, m_name);
    FixDialogSize(this, 360);
}

void CSiteDlg::SetValues(const std::string& model, const std::string& number,
                         const std::string& name) {
    m_model = model;
    m_number = number;
    m_name = name;
    // Kept so that accept checks for a clash only when the number differs from the one the dialog
    // opened with.
    m_openingNumber = number;
    m_nameEdit->setText(ToQ(name));
    m_modelList->setCurrentIndex(m_modelList->findText(ToQ(model)));
    // A number outside 1-31 (a project file from elsewhere) is shown as itself and kept unless
    // the user picks another.
    const int index = m_numberList->findText(ToQ(number));
    bool isNumber = false;
    const int value = ToQ(number).toInt(&isNumber);
    // A numeric text not in the list, such as "40", becomes the off-list entry. Anything else
    // drops an earlier off-list entry and selects index, which is -1 for an empty or non-numeric
    // text and leaves no number chosen.
    if (index < 0 && isNumber) {
        SelectListValue(m_numberList, -1, value, m_localizer);
    } else {
        DropOffListItem(m_numberList);
        m_numberList->setCurrentIndex(index);
    }
}

int CSiteDlg::Number() const {
    // An empty or non-numeric m_number gives 0.
    return QString::fromStdString(m_number).toInt();
}

void CSiteDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // This runs after the base showEvent, so the focus lands once the dialog is visible; selecting
    // all lets typing replace the name.
    m_nameEdit->setFocus();
    m_nameEdit->selectAll();
}

void CSiteDlg::accept() {
    const std::string model = FromQ(m_modelList->currentText());
    int kept = 0;
    // An off-list entry yields the project's own number, so 40 gives "40" rather than the entry's
    // display text.
    const std::string number = IsOffListItem(m_numberList, -1, &kept)
                                   ? std::to_string(kept)
                                   : FromQ(m_numberList->currentText());
    // Adding refuses any used number; modifying refuses a used number only when it was changed.
    if (m_adding || number != m_openingNumber) {
        const int n = QString::fromStdString(number).toInt();
        if (m_stations.count(n) != 0) {
            MessageBoxes::Instance().Show(this, MessageBoxes::Icon::Warning, MessageCaption(),
                                          ToQ(m_localizer.GetTipString("site-num-exists")),
                                          QMessageBox::Ok);
            m_numberList->setFocus();
            return;
        }
    }
    // The members change only after the check, so a refused OK leaves the previous values in
    // place.
    m_model = model;
    m_number = number;
    m_name = FromQ(m_nameEdit->text().trimmed());
    QDialog::accept();
}

} // namespace kel
