#pragma once
// The label of a station as the tree, the main view and the device error report show it:
// "name(number)(model)". The name is the Name of the first site of the project with the
// station's number, or the "site" text when there is none or it is empty.

#include <QString>

namespace kel {

class CProjMana;
class CQorDataBase;
namespace PieLang {
class PieLocalizer;
}

// Empty for no station.
QString StationLabel(const CProjMana* project, const CQorDataBase* station,
                     const PieLang::PieLocalizer& loc);

} // namespace kel
