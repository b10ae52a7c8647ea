#pragma once
// Lists of fixed choices (modes, on/off, protocol, filter, framing) and the values they do not
// hold.
//
// A module, or a project file written elsewhere, may hold a value that a list does not offer: a
// filter constant of 20 where the list offers 0/2/4/8/16/32/64. Such a value is shown as itself,
// "20 (not in the list)", by one extra item at the end of the list, and it stays what the project
// holds until the user picks one of the list's own items; picking one of them drops the extra
// item. A page that showed another item instead would show one value while another is
// downloaded. The list's own items keep their indexes, so code that maps an index to a value
// works unchanged for them.

#include <QString>

class QComboBox;

namespace kel {
namespace PieLang {
class PieLocalizer;
}

// "20 (not in the list)" in the language in use; `shown` is the value as it is to be read.
QString NotInListText(const PieLang::PieLocalizer& loc, const QString& shown);

// Selects item `index` of the list's own items and drops the extra item. With index -1 the value
// is shown by the extra item (as `shown`, or its number when that is empty) and selected. The
// list sends no signals for this: it is the program that sets it, not the user.
void SelectListValue(QComboBox* list, int index, int value, const PieLang::PieLocalizer& loc,
                     const QString& shown = QString());

// Whether item `index` (the current item when -1) is the extra item; its value into `value`.
bool IsOffListItem(const QComboBox* list, int index = -1, int* value = nullptr);

// Takes the extra item out of the list (a no-op without one).
void DropOffListItem(QComboBox* list);

} // namespace kel
