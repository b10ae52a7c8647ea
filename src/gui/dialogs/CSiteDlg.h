#pragma once
// The station dialog (resource 317, language section "SiteDlg"): name, module model and station
// number of a station, for Add Station and Modify Station. The caller may preset the three values
// (Modify presets the station's current ones) and reads them after OK. OK refuses a number that
// another station of the project already has.

#include "link/LineLimits.h"

#include <QDialog>

#include <map>
#include <memory>
#include <string>

class QComboBox;
class QLineEdit;

namespace kel {

class CQorDataBase;
namespace PieLang {
class PieLocalizer;
}

class CSiteDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        kIdOk = 1,
        kIdCancel = 2,
        kIdNameLabel = 1038,
        kIdName = 1039,
        kIdModelLabel = 1040,
        kIdModel = 1041,
        kIdNumberLabel = 1042,
        kIdNumber = 1043,
    };
    static constexpr int kMaxName = 32;
    static constexpr int kMaxStation = ::kel::kMaxStation;

    using StationMap = std::map<int, std::unique_ptr<CQorDataBase>>;

    // stations: the open project's stations, for the uniqueness test. adding: Add Station (true)
    // or Modify Station (false, titled with "modify-site-tip").
    CSiteDlg(const StationMap& stations, bool adding, const PieLang::PieLocalizer& localizer,
             QWidget* parent);

    // Presets, before exec(): model name ("KX-DIO32" ...), number text ("1" ... "31"), name.
    void SetValues(const std::string& model, const std::string& number, const std::string& name);

    // After OK. Name is trimmed.
    std::string ModelName() const { return m_model; }
    std::string NumberText() const { return m_number; }
    int Number() const;
    std::string Name() const { return m_name; }

    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    const StationMap& m_stations;
    const bool m_adding;
    const PieLang::PieLocalizer& m_localizer;
    QLineEdit* m_nameEdit;
    QComboBox* m_modelList;
    QComboBox* m_numberList;

    std::string m_model = "KX-DIO32";
    std::string m_number = "1";
    std::string m_openingNumber;
    std::string m_name;
};

} // namespace kel
