/*
 * Shows a value that a combo box does not offer by marking one extra item with private item-data
 * roles. SelectListValue first drops any earlier extra item. It then either selects one of the
 * list's own items, or appends a grey extra item that carries the value. It also hooks the list
 * once, so that a user's pick of an own item removes the extra one. IsOffListItem reads the mark
 * back, and DropOffListItem removes the item.
 */
#include "common/OffListValue.h"

#include "common/QtText.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"

#include <QColor>
#include <QComboBox>

namespace kel {

namespace {

// The extra item is recognised by these roles, never by its position or its text.
constexpr int kOffListRole = Qt::UserRole + 100;  // true on the extra item
constexpr int kOffListValue = Qt::UserRole + 101; // the value it stands for
constexpr const char* kWatched = "kelOffListWatched";

// Scans from the end, because the extra item is always appended last. Returns -1 when there is
// none.
int OffListIndex(const QComboBox* list) {
    for (int i = list->count() - 1; i >= 0; --i)
        if (list->itemData(i, kOffListRole).toBool())
            return i;
    return -1;
}

// Picking one of the list's own items replaces the value; the extra item has served its turn.
void Watch(QComboBox* list) {
    // The dynamic property makes the connection happen once per list. Without it, every
    // SelectListValue call would add another handler.
    if (list->property(kWatched).toBool())
        return;
    list->setProperty(kWatched, true);
    // activated fires only on a user's pick, not on setCurrentIndex, so the program's own
    // selection of the extra item does not drop it.
    QObject::connect(list, qOverload<int>(&QComboBox::activated), list, [list](int index) {
        if (!IsOffListItem(list, index))
            DropOffListItem(list);
    });
}

} // namespace

QString NotInListText(const PieLang::PieLocalizer& loc, const QString& shown) {
    return ToQ(FormatText(loc.GetExtString("value-not-in-list"), {FromQ(shown)}));
}

void SelectListValue(QComboBox* list, int index, int value, const PieLang::PieLocalizer& loc,
                     const QString& shown) {
    const QSignalBlocker quiet(list);
    // Dropping first keeps `index` pointing at the list's own items, and ensures the list never
    // holds two extra items.
    DropOffListItem(list);
    if (index >= 0 && index < list->count()) {
        list->setCurrentIndex(index);
        return;
    }
    // For example, value 20 with an empty `shown` formats "20" into the "value-not-in-list" text.
    const QString text = NotInListText(loc, shown.isEmpty() ? QString::number(value) : shown);
    list->addItem(text);
    const int at = list->count() - 1;
    list->setItemData(at, true, kOffListRole);
    list->setItemData(at, value, kOffListValue);
    list->setItemData(at, QColor(Qt::darkGray), Qt::ForegroundRole);
    list->setCurrentIndex(at);
    Watch(list);
}

bool IsOffListItem(const QComboBox* list, int index, int* value) {
    if (index < 0)
        index = list->currentIndex();
    if (index < 0 || index >= list->count() || !list->itemData(index, kOffListRole).toBool())
        return false;
    if (value)
        *value = list->itemData(index, kOffListValue).toInt();
    return true;
}

void DropOffListItem(QComboBox* list) {
    const int at = OffListIndex(list);
    if (at >= 0)
        list->removeItem(at);
}

} // namespace kel
